#include "tracker/AppUsageTracker.h"

#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/BrowserTabTexts.h"
#include "blocking/websites/WebsiteBlockingSystemControlling.h"
#include "blocking/websites/WebsiteRules.h"
#include "blocking/websites/WebsiteVerdict.h"
#include "platform/BrowserTabs.h"
#include "platform/Workspace.h"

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
    if (const std::optional<QString> failure = m_websiteBlockingController->enforceOnFrontmostBrowser(*front)) {
        setErrorMessage(*failure);
        return;
    }
    if (row->strength != BlockStrength::hard)
        return;
    const std::optional<QString> keyword = decodeKeywordPseudoHost(row->host);
    const QString what = keyword ? QStringLiteral("keyword: ") + *keyword : row->host;
    publish(m_activeApplicationName, QStringLiteral("Blocked (Hard): ") + what, Field::ActiveApplicationName);
}

std::optional<BlockedWebsite> AppUsageTracker::blockedWebsite(const QString& focusedURL, Date now) const
{
    const WebsiteRuleSet rules = websiteRuleSet(m_blockedWebsites, breakExemptTargets(now), now);
    return blockingWebsiteRow(m_blockedWebsites, websiteVerdict(rules, focusedURL, adultHostPredicate()), now);
}

} // namespace vesper
