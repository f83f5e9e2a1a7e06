/*
 * Merges the claims that rules make on app groups into blocked rows for applications and websites,
 * and lowers hard rows that no strict rule holds any longer. A merge only ever raises a row: later
 * end, harder strength, lock kept; softening is the step that goes the other way. BlockedRowIndex
 * and ClaimedRows refer to rows by position, so they hold only until rows are sorted or removed,
 * and sorting belongs after the merges that use them. The functions that merge, soften or sort on
 * demand report whether they altered something.
 */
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

// Each field is settled on its own, so the result can exceed both sides: a soft row until 10:30
// that meets a hard, locked claim until 10:00 becomes hard and locked until 10:30.
template <typename Row> MergedClaim merged(const Row& row, Date until, bool hard, bool locked)
{
    return MergedClaim{
        .until = std::max(until, row.blockedUntil),
        .strength = (row.strength == BlockStrength::hard || hard) ? BlockStrength::hard : BlockStrength::soft,
        .isLocked = row.isLocked || locked,
    };
}

// Lets a claim that adds nothing count as no change, so repeating the same claim does not report
// altered rows.
template <typename Row> bool holdsClaim(const Row& row, const MergedClaim& claim)
{
    return row.blockedUntil == claim.until && row.strength == claim.strength && row.isLocked == claim.isLocked;
}

BlockStrength strengthOf(bool hard)
{
    return hard ? BlockStrength::hard : BlockStrength::soft;
}

// The comparison ignores case, so a different spelling of the reported identifier is still
// recognised. Without a reported identifier only the first check applies.
bool isOwnApplication(const QString& bundleIdentifier, const std::optional<QString>& appBundleIdentifier)
{
    if (isOwnBundleIdentifier(bundleIdentifier))
        return true;
    return appBundleIdentifier && appBundleIdentifier->compare(bundleIdentifier, Qt::CaseInsensitive) == 0;
}

// The row takes over the claim's application name, and a new name alone counts as a change even
// when end, strength and lock stay as they were.
bool mergeIntoApp(BlockedApp& row, const QString& appName, Date until, bool hard, bool locked)
{
    const MergedClaim claim = merged(row, until, hard, locked);
    if (row.appName == appName && holdsClaim(row, claim))
        return false;
    row = BlockedApp{appName, row.bundleIdentifier, claim.until, claim.strength, claim.isLocked};
    return true;
}

bool mergeIntoWebsite(BlockedWebsite& row, Date until, bool hard, bool locked)
{
    const MergedClaim claim = merged(row, until, hard, locked);
    if (holdsClaim(row, claim))
        return false;
    row = BlockedWebsite{row.host, claim.until, claim.strength, claim.isLocked};
    return true;
}

bool addBlockedApp(QList<BlockedApp>& rows, BlockedRowIndex& index, const GroupAppTarget& target, Date until, bool hard,
                   bool locked)
{
    const qsizetype position = index.app(target.bundleIdentifier);
    if (position < 0) {
        rows.append(BlockedApp{target.appName, target.bundleIdentifier, until, strengthOf(hard), locked});
        // The index must learn of the new row at once; otherwise a second target with the same
        // identifier would append another row instead of merging into this one.
        index.appAppended(target.bundleIdentifier, rows.size() - 1);
        return true;
    }
    return mergeIntoApp(rows[position], target.appName, until, hard, locked);
}

bool addBlockedWebsite(QList<BlockedWebsite>& rows, BlockedRowIndex& index, const QString& host, Date until, bool hard,
                       bool locked)
{
    const qsizetype position = index.website(host);
    if (position < 0) {
        rows.append(BlockedWebsite{host, until, strengthOf(hard), locked});
        index.websiteAppended(host, rows.size() - 1);
        return true;
    }
    return mergeIntoWebsite(rows[position], until, hard, locked);
}

