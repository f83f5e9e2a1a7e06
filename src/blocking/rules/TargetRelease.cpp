/*
 * Removes a group's blocked rows once its rule has stopped. Applications, hosts, keywords and the
 * adult list are handled in turn, each target being tested against the rules still in force before
 * its rows go. The result records which of the two row lists lost something, and that decides
 * whether they are sorted again.
 */
#include "blocking/rules/TargetRelease.h"

#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/WebsiteRowKeys.h"

#include <algorithm>

namespace vesper {

namespace {

/// Removes every website row of exactly this host; true when one left.
bool removeWebsiteRows(QList<BlockedWebsite>& rows, const QString& host)
{
    return rows.removeIf([&](const BlockedWebsite& row) { return row.host == host; }) > 0;
}

} // namespace

TargetRelease releaseBlockedTargets(BlockedRows& rows, const QUuid& groupID, const BlockRules& rules,
                                    const QList<HardBlockTarget>& hardBlockTargets, Date now, const Calendar& calendar,
                                    TodayUsage& usage)
{
    // An id that no group has releases nothing and reads no usage.
    const AppGroup* found = findGroup(rules.appGroups, groupID);
    if (!found)
        return {};
    const AppGroup group = *found;
    // Fetched once before the loops, so every target is judged by the same figures.
    const UsagePair figures = usageForLimitRules(rules.recurringBlocks, usage);
    const auto stillBlocked = [&](const GroupContains& contains) {
        return isHeldByRuleInForce(contains, HoldingRules::any, rules, now, calendar, figures);
    };

    TargetRelease release;
    for (const GroupAppTarget& target : group.appTargets) {
        const QString& bundleIdentifier = target.bundleIdentifier;
        if (stillBlocked([&](const AppGroup& other) { return groupContainsApp(other, bundleIdentifier); }))
            continue;
        // An application under hard-block protection keeps the hard claim that still runs.
        const bool keepHard = std::ranges::any_of(hardBlockTargets, [&](const HardBlockTarget& hardTarget) {
            return hardTarget.bundleIdentifier == bundleIdentifier;
        });
        // Without hard-block protection all rows of the application go. With it, a hard row ending
        // one second after now stays, while one ending exactly at now is removed, as is any row of
        // another strength.
        const qsizetype removed = rows.apps.removeIf([&](const BlockedApp& row) {
            if (row.bundleIdentifier != bundleIdentifier)
                return false;
            return !(keepHard && row.strength == BlockStrength::hard && row.blockedUntil > now);
        });
        release.appsChanged = removed > 0 || release.appsChanged;
    }
    for (const QString& host : group.websiteHosts) {
        if (stillBlocked([&](const AppGroup& other) { return other.websiteHosts.contains(host); }))
            continue;
        // The removal stands left of the || on purpose: the other way round, the first success
        // would short-circuit and leave later hosts' rows in place.
        release.websitesChanged = removeWebsiteRows(rows.websites, host) || release.websitesChanged;
    }
    for (const QString& keyword : group.websiteKeywords) {
        if (stillBlocked([&](const AppGroup& other) { return other.websiteKeywords.contains(keyword); }))
            continue;
        // Keywords share the website list under an encoded host, so the same encoding must be used
        // here to find their rows.
        release.websitesChanged =
            removeWebsiteRows(rows.websites, encodeKeywordPseudoHost(keyword)) || release.websitesChanged;
    }
    if (group.blocksAdultSites && !stillBlocked([](const AppGroup& other) { return other.blocksAdultSites; }))
        release.websitesChanged = removeWebsiteRows(rows.websites, kAdultSitesPseudoHost) || release.websitesChanged;

    if (release.changed())
        sortBlockedRows(rows);
    return release;
}

} // namespace vesper
