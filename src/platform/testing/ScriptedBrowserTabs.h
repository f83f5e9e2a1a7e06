#pragma once

#include "platform/BrowserTabs.h"

#include <QHash>
#include <QList>

namespace vesper::platform::doubles {

/// Browser tabs whose pages, failures and redirect answers the test sets per bundle identifier.
class ScriptedBrowserTabs final : public BrowserTabs
{
public:
    /// The browsers, by bundle identifier, with the names messages give them.
    explicit ScriptedBrowserTabs(QHash<QString, QString> browsers = {}) : m_browsers(std::move(browsers)) {}

    std::optional<QString> browserName(const QString& bundleIdentifier) const override
    {
        const auto found = m_browsers.constFind(bundleIdentifier);
        return found == m_browsers.constEnd() ? std::nullopt : std::optional(*found);
    }
    std::optional<QString> focusedURL(const RunningApplication& application) override
    {
        ++readCount;
        m_lastFailure = failure;
        if (!application.bundleIdentifier || !isSupportedBrowser(*application.bundleIdentifier) || failure)
            return std::nullopt;
        const QString url = m_urls.value(*application.bundleIdentifier).trimmed();
        return url.isEmpty() ? std::nullopt : std::optional(url);
    }
    std::optional<BrowserTabFailure> lastFailure() const override { return m_lastFailure; }
    BrowserRedirect redirectFocusedTab(const RunningApplication& application, const QString& destination) override
    {
        redirects.append({application.bundleIdentifier.value_or(QString()), destination});
        return redirectAnswer;
    }

    void setURL(const QString& bundleIdentifier, const QString& url) { m_urls.insert(bundleIdentifier, url); }

    /// What every read fails with, when set.
    std::optional<BrowserTabFailure> failure;
    /// What every redirect answers.
    BrowserRedirect redirectAnswer{BrowserRedirect::State::done, std::nullopt};
    /// Each redirect asked for: the browser's bundle identifier and the destination.
    QList<std::pair<QString, QString>> redirects;
    int readCount = 0;

private:
    QHash<QString, QString> m_browsers;
    QHash<QString, QString> m_urls;
    std::optional<BrowserTabFailure> m_lastFailure;
};

} // namespace vesper::platform::doubles
