/*
 * Turns blocked website rows into a rule set, hands it to the controller, and judges browser pages
 * against it. pushRules makes the set and remembers the rows, exemptions and end time it came
 * from; enforcePage judges over that same set, so pushRules has to run first. readPage works
 * without rules and keeps one standing extension request per browser process in
 * m_extensionRequests, which forgetEndedBrowsers clears when processes end. Push and redirect
 * failures go to m_errors, while page read failures are returned to the caller.
 */
#include "tracker/WebsiteEnforcer.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/BrowserTabTexts.h"
#include "blocking/websites/WebsiteBlockingSystemControlling.h"
#include "blocking/websites/WebsiteVerdict.h"
#include "platform/BrowserTabs.h"
#include "platform/Logging.h"

#include <algorithm>

namespace vesper::tracker {

namespace {

/// The same hosts in force at now, row by row: a rule set made from either is the same.
bool sameRowsInForce(const QList<BlockedWebsite>& before, const QList<BlockedWebsite>& after, Date now)
{
    if (before.size() != after.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        // Rows are compared by position, so the same rows in another order count as changed. At
        // 10:00 an end moved from 11:00 to 12:00 still matches, but one moved from 09:00 to 11:00
        // does not, because that row comes into force.
        if (before.at(i).host != after.at(i).host ||
            (before.at(i).blockedUntil > now) != (after.at(i).blockedUntil > now))
            return false;
    }
    return true;
}

/// The end of the first row in force.
Date firstEndInForce(const QList<BlockedWebsite>& rows, Date now)
{
    // With no row in force this stays the result, so the set holds until the rows or exemptions
    // change.
    Date first = Date::distantFuture();
    for (const BlockedWebsite& row : rows) {
        if (row.blockedUntil > now)
            first = std::min(first, row.blockedUntil);
    }
    return first;
}

} // namespace

WebsiteEnforcer::WebsiteEnforcer(std::shared_ptr<platform::BrowserTabs> tabs,
                                 std::shared_ptr<WebsiteBlockingSystemControlling> controller,
                                 HostPredicate isAdultHost, ErrorReport& errors)
    : m_tabs(std::move(tabs)), m_controller(std::move(controller)), m_isAdultHost(std::move(isAdultHost)),
      m_errors(errors)
{
}

WebsiteEnforcer::~WebsiteEnforcer() = default;

bool WebsiteEnforcer::pushRules(const QList<BlockedWebsite>& rows, const BreakExemptions& exemptions, Date now,
                                bool force)
{
    if (!m_controller)
        return false;
    // Equal rows are not enough: with ends at 10:30 and 11:00, the set goes stale at 10:30
    // although nothing was edited. The initial distantPast makes the first call build a set.
    bool unchanged = now < m_rulesValidUntil && exemptions == m_rulesExemptions && rows == m_rulesRows;
    // Rows renewed to later ends keep the rule set; only how long it holds moves on.
    if (!unchanged && now < m_rulesValidUntil && exemptions == m_rulesExemptions &&
        sameRowsInForce(m_rulesRows, rows, now)) {
        m_rulesRows = rows;
        m_rulesValidUntil = firstEndInForce(rows, now);
        unchanged = true;
    }
    // A refused push lets unchanged rules through to be tried again.
    if (unchanged && !force && !m_pushFailed)
        return false;
    if (!unchanged) {
        m_rulesInForce = websiteRuleSet(rows, exemptions, now);
        // The kept verdict was reached over the old set and must go with it.
        m_judgedPage.reset();
        m_rulesRows = rows;
        m_rulesExemptions = exemptions;
        // The set holds until the first row in force ends.
        m_rulesValidUntil = firstEndInForce(rows, now);
    }
    const WebsiteRuleSet& rules = m_rulesInForce;
    const QString fingerprint = rules.fingerprint();
    if (!force) {
        // Changed rows can still yield the set that was pushed last.
        if (m_lastPushedFingerprint == fingerprint)
            return false;
        // With nothing to block and nothing active there is nothing to clear; an empty set is
        // still pushed when old rules are active.
        if (rules.isEmpty() && !m_controller->hasActiveRules()) {
            m_lastPushedFingerprint = fingerprint;
            return false;
        }
    }
    // Hosts go first because this call can report a failure. After one, the keywords, the adult
    // flag and the fingerprint stay as they were, so the next call does not take the refused set
    // for a pushed one.
    if (const std::optional<QString> failure = m_controller->applyBlockingRules(rules.hosts)) {
        m_errors.show(QStringLiteral("Website blocking update failed: ") + *failure);
        m_pushFailed = true;
        return false;
    }
    m_pushFailed = false;
    m_controller->applyURLKeywords(rules.keywords);
    m_controller->setAdultBlocklistActive(rules.includesAdultSites);
    m_lastPushedFingerprint = fingerprint;
    return true;
}

WebsiteEnforcer::Page WebsiteEnforcer::readPage(const platform::RunningApplication& application)
{
    if (!m_tabs)
        return {};
    Page page{m_tabs->focusedURL(application), std::nullopt};
    // Asked only when no page came back, so a failure is never paired with a page that was read.
    const std::optional<platform::BrowserTabFailure> failure = page.url ? std::nullopt : m_tabs->lastFailure();
    const QString name =
        application.localizedName.value_or(application.bundleIdentifier.value_or(QStringLiteral("browser")));
    if (failure && failure->reason != platform::BrowserTabFailure::Reason::extensionMissing)
        page.failure = browserReadFailureText(*failure, name);
    followExtension(application, name, page, failure);
    return page;
}

namespace {

/// The cause of one browser process's request for the extension: a new process of the browser is a new cause.
QString extensionRequestCause(const QString& bundleIdentifier, qint32 processIdentifier)
{
    // Raising and withdrawing must build the same text: process 412 of org.example.browser gives
    // browser-extension:org.example.browser:412.
    return QStringLiteral("browser-extension:") + bundleIdentifier + u':' + QString::number(processIdentifier);
}

} // namespace

void WebsiteEnforcer::followExtension(const platform::RunningApplication& application, const QString& name,
                                      const Page& page, const std::optional<platform::BrowserTabFailure>& failure)
{
    if (!application.bundleIdentifier)
        return;
    const QString& bundleIdentifier = *application.bundleIdentifier;
    const qint32 process = application.processIdentifier;
    using Reason = platform::BrowserTabFailure::Reason;
    if (failure && failure->reason == Reason::extensionMissing) {
        // The request of an earlier process of the same browser has ended with it.
        for (auto request = m_extensionRequests.begin(); request != m_extensionRequests.end();) {
            if (request.key() != process && request.value() == bundleIdentifier) {
                m_errors.withdrawCause(extensionRequestCause(bundleIdentifier, request.key()));
                // erase returns the next entry, so the iterator advances only in the other branch.
                request = m_extensionRequests.erase(request);
            } else {
                ++request;
            }
        }
        m_extensionRequests.insert(process, bundleIdentifier);
        m_errors.raiseNotice(extensionRequestCause(bundleIdentifier, process), browserReadFailureText(*failure, name));
        return;
    }
    // A page, or a browser that was asked and took too long to answer: its extension is there.
    const bool connected = page.url || (failure && failure->reason == Reason::timedOut);
    // Other failures leave the request standing. remove counts what it took out, so only a request
    // that stood is withdrawn.
    if (connected && m_extensionRequests.remove(process) > 0)
        m_errors.withdrawCause(extensionRequestCause(bundleIdentifier, process));
}

void WebsiteEnforcer::forgetEndedBrowsers(const QList<platform::RunningApplication>& running)
{
    if (m_extensionRequests.isEmpty())
        return;
    QSet<qint32> processes;
    for (const platform::RunningApplication& application : running)
        processes.insert(application.processIdentifier);
    for (auto request = m_extensionRequests.begin(); request != m_extensionRequests.end();) {
        if (processes.contains(request.key())) {
            ++request;
            continue;
        }
        // The cause is built from the entry, so it has to be withdrawn before erase.
        m_errors.withdrawCause(extensionRequestCause(request.value(), request.key()));
        request = m_extensionRequests.erase(request);
    }
}

std::optional<BlockedWebsite> WebsiteEnforcer::blockingRow(const QList<BlockedWebsite>& rows,
                                                           const WebsiteRuleSet& rules, const QString& url,
                                                           Date now) const
{
    return blockingWebsiteRow(rows, websiteVerdict(rules, url, m_isAdultHost), now);
}

std::optional<BlockedWebsite> WebsiteEnforcer::enforcePage(const platform::RunningApplication& front,
                                                           const QString& url, const QList<BlockedWebsite>& rows,
                                                           Date now)
{
    std::optional<BlockedWebsite> row = blockingWebsiteRow(rows, verdictInForce(url), now);
    if (!row || !m_controller)
        return std::nullopt;
    qCDebug(logging::websites) << "redirect" << front.processIdentifier << "blocked by" << row->host;
    if (const std::optional<QString> failure = m_controller->enforceOnFrontmostBrowser(front)) {
        m_errors.show(*failure);
        // No row is returned, so the caller does not treat a page whose redirect failed as
        // blocked.
        return std::nullopt;
    }
    return row;
}

// The reference points into m_judgedPage and is good only until the next judgement or a rebuilt
// rule set.
const QList<WebsiteRuleMatch>& WebsiteEnforcer::verdictInForce(const QString& url)
{
    // The same page under the same rules is judged once, not at every tick. A verdict that asks the adult-site list
    // is not kept: the list may finish loading in between.
    if (!m_judgedPage || m_judgedPage->url != url || m_rulesInForce.includesAdultSites)
        m_judgedPage = JudgedPage{url, websiteVerdict(m_rulesInForce, url, m_isAdultHost)};
    return m_judgedPage->matches;
}

QString hardBlockedPageText(const BlockedWebsite& row)
{
    QString what = row.host;
    // A keyword or the adult list is stored as a pseudo host, which is turned into readable words
    // here.
    if (const std::optional<QString> keyword = decodeKeywordPseudoHost(row.host))
        what = QStringLiteral("keyword: ") + *keyword;
    else if (row.host == kAdultSitesPseudoHost)
        what = QStringLiteral("adult sites");
    return QStringLiteral("Blocked (Hard): ") + what;
}

} // namespace vesper::tracker
