/*
 * Connects the tracker to m_websites, which holds the rules and has pages redirected.
 * updateWebsiteBlocking supplies the current rows and break exemptions, and
 * enforceFrontmostApplication reads the page in front and passes it to enforceFrontmostPage. That
 * judgement uses the rules last made through updateWebsiteBlocking, so a newly added row counts
 * only after it has run.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/websites/WebsiteRules.h"
#include "platform/Workspace.h"

namespace vesper {

void AppUsageTracker::updateWebsiteBlocking(bool force)
{
    if (!m_shouldApplySystemWebsiteBlocking)
        return;
    const Date now = this->now();
    if (!m_websites.pushRules(blockedWebsites(), breakExemptTargets(now), now, force))
        return;
    // Said once per rule change: "Block adult sites" must not do nothing without a word.
    if (m_websites.rulesInForce().includesAdultSites)
        reportUnusableAdultSiteList();
}

void AppUsageTracker::reportUnusableAdultSiteList()
{
    if (const std::optional<QString> unavailable = m_timeline.adultSiteListUnavailableText())
        m_errors.showKeptThroughReload(*unavailable);
}

void AppUsageTracker::enforceFrontmostApplication()
{
    if (!m_workspace || !isEnforcingWebsites())
        return;
    if (const std::optional<platform::RunningApplication> front = m_workspace->frontmostApplication())
        enforceFrontmostPage(*front, m_websites.readPage(*front));
}

bool AppUsageTracker::isEnforcingWebsites() const
{
    return m_didStartTracking && m_shouldApplySystemWebsiteBlocking && !blockedWebsites().isEmpty() &&
           m_websites.tabs();
}

void AppUsageTracker::enforceFrontmostPage(const platform::RunningApplication& front,
                                           const tracker::WebsiteEnforcer::Page& page)
{
    // With enforcement off, neither a read failure nor a block is reported from here.
    if (!isEnforcingWebsites())
        return;
    if (!page.url) {
        if (page.failure)
            setErrorMessage(*page.failure);
        return;
    }
    const std::optional<BlockedWebsite> row = m_websites.enforcePage(front, *page.url, blockedWebsites(), now());
    // enforcePage gives a row only when the redirect reported no failure, so the name is left
    // alone for a page that could not be sent away.
    if (row && row->strength == BlockStrength::hard)
        publishActiveApplicationName(tracker::hardBlockedPageText(*row));
}

std::optional<BlockedWebsite> AppUsageTracker::blockedWebsite(const QString& focusedURL, Date now) const
{
    // Makes its own rule set from the current rows, so the answer does not depend on the last
    // push.
    return m_websites.blockingRow(blockedWebsites(), websiteRuleSet(blockedWebsites(), breakExemptTargets(now), now),
                                  focusedURL, now);
}

} // namespace vesper
