/*
 * Stores the website rules and redirects the front browser's tab on request. Rules arrive as whole
 * sets that replace the earlier ones. An enforcement first checks that there are rules and a
 * supported browser, then that the redirect page is valid and not blocked itself, and only then
 * asks the browser tabs to redirect. Failures on the way pass through one stored signature, which
 * keeps repeated enforcements from returning the same message again.
 */
#include "blocking/websites/WebsiteBlockingController.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/BrowserTabTexts.h"
#include "blocking/websites/WebsiteRules.h"
#include "blocking/websites/WebsiteVerdict.h"
#include "platform/BrowserTabs.h"
#include "tracking/WebsiteAddress.h"

namespace vesper {

namespace {

using platform::BrowserRedirect;
using platform::BrowserTabFailure;

QString reasonKey(BrowserTabFailure::Reason reason)
{
    switch (reason) {
    case BrowserTabFailure::Reason::extensionMissing:
        return QStringLiteral("extension-missing");
    case BrowserTabFailure::Reason::timedOut:
        return QStringLiteral("timed-out");
    case BrowserTabFailure::Reason::failed:
        break;
    }
    return QStringLiteral("failed");
}

/// One browser's failure of one kind, in the browser's own words: the same signature is told once.
QString redirectFailureSignature(const QString& bundleIdentifier, const BrowserTabFailure& failure)
{
    // Gives for example "some.browser:timed-out", or "some.browser:failed:No tab" with details.
    // Changed details therefore make a new signature, and the failure is told again.
    QString signature = bundleIdentifier + u':' + reasonKey(failure.reason);
    if (const QString details = failure.details.value_or(QString()).trimmed(); !details.isEmpty())
        signature += u':' + details;
    return signature;
}

} // namespace

// The blocklist is kept by reference and must outlive the controller. The browser tabs may be
// null; enforcement then returns nothing.
WebsiteBlockingController::WebsiteBlockingController(std::shared_ptr<platform::BrowserTabs> browserTabs,
                                                     AdultSiteBlocklist& adultBlocklist,
                                                     QString defaultRedirectURLString)
    : m_browserTabs(std::move(browserTabs)), m_defaultRedirectURLString(std::move(defaultRedirectURLString)),
      m_adultBlocklist(adultBlocklist)
{
}

WebsiteBlockingController::~WebsiteBlockingController() = default;

bool WebsiteBlockingController::hasActiveRules() const
{
    return !m_blockedHosts.isEmpty() || !m_blockedURLKeywords.isEmpty() || m_adultBlocklistActive;
}

std::optional<QString> WebsiteBlockingController::applyBlockingRules(const QStringList& hosts)
{
    // Both sets are rebuilt from this one list, so keywords set earlier through applyURLKeywords
    // are lost, even when the list holds no keyword. Keywords passed separately have to be applied
    // after the hosts.
    QSet<QString> blockedHosts;
    QSet<QString> keywords;
    for (const QString& text : hosts) {
        const std::optional<QString> host = normalizedBlockingHost(text);
        if (!host)
            continue;
        // A pseudo-host whose keyword is unusable, such as one holding "://", does not decode and
        // is kept as an ordinary host.
        if (const std::optional<QString> keyword = decodeKeywordPseudoHost(*host, std::nullopt))
            keywords.insert(*keyword);
        else
            blockedHosts.insert(*host);
    }
    m_blockedHosts = blockedHosts;
    m_blockedURLKeywords = keywords;
    return std::nullopt;
}

void WebsiteBlockingController::applyURLKeywords(const QStringList& keywords)
{
    QSet<QString> normalized;
    for (const QString& text : keywords) {
        // Takes plain keywords; pseudo-hosts are not decoded here. Unusable texts are skipped
        // silently, and an empty list clears the keywords.
        if (const std::optional<QString> keyword = normalizedURLKeyword(text, std::nullopt))
            normalized.insert(*keyword);
    }
    m_blockedURLKeywords = normalized;
}

WebsiteRuleSet WebsiteBlockingController::ruleSet() const
{
    return WebsiteRuleSet{m_blockedHosts.values(), m_blockedURLKeywords.values(), m_adultBlocklistActive};
}

std::optional<QString> WebsiteBlockingController::enforceOnFrontmostBrowser(const platform::RunningApplication& front)
{
    if (!hasActiveRules()) {
        m_lastEnforcementFailureSignature.reset();
        return std::nullopt;
    }
    // These exits leave the signature alone, so switching to another application and back does not
    // repeat a failure already told.
    if (!m_browserTabs || !front.bundleIdentifier)
        return std::nullopt;
    const std::optional<QString> browserName = m_browserTabs->browserName(*front.bundleIdentifier);
    if (!browserName)
        return std::nullopt;

    const QString& destination = m_defaultRedirectURLString;
    const std::optional<QString> destinationHost = websiteHost(destination);
    if (!destinationHost)
        return reportFailureOnce(QStringLiteral("invalid-redirect-url"),
                                 QStringLiteral("Website redirect URL is invalid."));
    const HostPredicate isAdultHost = [this](const QString& host) { return m_adultBlocklist.contains(host); };
    // The redirect page is judged by the same rules as other pages. Without this check a tab could
    // be sent to a page that is blocked in turn, and so redirected again and again.
    if (!websiteVerdict(ruleSet(), destination, isAdultHost).isEmpty())
        return reportFailureOnce(QStringLiteral("blocked-redirect-host"),
                                 QStringLiteral("Website redirect destination is also blocked. Remove ") +
                                     *destinationHost + QStringLiteral(" from website blocks."));

    const BrowserRedirect redirect = m_browserTabs->redirectFocusedTab(front, destination);
    switch (redirect.state) {
    case BrowserRedirect::State::pending:
        // The signature also survives a pending request; otherwise a browser that fails each time
        // would have its message repeated after every new attempt.
        return std::nullopt;
    case BrowserRedirect::State::done:
        // A success clears the signature, so the same failure is told anew if it returns later.
        m_lastEnforcementFailureSignature.reset();
        return std::nullopt;
    case BrowserRedirect::State::failed:
        break;
    }
    // A failed state may come without a failure record; a default one then stands in for it.
    const BrowserTabFailure failure = redirect.failure.value_or(BrowserTabFailure{});
    return reportFailureOnce(redirectFailureSignature(*front.bundleIdentifier, failure),
                             redirectFailureText(failure, *browserName));
}

std::optional<QString> WebsiteBlockingController::reportFailureOnce(const QString& signature, const QString& message)
{
    // Only the latest signature is remembered: failures A, A, B, A return messages for the first
    // A, for B and for the last A.
    if (m_lastEnforcementFailureSignature == signature)
        return std::nullopt;
    m_lastEnforcementFailureSignature = signature;
    return message;
}

} // namespace vesper
