/*
 * Sorts the groups of the blocks in force into two piles, those on a running break and those still
 * holding, and returns the first minus the second. One helper fills both piles. Apps and keywords
 * are subtracted by exact text, hosts by domain match. One-time blocks are tested against now
 * here, while recurring ones count only when the caller lists their id as active.
 */
#include "blocking/rules/BreakExemptions.h"

#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/UsageLimits.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "tracking/WebsiteAddress.h"

#include <algorithm>

namespace vesper {

namespace {

// Both piles are folded to lower case here, so the later set differences need no case handling of
// their own.
void addTargets(BreakExemptions& targets, const AppGroup& group)
{
    for (const GroupAppTarget& target : group.appTargets)
        targets.bundleIdentifiers.insert(target.bundleIdentifier.toLower());
    for (const QString& host : group.websiteHosts)
        targets.hosts.insert(host.toLower());
    if (group.blocksAdultSites)
        targets.hosts.insert(kAdultSitesPseudoHost);
    for (const QString& keyword : group.websiteKeywords)
        targets.keywords.insert(keyword.toLower());
}

} // namespace

BreakExemptions breakExemptTargets(const QList<SessionBlock>& sessionBlocks,
                                   const QList<RecurringBlock>& recurringBlocks,
                                   const QSet<QUuid>& activeRecurringBlockIDs, const QList<AppGroup>& groups, Date now)
{
    // Asked at every enforcement tick, while breaks are rare: without a running break nothing is released.
    const auto breakRunning = [now](const auto& block) {
        return hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now);
    };
    // This quick test does not ask whether a block is in force. A break left on an inactive
    // recurring rule passes it, and the loops below then drop that rule.
    if (std::ranges::none_of(sessionBlocks, breakRunning) && std::ranges::none_of(recurringBlocks, breakRunning))
        return {};

    BreakExemptions onBreak;
    BreakExemptions holding;
    for (const SessionBlock& block : sessionBlocks) {
        // A block that ends exactly at now neither releases nor holds anything.
        if (block.blockedUntil <= now)
            continue;
        if (const AppGroup* group = findGroup(groups, block.groupID)) {
            const bool breakRunning =
                hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now);
            addTargets(breakRunning ? onBreak : holding, *group);
        }
    }
    for (const RecurringBlock& block : recurringBlocks) {
        if (!activeRecurringBlockIDs.contains(block.id))
            continue;
        if (const AppGroup* group = findGroup(groups, block.groupID)) {
            const bool breakRunning =
                hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now);
            addTargets(breakRunning ? onBreak : holding, *group);
        }
    }

    BreakExemptions exempt;
    // With apps x and y on break and y held by a second block, only x is exempt.
    exempt.bundleIdentifiers = onBreak.bundleIdentifiers - holding.bundleIdentifiers;
    exempt.keywords = onBreak.keywords - holding.keywords;
    for (const QString& host : onBreak.hosts) {
        // The match is asked both ways round, so a host stays blocked whichever of the two covers
        // the other.
        const bool held = std::ranges::any_of(holding.hosts, [&](const QString& holdingHost) {
            return hostMatchesBlockedHost(host, holdingHost) || hostMatchesBlockedHost(holdingHost, host);
        });
        if (!held)
            exempt.hosts.insert(host);
    }
    return exempt;
}

} // namespace vesper
