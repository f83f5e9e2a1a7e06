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
        if (before.at(i).host != after.at(i).host ||
            (before.at(i).blockedUntil > now) != (after.at(i).blockedUntil > now))
            return false;
    }
    return true;
}

/// The end of the first row in force.
Date firstEndInForce(const QList<BlockedWebsite>& rows, Date now)
{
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
    bool unchanged = now < m_rulesValidUntil && exemptions == m_rulesExemptions && rows == m_rulesRows;
    // Rows renewed to later ends keep the rule set; only how long it holds moves on.
    if (!unchanged && now < m_rulesValidUntil && exemptions == m_rulesExemptions &&
        sameRowsInForce(m_rulesRows, rows, now)) {
        m_rulesRows = rows;
        m_rulesValidUntil = firstEndInForce(rows, now);
        unchanged = true;
    }
    if (unchanged && !force && !m_pushFailed)
        return false;
    if (!unchanged) {
        m_rulesInForce = websiteRuleSet(rows, exemptions, now);
        m_judgedPage.reset();
        m_rulesRows = rows;
        m_rulesExemptions = exemptions;
        // The set holds until the first row in force ends.
        m_rulesValidUntil = firstEndInForce(rows, now);
    }
    const WebsiteRuleSet& rules = m_rulesInForce;
    const QString fingerprint = rules.fingerprint();
    if (!force) {
        if (m_lastPushedFingerprint == fingerprint)
            return false;
        if (rules.isEmpty() && !m_controller->hasActiveRules()) {
            m_lastPushedFingerprint = fingerprint;
            return false;
        }
    }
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
    if (!page.url) {
        if (const std::optional<platform::BrowserTabFailure> failure = m_tabs->lastFailure()) {
            const QString name =
                application.localizedName.value_or(application.bundleIdentifier.value_or(QStringLiteral("browser")));
            page.failure = browserReadFailureText(*failure, name);
        }
    }
    return page;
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
        return std::nullopt;
    }
    return row;
}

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
    if (const std::optional<QString> keyword = decodeKeywordPseudoHost(row.host))
        what = QStringLiteral("keyword: ") + *keyword;
    else if (row.host == kAdultSitesPseudoHost)
        what = QStringLiteral("adult sites");
    return QStringLiteral("Blocked (Hard): ") + what;
}

} // namespace vesper::tracker
