#include "blocking/rules/BlockedRows.h"

#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "model/SortOrders.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/WebsiteAddress.h"

#include <algorithm>
#include <functional>

namespace vesper {

namespace {

struct MergedClaim
{
    Date until;
    BlockStrength strength;
    bool isLocked;
};

template <typename Row> MergedClaim merged(const Row& row, Date until, bool hard, bool locked)
{
    return MergedClaim{
        .until = std::max(until, row.blockedUntil),
        .strength = (row.strength == BlockStrength::hard || hard) ? BlockStrength::hard : BlockStrength::soft,
        .isLocked = row.isLocked || locked,
    };
}

template <typename Row> bool holdsClaim(const Row& row, const MergedClaim& claim)
{
    return row.blockedUntil == claim.until && row.strength == claim.strength && row.isLocked == claim.isLocked;
}

BlockStrength strengthOf(bool hard)
{
    return hard ? BlockStrength::hard : BlockStrength::soft;
}

bool isOwnApplication(const QString& bundleIdentifier, const std::optional<QString>& appBundleIdentifier)
{
    if (isOwnBundleIdentifier(bundleIdentifier))
        return true;
    return appBundleIdentifier && appBundleIdentifier->compare(bundleIdentifier, Qt::CaseInsensitive) == 0;
}

bool addBlockedApp(QList<BlockedApp>& rows, const GroupAppTarget& target, Date until, bool hard, bool locked)
{
    const auto it = std::ranges::find_if(
        rows, [&](const BlockedApp& row) { return row.bundleIdentifier == target.bundleIdentifier; });
    if (it == rows.end()) {
        rows.append(BlockedApp{target.appName, target.bundleIdentifier, until, strengthOf(hard), locked});
        return true;
    }
    const MergedClaim claim = merged(*it, until, hard, locked);
    if (it->appName == target.appName && holdsClaim(*it, claim))
        return false;
    *it = BlockedApp{target.appName, target.bundleIdentifier, claim.until, claim.strength, claim.isLocked};
    return true;
}

/// Lowers the first hard row of the key to soft and unlocked unless the target is still held; true when it did.
/// The hold is only asked about when there is a hard row, so a pass with nothing to lower reads no usage.
template <typename Row, typename Key, typename Held> bool softenFirstHardRow(QList<Row>& rows, Key key, Held isHeld)
{
    const auto it =
        std::ranges::find_if(rows, [&](const Row& row) { return key(row) && row.strength == BlockStrength::hard; });
    if (it == rows.end() || isHeld())
        return false;
    it->strength = BlockStrength::soft;
    it->isLocked = false;
    return true;
}

using GroupContains = std::function<bool(const AppGroup&)>;

/// One strict-hold walk for every kind of target; only the membership test differs.
bool isHeldByStrictRule(const GroupContains& contains, const BlockRules& rules, Date now, const Calendar& calendar,
                        const UsagePair& usage)
{
    const auto groupContains = [&](const QUuid& groupID) {
        const AppGroup* group = findGroup(rules.appGroups, groupID);
        return group && contains(*group);
    };
    for (const SessionBlock& block : rules.sessionBlocks) {
        if (block.blockedUntil <= now || !block.strictMode)
            continue;
        if (isStrictUnlockDue(queuedStrictUnlockDate(block), now) || isBreakActive(block, now))
            continue;
        if (groupContains(block.groupID))
            return true;
    }
    for (const RecurringBlock& block : rules.recurringBlocks) {
        if (!isRecurringBlockInForce(block, now, rules.appGroups, usage, calendar) || !block.strictMode)
            continue;
        if (isStrictUnlockDue(queuedStrictUnlockDate(block, now, calendar), now))
            continue;
        if (hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now))
            continue;
        if (groupContains(block.groupID))
            return true;
    }
    return false;
}

} // namespace

void sortBlockedRows(BlockedRows& rows)
{
    sortBlockedApps(rows.apps);
    sortBlockedWebsites(rows.websites);
}

