/*
 * Answers focused-URL questions from a table filled by setURL(). A read gives a URL only when the
 * application has a bundle identifier from the constructor's set, no failure is set and the stored
 * text is not blank.
 */
#pragma once

#include "browser/BrowserFocusedURLProviding.h"

#include <QHash>
#include <QSet>

namespace vesper::platform::doubles {

/// A focused-URL reader whose answers the test sets per bundle identifier.
class ScriptedBrowser final : public BrowserFocusedURLProviding
{
public:
    explicit ScriptedBrowser(QSet<QString> browsers = {}) : m_browsers(std::move(browsers)) {}

    bool isSupportedBrowser(const QString& bundleIdentifier) const override
    {
        return m_browsers.contains(bundleIdentifier);
    }
    std::optional<QString> focusedURL(const RunningApplication& application) override
    {
        // Copied on every read, so lastFailure() describes the latest read; changing the failure
        // shows there only after the next one.
        m_lastFailure = failure;
        if (!application.bundleIdentifier || !isSupportedBrowser(*application.bundleIdentifier) || failure)
            return std::nullopt;
        // An identifier without an entry gives an empty string, which ends as no URL just like a
        // stored text of spaces.
        const QString url = m_urls.value(*application.bundleIdentifier).trimmed();
        return url.isEmpty() ? std::nullopt : std::optional(url);
    }
    std::optional<QString> lastFailure() const override { return m_lastFailure; }

    void setURL(const QString& bundleIdentifier, const QString& url) { m_urls.insert(bundleIdentifier, url); }

    std::optional<QString> failure;

private:
    QSet<QString> m_browsers;
    QHash<QString, QString> m_urls;
    std::optional<QString> m_lastFailure;
};

} // namespace vesper::platform::doubles