/// The targets a claim on the group merges: its applications but the application itself, then its website keys but
/// the product's own domain.
template <typename OnApp, typename OnWebsite>
void forEachClaimedTarget(const AppGroup& group, const std::optional<QString>& appBundleIdentifier, OnApp onApp,
                          OnWebsite onWebsite)
{
    // Adding and claimedRows() both walk the group through here, so a remembered claim covers
    // exactly the targets that a merge would touch, in the same order.
    for (const GroupAppTarget& target : group.appTargets) {
        if (!isOwnApplication(target.bundleIdentifier, appBundleIdentifier))
            onApp(target);
    }
    for (const QString& key : websiteKeys(group)) {
        if (!isOwnWebsiteHost(key))
            onWebsite(key);
    }
}

/// Lowers the first hard row of the key to soft and unlocked unless the target is still held; true when it did.
/// The hold is only asked about when there is a hard row, so a pass with nothing to lower reads no usage.
template <typename Row, typename Key, typename Held> bool softenFirstHardRow(QList<Row>& rows, Key key, Held isHeld)
{
    const auto it =
        std::ranges::find_if(rows, [&](const Row& row) { return key(row) && row.strength == BlockStrength::hard; });
    if (it == rows.end() || isHeld())
        return false;
    // The end is left alone: the row goes on blocking as a soft one until the time it already had.
    it->strength = BlockStrength::soft;
    it->isLocked = false;
    return true;
}

} // namespace

// Goes through the one-time blocks, then the recurring ones, and stops at the first that is in
// force, not on a break and whose group satisfies contains. With strictOnly the rule must also be
// strict and have no unlock due. A rule whose group no longer exists holds nothing.
bool isHeldByRuleInForce(const GroupContains& contains, HoldingRules holding, const BlockRules& rules, Date now,
                         const Calendar& calendar, const UsagePair& usage)
{
    const bool strictOnly = holding == HoldingRules::strictOnly;
    const auto groupContains = [&](const QUuid& groupID) {
        const AppGroup* group = findGroup(rules.appGroups, groupID);
        return group && contains(*group);
    };
    for (const SessionBlock& block : rules.sessionBlocks) {
        // A block that ends exactly at now no longer holds its targets.
        if (block.blockedUntil <= now || (strictOnly && !block.strictMode))
            continue;
        // A due unlock ends the strict hold here even while strictMode is still set on the block,
        // so the answer does not depend on the unlock having been applied to the rules first.
        if ((strictOnly && isStrictUnlockDue(queuedStrictUnlockDate(block), now)) || isBreakActive(block, now))
            continue;
        if (groupContains(block.groupID))
            return true;
    }
    for (const RecurringBlock& block : rules.recurringBlocks) {
        // For usage-limit rules the answer rests on the figures passed in, so the caller must
        // supply them whenever such a rule is enabled.
        if (!isRecurringBlockInForce(block, now, rules.appGroups, usage, calendar) || (strictOnly && !block.strictMode))
            continue;
        if (strictOnly && isStrictUnlockDue(queuedStrictUnlockDate(block, now, calendar), now))
            continue;
        if (hasRunningBreak(block.breakLimitCount, block.breakDurationMinutes, block.activeBreakUntil, now))
            continue;
        if (groupContains(block.groupID))
            return true;
    }
    return false;
}

void sortBlockedRows(BlockedRows& rows)
{
    sortBlockedApps(rows.apps);
    sortBlockedWebsites(rows.websites);
}

bool blockedRowsAreSorted(const BlockedRows& rows)
{
    return std::ranges::is_sorted(rows.apps, blockedAppComesBefore) &&
           std::ranges::is_sorted(rows.websites, blockedWebsiteComesBefore);
}

bool sortBlockedRowsIfNeeded(BlockedRows& rows)
{
    bool moved = false;
    // as_const matters: begin() on a non-const QList that shares its data would copy all rows
    // merely to check their order. A list is written to only when it is really out of order.
    if (!std::ranges::is_sorted(std::as_const(rows.apps), blockedAppComesBefore)) {
        sortBlockedApps(rows.apps);
        moved = true;
    }
    if (!std::ranges::is_sorted(std::as_const(rows.websites), blockedWebsiteComesBefore)) {
        sortBlockedWebsites(rows.websites);
        moved = true;
    }
    // After true, positions taken from an earlier index or claim no longer point at the same rows.
    return moved;
}

