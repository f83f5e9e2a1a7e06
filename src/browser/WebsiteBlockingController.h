#pragma once

#include "blocking/websites/WebsiteBlockingSystemControlling.h"
#include "platform/Date.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vesper {

class AdultSiteBlocklist;
class BrowserFocusedURLProvider;
namespace platform {
class Workspace;
}

/// Sends the frontmost browser's tab away from a page that its own rule set blocks, by asking the browser's
/// extension to set the tab's URL to the redirect page. It never waits on the browser: a request goes out at one
/// enforcement, and its answer (or its silence past a second) is looked at in a later one. Each failure is
/// returned once until it changes.
class WebsiteBlockingController final : public WebsiteBlockingSystemControlling
{
public:
    /// Where blocked tabs go unless the application sets another page.
    static inline const QString kDefaultRedirectURLString = QStringLiteral("https://duckduckgo.com/");
    /// How long the browser may take to answer a redirect.
    static constexpr double kRedirectAnswerTimeoutSeconds = 1.0;

    WebsiteBlockingController(std::shared_ptr<platform::Workspace> workspace,
                              std::shared_ptr<BrowserFocusedURLProvider> focusedURLProvider,
                              AdultSiteBlocklist& adultBlocklist,
                              QString defaultRedirectURLString = kDefaultRedirectURLString);
    ~WebsiteBlockingController() override;

    bool hasActiveRules() const override;
    std::optional<QString> applyBlockingRules(const QStringList& hosts) override;
    void applyURLKeywords(const QStringList& keywords) override;
    /// A redirect is a message built when it is sent, so nothing is kept between rule pushes.
    void clearRedirectScriptCache() override {}
    void setAdultBlocklistActive(bool active) override { m_adultBlocklistActive = active; }
    std::optional<QString> enforceOnFrontmostBrowser() override;

    /// The text for a redirect that failed in the browser with this number and message.
    static QString redirectFailureMessage(const QString& appName, qint64 errorNumber,
                                          const std::optional<QString>& errorMessage);

    const QSet<QString>& blockedHosts() const { return m_blockedHosts; }
    const QSet<QString>& blockedURLKeywords() const { return m_blockedURLKeywords; }
    bool adultBlocklistActive() const { return m_adultBlocklistActive; }
    const std::optional<QString>& lastEnforcementFailureSignature() const { return m_lastEnforcementFailureSignature; }

private:
    /// The redirect last asked of one connection's browser, for the page it reported then.
    struct SentRedirect
    {
        quint64 reportSequence = 0;
        qint64 requestId = 0;
        Date sentAt;
    };

    bool isBlocked(const QString& url, const QString& host);
    bool matchesBlockedKeyword(const QString& url) const;
    QString redirectURLString() const { return m_defaultRedirectURLString; }
    std::optional<QString> reportFailureOnce(const QString& signature, const QString& message);
    std::optional<QString> redirect(const QString& bundleIdentifier, const QString& appName, quint64 connectionId,
                                    const QString& destination);
    void forgetClosedConnections();

    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<BrowserFocusedURLProvider> m_focusedURLProvider;
    QString m_defaultRedirectURLString;
    QSet<QString> m_blockedHosts;
    QSet<QString> m_blockedURLKeywords;
    bool m_adultBlocklistActive = false;
    AdultSiteBlocklist& m_adultBlocklist;
    QHash<quint64, SentRedirect> m_sentRedirects;
    std::optional<QString> m_lastEnforcementFailureSignature;
};

/// The host of a URL as the controller compares it: http and https only, in normalised form; nothing otherwise.
std::optional<QString> blockingHost(const QString& url);

} // namespace vesper