bool addBlockedTargets(BlockedRows& rows, const AppGroup& group, Date until, bool hard, bool locked,
                       const std::optional<QString>& appBundleIdentifier)
{
    bool changed = false;
    for (const GroupAppTarget& target : group.appTargets) {
        if (isOwnApplication(target.bundleIdentifier, appBundleIdentifier))
            continue;
        changed = addBlockedApp(rows.apps, target, until, hard, locked) || changed;
    }
    for (const QString& key : websiteKeys(group))
        changed = addBlockedWebsite(rows.websites, key, until, hard, locked) || changed;
    return changed;
}

bool addBlockedWebsite(QList<BlockedWebsite>& rows, const QString& host, Date until, bool hard, bool locked)
{
    if (isOwnWebsiteHost(host))
        return false;
    const auto it = std::ranges::find_if(rows, [&](const BlockedWebsite& row) { return row.host == host; });
    if (it == rows.end()) {
        rows.append(BlockedWebsite{host, until, strengthOf(hard), locked});
        return true;
    }
    const MergedClaim claim = merged(*it, until, hard, locked);
    if (holdsClaim(*it, claim))
        return false;
    *it = BlockedWebsite{host, claim.until, claim.strength, claim.isLocked};
    return true;
}

bool softenBlockedTargets(BlockedRows& rows, const QSet<QUuid>& groupIDs, const BlockRules& rules, Date now,
                          const Calendar& calendar, TodayUsage& usage)
{
    std::optional<UsagePair> figures;
    const auto strictUsage = [&]() -> const UsagePair& {
        if (!figures)
            figures = usageForLimitRules(rules.recurringBlocks, usage);
        return *figures;
    };
    bool changed = false;
    for (const AppGroup& group : rules.appGroups) {
        if (!groupIDs.contains(group.id))
            continue;
        for (const GroupAppTarget& target : group.appTargets) {
            const QString& bundleIdentifier = target.bundleIdentifier;
            changed =
                softenFirstHardRow(
                    rows.apps, [&](const BlockedApp& row) { return row.bundleIdentifier == bundleIdentifier; },
                    [&] { return isAppHeldByStrictRule(bundleIdentifier, rules, now, calendar, strictUsage()); }) ||
                changed;
        }
        for (const QString& key : websiteKeys(group)) {
            changed = softenFirstHardRow(
                          rows.websites, [&](const BlockedWebsite& row) { return row.host == key; },
                          [&] { return isWebsiteHeldByStrictRule(key, rules, now, calendar, strictUsage()); }) ||
                      changed;
        }
    }
    return changed;
}

bool isAppHeldByStrictRule(const QString& bundleIdentifier, const BlockRules& rules, Date now, const Calendar& calendar,
                           const UsagePair& usage)
{
    return isHeldByStrictRule([&](const AppGroup& group) { return groupContainsApp(group, bundleIdentifier); }, rules,
                              now, calendar, usage);
}

bool isWebsiteHeldByStrictRule(const QString& host, const BlockRules& rules, Date now, const Calendar& calendar,
                               const UsagePair& usage)
{
    return isHeldByStrictRule([&](const AppGroup& group) { return groupContainsWebsite(group, host); }, rules, now,
                              calendar, usage);
}

bool groupContainsApp(const AppGroup& group, const QString& bundleIdentifier)
{
    return std::ranges::any_of(
        group.appTargets, [&](const GroupAppTarget& target) { return target.bundleIdentifier == bundleIdentifier; });
}

bool groupContainsWebsite(const AppGroup& group, const QString& host)
{
    if (group.websiteHosts.contains(host))
        return true;
    if (std::ranges::any_of(group.websiteKeywords,
                            [&](const QString& keyword) { return encodeKeywordPseudoHost(keyword) == host; }))
        return true;
    return host == kAdultSitesPseudoHost && group.blocksAdultSites;
}

QStringList websiteKeys(const AppGroup& group)
{
    QStringList keys = group.websiteHosts;
    for (const QString& keyword : group.websiteKeywords)
        keys.append(encodeKeywordPseudoHost(keyword));
    if (group.blocksAdultSites)
        keys.append(kAdultSitesPseudoHost);
    return keys;
}

} // namespace vesper