namespace {

// Checks the order by comparing neighbours, mostly by their ends alone. It relies on before being
// sorted and holding the same rows at the same positions as after, with nothing but the ends
// changed. Lists with no row or one row pass.
template <typename Row, typename ComesBefore>
bool staySorted(const QList<Row>& before, const QList<Row>& after, ComesBefore comesBefore)
{
    for (qsizetype i = 0; i + 1 < after.size(); ++i) {
        const Date end = after.at(i).blockedUntil;
        const Date nextEnd = after.at(i + 1).blockedUntil;
        if (end > nextEnd)
            return false;
        // Neighbours whose ends were equal already stood in the order of their names.
        if (end == nextEnd && before.at(i).blockedUntil != before.at(i + 1).blockedUntil &&
            comesBefore(after.at(i + 1), after.at(i)))
            return false;
    }
    return true;
}

} // namespace

bool staySortedAfterEndsChanged(const BlockedRows& sortedBefore, const BlockedRows& after)
{
    return staySorted(sortedBefore.apps, after.apps, blockedAppComesBefore) &&
           staySorted(sortedBefore.websites, after.websites, blockedWebsiteComesBefore);
}

// Positions stay right only while the rows keep their places; rows appended later must be reported
// through appAppended() or websiteAppended().
BlockedRowIndex::BlockedRowIndex(const BlockedRows& rows)
{
    // From the last row to the first, each key hashed once: an earlier row of the same target overwrites a later one,
    // so that each key ends at its first row.
    m_apps.reserve(rows.apps.size());
    for (qsizetype i = rows.apps.size() - 1; i >= 0; --i)
        m_apps.insert(rows.apps.at(i).bundleIdentifier, i);
    m_websites.reserve(rows.websites.size());
    for (qsizetype i = rows.websites.size() - 1; i >= 0; --i)
        m_websites.insert(rows.websites.at(i).host, i);
}

bool addBlockedTargets(BlockedRows& rows, BlockedRowIndex& index, const AppGroup& group, Date until, bool hard,
                       bool locked, const std::optional<QString>& appBundleIdentifier)
{
    bool changed = false;
    forEachClaimedTarget(
        group, appBundleIdentifier,
        [&](const GroupAppTarget& target) {
            // The merge stands to the left of the || on purpose: the other way round, the first
            // change would short-circuit and the remaining targets would not be merged.
            changed = addBlockedApp(rows.apps, index, target, until, hard, locked) || changed;
        },
        [&](const QString& key) {
            changed = addBlockedWebsite(rows.websites, index, key, until, hard, locked) || changed;
        });
    return changed;
}

// Looks up the row of each claimed target once, so that renewClaimedRows() can repeat the claim by
// position without hashing keys. It adds no rows: if a target has none, the result is empty and
// the claim has to go through addBlockedTargets(). A group without targets gives a claim with no
// positions.
std::optional<ClaimedRows> claimedRows(const BlockedRows& rows, const BlockedRowIndex& index, const AppGroup& group,
                                       bool hard, bool locked, const std::optional<QString>& appBundleIdentifier)
{
    ClaimedRows claim{.hard = hard, .locked = locked};
    bool complete = true;
    forEachClaimedTarget(
        group, appBundleIdentifier,
        [&](const GroupAppTarget& target) {
            const qsizetype position = index.app(target.bundleIdentifier);
            // The name must match too, because renewing writes it into the row. A group that lists
            // one identifier under two names never yields a claim, since the row can carry only
            // one of them.
            complete = complete && position >= 0 && rows.apps.at(position).appName == target.appName;
            // This may store -1 for a target without a row; complete is then false and the claim
            // is dropped before use.
            claim.apps.append({position, target.appName});
        },
        [&](const QString& key) {
            const qsizetype position = index.website(key);
            complete = complete && position >= 0;
            claim.websites.append(position);
        });
    return complete ? std::optional(std::move(claim)) : std::nullopt;
}

