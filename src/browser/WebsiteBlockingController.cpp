/*
 * Checks the page in the frontmost browser against blocked hosts, URL keywords and the adult list,
 * and asks for a redirect when one matches. The rule setters only store what to compare with;
 * enforceOnFrontmostBrowser() does the work and has to be called again and again, since a
 * redirect's answer is picked up by a later call. That call goes from the focused URL through
 * blockingHost() and isBlocked() to redirect(), which remembers one request per connection.
 * Failures pass through reportFailureOnce(), whose single stored signature is shared by the URL,
 * destination and redirect steps.
 */
#include "browser/WebsiteBlockingController.h"

#include "blocking/rules/UsageLimits.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteRules.h"
#include "browser/BrowserFocusedURLProvider.h"
#include "browser/BrowserHub.h"
#include "browser/SupportedBrowsers.h"
#include "platform/Workspace.h"
#include "tracking/WebsiteAddress.h"

#include <QUrl>

#include <algorithm>

namespace vesper {

std::optional<QString> blockingHost(const QString& url)
{
    // Strict parsing turns a malformed address into nothing, where QUrl's default mode would try
    // to mend it.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    // Pages such as about:blank or file: addresses end here, so the caller leaves them alone.
    const QString scheme = parsed.scheme().trimmed().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // The ASCII form, so the page and the rules spell internationalised names alike.
    const QString host = parsed.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return std::nullopt;
    return normalizedBlockingHost(host);
}

// The blocklist is held by reference, so it must outlive the controller; the workspace and the
// provider are shared and may be null, which enforcement checks for.
WebsiteBlockingController::WebsiteBlockingController(std::shared_ptr<platform::Workspace> workspace,
                                                     std::shared_ptr<BrowserFocusedURLProvider> focusedURLProvider,
                                                     AdultSiteBlocklist& adultBlocklist,
                                                     QString defaultRedirectURLString)
    : m_workspace(std::move(workspace)), m_focusedURLProvider(std::move(focusedURLProvider)),
      m_defaultRedirectURLString(std::move(defaultRedirectURLString)), m_adultBlocklist(adultBlocklist)
{
}

WebsiteBlockingController::~WebsiteBlockingController() = default;

bool WebsiteBlockingController::hasActiveRules() const
{
    return !m_blockedHosts.isEmpty() || !m_blockedURLKeywords.isEmpty() || m_adultBlocklistActive;
}

std::optional<QString> WebsiteBlockingController::applyBlockingRules(const QStringList& hosts)
{
    QSet<QString> blockedHosts;
    QSet<QString> keywords;
    for (const QString& text : hosts) {
        const std::optional<QString> host = normalizedBlockingHost(text);
        if (!host)
            continue;
        // Keywords can arrive in the host list, spelled as pseudo hosts. They are sorted out here,
        // because as a host such an entry would be compared with page hosts instead of searched
        // for in the URL.
        if (const std::optional<QString> keyword = decodeKeywordPseudoHost(*host, std::nullopt))
            keywords.insert(*keyword);
        else
            blockedHosts.insert(*host);
    }
    m_blockedHosts = blockedHosts;
    // This replaces the keywords too, even with an empty set, so applyURLKeywords() has to come
    // after this call for its keywords to last.
    m_blockedURLKeywords = keywords;
    return std::nullopt;
}

void WebsiteBlockingController::applyURLKeywords(const QStringList& keywords)
{
    QSet<QString> normalized;
    for (const QString& text : keywords) {
        if (const std::optional<QString> keyword = normalizedURLKeyword(text, std::nullopt))
            normalized.insert(*keyword);
    }
    // The whole set is replaced, including keywords that applyBlockingRules() decoded from its
    // hosts.
    m_blockedURLKeywords = normalized;
}

std::optional<QString> WebsiteBlockingController::enforceOnFrontmostBrowser()
{
    if (!hasActiveRules()) {
        // Forgetting the signature lets the same failure be told again once there are rules to
        // enforce.
        m_lastEnforcementFailureSignature.reset();
        return std::nullopt;
    }
    const std::optional<platform::RunningApplication> front =
        m_workspace ? m_workspace->frontmostApplication() : std::nullopt;
    // The signature is kept on this path, so switching to another application and back does not
    // repeat a failure already told.
    if (!front || !front->bundleIdentifier)
        return std::nullopt;
    const QString& bundleIdentifier = *front->bundleIdentifier;
    const SupportedBrowser* browser = supportedBrowser(bundleIdentifier);
    if (!browser || !m_focusedURLProvider)
        return std::nullopt;

    const std::optional<QString> url = m_focusedURLProvider->focusedURL(*front);
    if (!url) {
        const std::optional<BrowserFocusedURLFailure>& failure = m_focusedURLProvider->lastFailureDetails();
        if (!failure)
            return std::nullopt;
        // The signature holds the browser and the error number, so the same error in a second
        // browser is told separately.
        return reportFailureOnce(bundleIdentifier + QStringLiteral(":focused-url:") +
                                     QString::number(failure->errorNumber),
                                 failure->message(browser->appName));
    }
    const std::optional<QString> host = blockingHost(*url);
    if (!host)
        return std::nullopt;
    if (!isBlocked(*url, *host)) {
        // A page that may stay ends the failure's run; a later failure is returned even if it
        // equals the last one.
        m_lastEnforcementFailureSignature.reset();
        return std::nullopt;
    }

    const QString destination = redirectURLString();
    const std::optional<QString> destinationHost = blockingHost(destination);
    if (!destinationHost)
        return reportFailureOnce(QStringLiteral("invalid-redirect-url"),
                                 QStringLiteral("Website redirect URL is invalid."));
    // Without this check the destination would itself be found blocked once it loads, and the tab
    // would be redirected to it over and over.
    if (isBlocked(destination, *destinationHost))
        return reportFailureOnce(QStringLiteral("blocked-redirect-host"),
                                 QStringLiteral("Website redirect destination is also blocked. Remove ") +
                                     *destinationHost + QStringLiteral(" from website blocks."));
    const std::optional<quint64> connectionId = m_focusedURLProvider->lastConnection();
    if (!connectionId)
        return std::nullopt;
    return redirect(bundleIdentifier, browser->appName, *connectionId, destination);
}

// Needs a non-null provider, which enforceOnFrontmostBrowser() has checked. Depending on what
// m_sentRedirects holds for the connection, a call sends a request, waits for its answer or
// settles it.
std::optional<QString> WebsiteBlockingController::redirect(const QString& bundleIdentifier, const QString& appName,
                                                           quint64 connectionId, const QString& destination)
{
    forgetClosedConnections();
    const std::shared_ptr<BrowserHub>& hub = m_focusedURLProvider->hub();
    const std::optional<BrowserConnection> connection = hub->connection(connectionId);
    if (!connection || !connection->report || !connection->report->tabId)
        return std::nullopt;
    const BrowserTabReport& report = *connection->report;
    const auto failure = [&](qint64 errorNumber, const std::optional<QString>& errorMessage) {
        return reportFailureOnce(bundleIdentifier + u':' + QString::number(errorNumber),
                                 redirectFailureMessage(appName, errorNumber, errorMessage));
    };

    // One request per reported page: while it is on its way, or after the browser took it, the page's next
    // report (the destination) is what to wait for.
    const auto sent = m_sentRedirects.constFind(connectionId);
    // A new sequence means the browser has reported again since the request, so the old entry no
    // longer counts and the code below sends a fresh request over it.
    if (sent != m_sentRedirects.constEnd() && sent->reportSequence == report.sequence) {
        const std::optional<BrowserSetURLResult>& result = connection->lastSetURLResult;
        // The connection keeps only its last result, which may answer an earlier request: with
        // request 8 sent, a result for 7 still counts as no answer.
        if (!result || result->requestId != sent->requestId) {
            // After 0.9 seconds the call stays silent; from 1.0 on it gives up and drops the
            // entry, so the next enforcement sends again.
            if (hub->now().secondsSince(sent->sentAt) < kRedirectAnswerTimeoutSeconds)
                return std::nullopt;
            m_sentRedirects.remove(connectionId);
            return failure(BrowserFocusedURLFailure::kTimedOutErrorNumber, std::nullopt);
        }
        // The entry stays after a success, which keeps further calls from sending a second request
        // for the same report.
        if (result->ok) {
            m_lastEnforcementFailureSignature.reset();
            return std::nullopt;
        }
        // Refused: the next enforcement asks again, and stays silent while the refusal stays the same.
        m_sentRedirects.remove(connectionId);
        return failure(0, result->error);
    }

    // When nothing could be sent no entry is stored, so the next enforcement tries again at once.
    const std::optional<qint64> requestId = hub->sendSetURL(connectionId, *report.tabId, destination);
    if (!requestId)
        return failure(BrowserFocusedURLFailure::kNotAllowedErrorNumber, std::nullopt);
    m_sentRedirects.insert(connectionId, SentRedirect{report.sequence, *requestId, hub->now()});
    return std::nullopt;
}

void WebsiteBlockingController::forgetClosedConnections()
{
    // Entries are keyed by connection, and without this clean-up those of closed connections would
    // pile up.
    const std::shared_ptr<BrowserHub>& hub = m_focusedURLProvider->hub();
    m_sentRedirects.removeIf([&](const auto& entry) { return !hub->connection(entry.key()); });
}

bool WebsiteBlockingController::isBlocked(const QString& url, const QString& host)
{
    // Tested first, so neither a host rule, a keyword nor the adult list can block the
    // application's own site. The redirect destination goes through the same test.
    if (isOwnWebsiteHost(host))
        return false;
    if (std::ranges::any_of(m_blockedHosts,
                            [&](const QString& blocked) { return hostMatchesBlockedHost(host, blocked); }))
        return true;
    if (matchesBlockedKeyword(url))
        return true;
    return m_adultBlocklistActive && m_adultBlocklist.contains(host);
}

bool WebsiteBlockingController::matchesBlockedKeyword(const QString& url) const
{
    if (m_blockedURLKeywords.isEmpty())
        return false;
    const QString text = url.toLower();
    // Lower case comes after decoding, because decoding can bring capitals back: %41 becomes A.
    // The URL as written is searched as well, and is all there is when decoding gives nothing.
    std::optional<QString> decoded = percentDecoded(url);
    if (decoded)
        decoded = decoded->toLower();
    return std::ranges::any_of(m_blockedURLKeywords,
                               [&](const QString& keyword) { return containsKeywordAsWord(text, decoded, keyword); });
}

std::optional<QString> WebsiteBlockingController::reportFailureOnce(const QString& signature, const QString& message)
{
    // Only the latest signature is kept: failures A, A, B, A return a message for the first, third
    // and fourth.
    if (m_lastEnforcementFailureSignature == signature)
        return std::nullopt;
    m_lastEnforcementFailureSignature = signature;
    return message;
}

QString WebsiteBlockingController::redirectFailureMessage(const QString& appName, qint64 errorNumber,
                                                          const std::optional<QString>& errorMessage)
{
    if (errorNumber == BrowserFocusedURLFailure::kTimedOutErrorNumber)
        return QStringLiteral("Website redirect timed out while controlling ") + appName + u'.';
    if (errorNumber == BrowserFocusedURLFailure::kNotAllowedErrorNumber)
        return QStringLiteral("Install and turn on the Vesperan browser extension in ") + appName +
               QStringLiteral(" to enable website blocking.");
    // A blank message counts as none and gives the plain sentence; otherwise the browser's own
    // text ends the message.
    const QString trimmed = errorMessage.value_or(QString()).trimmed();
    if (!trimmed.isEmpty())
        return QStringLiteral("Website redirect failed in ") + appName + QStringLiteral(": ") + trimmed;
    return QStringLiteral("Website redirect failed in ") + appName + u'.';
}

} // namespace vesper
