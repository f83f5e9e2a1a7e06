#include "tracker/AppUsageTracker.h"

#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/UsageLimits.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/BrowserTabTexts.h"
#include "blocking/websites/WebsiteBlockingSystemControlling.h"
#include "blocking/websites/WebsiteRules.h"
#include "platform/BrowserTabs.h"
#include "platform/Workspace.h"
#include "tracking/WebsiteAddress.h"

#include <QUrl>

namespace vesper {

BreakExemptions AppUsageTracker::breakExemptTargets(Date now) const
{
    return vesper::breakExemptTargets(m_sessionBlocks, m_recurringBlocks, m_activeRecurringBlockIDs, m_appGroups, now);
}

void AppUsageTracker::updateWebsiteBlocking(bool force)
{
    if (!m_shouldApplySystemWebsiteBlocking || !m_websiteBlockingController)
        return;
    const Date now = this->now();
    const WebsiteRuleSet rules = websiteRuleSet(m_blockedWebsites, breakExemptTargets(now), now);
    const QString fingerprint = rules.fingerprint();
    if (!force) {
        if (m_lastWebsiteBlockingFingerprint == fingerprint)
            return;
        if (rules.isEmpty() && !m_websiteBlockingController->hasActiveRules()) {
            m_lastWebsiteBlockingFingerprint = fingerprint;
            return;
        }
    }
    if (const std::optional<QString> failure = m_websiteBlockingController->applyBlockingRules(rules.hosts)) {
        setErrorMessage(QStringLiteral("Website blocking update failed: ") + *failure);
        return;
    }
    m_websiteBlockingController->applyURLKeywords(rules.keywords);
    m_websiteBlockingController->clearRedirectScriptCache();
    m_websiteBlockingController->setAdultBlocklistActive(rules.includesAdultSites);
    m_lastWebsiteBlockingFingerprint = fingerprint;
}

void AppUsageTracker::enforceFrontmostApplication()
{
    if (!m_didStartTracking || !m_shouldApplySystemWebsiteBlocking)
        return;
    const Date now = this->now();
    if (m_blockedWebsites.isEmpty() || !m_workspace || !m_browserTabs)
        return;
    const std::optional<platform::RunningApplication> front = m_workspace->frontmostApplication();
    if (!front)
        return;
    const std::optional<QString> url = m_browserTabs->focusedURL(*front);
    if (!url) {
        if (const std::optional<platform::BrowserTabFailure> failure = m_browserTabs->lastFailure()) {
            const QString name =
                front->localizedName.value_or(front->bundleIdentifier.value_or(QStringLiteral("browser")));
            setErrorMessage(browserReadFailureText(*failure, name));
        }
        return;
    }
    const std::optional<BlockedWebsite> row = blockedWebsite(*url, now);
    if (!row || !m_websiteBlockingController)
        return;
    if (const std::optional<QString> failure = m_websiteBlockingController->enforceOnFrontmostBrowser()) {
        setErrorMessage(*failure);
        return;
    }
    if (row->strength != BlockStrength::hard)
        return;
    const std::optional<QString> keyword = decodeKeywordPseudoHost(row->host);
    const QString what = keyword ? QStringLiteral("keyword: ") + *keyword : row->host;
    publish(m_activeApplicationName, QStringLiteral("Blocked (Hard): ") + what, Field::ActiveApplicationName);
}

namespace {

/// A hard row outranks a soft one; between equal strengths the later end wins.
bool blockedWebsiteOutranks(const BlockedWebsite& a, const BlockedWebsite& b)
{
    if (a.strength != b.strength)
        return a.strength == BlockStrength::hard;
    return a.blockedUntil > b.blockedUntil;
}

/// The first row that nothing after it outranks: a stable pick of the best.
std::optional<BlockedWebsite> bestOf(const QList<BlockedWebsite>& rows)
{
    std::optional<BlockedWebsite> best;
    for (const BlockedWebsite& row : rows) {
        if (!best || blockedWebsiteOutranks(row, *best))
            best = row;
    }
    return best;
}

} // namespace

std::optional<BlockedWebsite> AppUsageTracker::blockedWebsite(const QString& focusedURL, Date now) const
{
    const std::optional<QString> host = websiteHost(focusedURL);
    if (!host || isOwnWebsiteHost(*host))
        return std::nullopt;
    const BreakExemptions exempt = breakExemptTargets(now);

    QList<BlockedWebsite> hostRows;
    const bool hostExempt = std::ranges::any_of(
        exempt.hosts, [&](const QString& exemptHost) { return hostMatchesBlockedHost(*host, exemptHost); });
    if (!hostExempt) {
        for (const BlockedWebsite& row : m_blockedWebsites) {
            if (row.blockedUntil > now && hostMatchesBlockedHost(*host, row.host) && !decodeKeywordPseudoHost(row.host))
                hostRows.append(row);
        }
    }

    const QString lowered = focusedURL.toLower();
    std::optional<QString> decodedLowered = percentDecoded(focusedURL);
    if (decodedLowered)
        *decodedLowered = decodedLowered->toLower();
    QList<BlockedWebsite> keywordRows;
    for (const BlockedWebsite& row : m_blockedWebsites) {
        if (row.blockedUntil <= now)
            continue;
        const std::optional<QString> keyword = decodeKeywordPseudoHost(row.host);
        if (!keyword || exempt.keywords.contains(keyword->toLower()))
            continue;
        if (containsKeywordAsWord(lowered, decodedLowered, *keyword))
            keywordRows.append(row);
    }

    const std::optional<BlockedWebsite> hostRow = bestOf(hostRows);
    const std::optional<BlockedWebsite> keywordRow = bestOf(keywordRows);
    if (hostRow && keywordRow)
        return blockedWebsiteOutranks(*hostRow, *keywordRow) ? hostRow : keywordRow;
    return hostRow ? hostRow : keywordRow;
}

} // namespace vesper