// The positions are used unchecked, so rows must have the same order as when the claim was taken.
// Merging keeps the later end: renewing a row that ends at 11:00 to 10:30 leaves 11:00.
bool renewClaimedRows(BlockedRows& rows, const ClaimedRows& claim, Date until)
{
    bool changed = false;
    for (const ClaimedRows::App& app : claim.apps)
        changed = mergeIntoApp(rows.apps[app.position], app.appName, until, claim.hard, claim.locked) || changed;
    for (const qsizetype position : claim.websites)
        changed = mergeIntoWebsite(rows.websites[position], until, claim.hard, claim.locked) || changed;
    return changed;
}

// Indexing walks all rows, which suits a single claim; for several claims in a row, share one
// index through the other overload.
bool addBlockedTargets(BlockedRows& rows, const AppGroup& group, Date until, bool hard, bool locked,
                       const std::optional<QString>& appBundleIdentifier)
{
    BlockedRowIndex index(rows);
    return addBlockedTargets(rows, index, group, until, hard, locked, appBundleIdentifier);
}

// For each target of the named groups, lowers its row unless a strict rule in force holds the same
// target, be it through another group. The rules are taken as given: a rule still listed as strict
// and in force goes on holding its targets, so its stop must be in rules before this call.
bool softenBlockedTargets(BlockedRows& rows, const QSet<QUuid>& groupIDs, const BlockRules& rules, Date now,
                          const Calendar& calendar, TodayUsage& usage)
{
    // Filled by the first question about a hold and reused for the rest of the call, so all
    // targets are judged on the same figures.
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
            // As in addBlockedTargets(), the call comes before the || so that each target is
            // handled even after one has changed.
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

// Searches the groups of all strict rules, not just one, so a target shared by two groups stays
// held while either has a strict rule in force.
bool isAppHeldByStrictRule(const QString& bundleIdentifier, const BlockRules& rules, Date now, const Calendar& calendar,
                           const UsagePair& usage)
{
    return isHeldByRuleInForce([&](const AppGroup& group) { return groupContainsApp(group, bundleIdentifier); },
                               HoldingRules::strictOnly, rules, now, calendar, usage);
}

bool isWebsiteHeldByStrictRule(const QString& host, const BlockRules& rules, Date now, const Calendar& calendar,
                               const UsagePair& usage)
{
    return isHeldByRuleInForce([&](const AppGroup& group) { return groupContainsWebsite(group, host); },
                               HoldingRules::strictOnly, rules, now, calendar, usage);
}

// Identifiers are compared exactly, case included, just as the rows are when softening.
bool groupContainsApp(const AppGroup& group, const QString& bundleIdentifier)
{
    return std::ranges::any_of(
        group.appTargets, [&](const GroupAppTarget& target) { return target.bundleIdentifier == bundleIdentifier; });
}

// Has to agree with websiteKeys(): a host belongs to the group exactly when that list would
// contain it. A new kind of key must be added to both, or its rows would be made but not
// recognised as held.
bool groupContainsWebsite(const AppGroup& group, const QString& host)
{
    if (group.websiteHosts.contains(host))
        return true;
    // Keyword rows carry the encoded form as their host, so the keyword is encoded before
    // comparing; the bare keyword would not match.
    if (std::ranges::any_of(group.websiteKeywords,
                            [&](const QString& keyword) { return encodeKeywordPseudoHost(keyword) == host; }))
        return true;
    return host == kAdultSitesPseudoHost && group.blocksAdultSites;
}

// Lists plain hosts first, then encoded keywords, then the key for adult sites. Duplicates are
// kept; they do no harm when merging, because the second finds the row that the first one made.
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
