/*
 * Puts the model's lists in display order, in place. Each sort function hands its list and the
 * matching comes-before test to one shared template, which sorts only when the order does not hold
 * already. Names, titles and hosts go through the localized comparison, and rows with a second key
 * consult it through a shared helper when the first key ties. No state is kept here, so a result
 * depends on the list, its previous order and, for names, the default locale.
 */
#include "model/SortOrders.h"

#include "model/TextCompare.h"

#include <algorithm>
#include <cmath>

namespace vesper {

namespace {

template <typename T, typename ComesBefore> void stableSort(QList<T>& list, ComesBefore comesBefore)
{
    // Lists are mostly sorted already; looking costs a pass and leaves the list unshared.
    if (std::is_sorted(std::as_const(list).begin(), std::as_const(list).end(), comesBefore))
        return;
    // Non-const begin() detaches a list that shares its data, so from here on sameListData no
    // longer matches it with earlier copies. The early return above preserves that match, ties
    // included, since equal neighbours count as sorted.
    std::stable_sort(list.begin(), list.end(), comesBefore);
}

/// An earlier key decides; a later name key is consulted only when the earlier keys are exactly equal.
template <typename Key>
bool ascendingThenName(const Key& keyA, const Key& keyB, const QString& nameA, const QString& nameB)
{
    if (keyA != keyB)
        return keyA < keyB;
    // Reached only on a tie: two websites blocked until the same moment, "B.org" and "a.org", end
    // up with "a.org" first.
    return localizedCaseInsensitiveLess(nameA, nameB);
}

bool longerThenTitle(double durationA, double durationB, const QString& titleA, const QString& titleB)
{
    // Exact comparison, with no tolerance: 60.0 and 60.5 seconds are already decided by duration,
    // and the titles are not looked at.
    if (durationA != durationB)
        return durationA > durationB;
    return localizedCaseInsensitiveLess(titleA, titleB);
}

qint64 frictionScore(const BlockFrictionInsight& insight)
{
    // Both counts are widened before the arithmetic, so the tripling happens in 64 bits. Two
    // disables and one active deletion give 2 + 3 * 1 = 5, ahead of four disables with 4.
    return static_cast<qint64>(insight.disableCount) + 3 * static_cast<qint64>(insight.activeDeletionCount);
}

} // namespace

bool groupComesBefore(const AppGroup& a, const AppGroup& b)
{
    return localizedCaseInsensitiveLess(a.name, b.name);
}

bool appTargetComesBefore(const GroupAppTarget& a, const GroupAppTarget& b)
{
    return localizedCaseInsensitiveLess(a.appName, b.appName);
}

bool plainStringComesBefore(const QString& a, const QString& b)
{
    // Unicode scalar values of the canonically composed texts. Code units would already give this order for
    // most text; not for characters beyond the basic plane, nor for two spellings of one accented letter.
    const auto isPlain = [](const QString& text) {
        // Combining marks begin at 0x300 and surrogates lie far above, so text below it is already
        // composed and has one code unit per character.
        return std::ranges::all_of(text, [](QChar c) { return c.unicode() < 0x300; });
    };
    if (isPlain(a) && isPlain(b))
        return a < b;
    // One text that is not plain sends both through here, so both sides are compared in the same
    // form: "e" followed by U+0301 composes to U+00E9 and ties with the single character.
    return a.normalized(QString::NormalizationForm_C).toUcs4() < b.normalized(QString::NormalizationForm_C).toUcs4();
}

bool blockedWebsiteComesBefore(const BlockedWebsite& a, const BlockedWebsite& b)
{
    return ascendingThenName(a.blockedUntil, b.blockedUntil, a.host, b.host);
}

bool blockedAppComesBefore(const BlockedApp& a, const BlockedApp& b)
{
    return ascendingThenName(a.blockedUntil, b.blockedUntil, a.appName, b.appName);
}

bool activeBlockComesBefore(const ActiveBlockEntry& a, const ActiveBlockEntry& b)
{
    // The raw value decides, not the enumerator's position, so changing a raw text can reorder the
    // entries.
    return ascendingThenName(rawValue(a.source), rawValue(b.source), a.groupName, b.groupName);
}

bool hardTargetComesBefore(const HardBlockTarget& a, const HardBlockTarget& b)
{
    return localizedCaseInsensitiveLess(a.appName, b.appName);
}

bool recordComesBefore(const DailyRecommendationRecord& a, const DailyRecommendationRecord& b)
{
    return a.createdAt > b.createdAt;
}

bool recordComesBefore(const BlockRuleEventRecord& a, const BlockRuleEventRecord& b)
{
    return a.createdAt > b.createdAt;
}

bool suggestionComesBefore(const BlockSuggestion& a, const BlockSuggestion& b)
{
    return longerThenTitle(a.duration, b.duration, a.title, b.title);
}

bool topTargetComesBefore(const ProductivityTarget& a, const ProductivityTarget& b)
{
    return longerThenTitle(a.duration, b.duration, a.title, b.title);
}

bool movementComesBefore(const ProductivityTargetMovement& a, const ProductivityTargetMovement& b)
{
    // Only the size of the change counts: a fall from 100 to 40 (60) precedes a rise from 10 to 50
    // (40). Equal changes tie and keep their previous order.
    return std::abs(a.currentDuration - a.previousDuration) > std::abs(b.currentDuration - b.previousDuration);
}

bool frictionComesBefore(const BlockFrictionInsight& a, const BlockFrictionInsight& b)
{
    return frictionScore(a) > frictionScore(b);
}

void sortGroups(QList<AppGroup>& groups)
{
    stableSort(groups, groupComesBefore);
}

void sortAppTargets(QList<GroupAppTarget>& targets)
{
    stableSort(targets, appTargetComesBefore);
}

void sortPlainStrings(QStringList& strings)
{
    stableSort(strings, plainStringComesBefore);
}

void sortBlockedWebsites(QList<BlockedWebsite>& rows)
{
    stableSort(rows, blockedWebsiteComesBefore);
}

void sortBlockedApps(QList<BlockedApp>& rows)
{
    stableSort(rows, blockedAppComesBefore);
}

void sortActiveBlocks(QList<ActiveBlockEntry>& entries)
{
    stableSort(entries, activeBlockComesBefore);
}

void sortHardTargets(QList<HardBlockTarget>& targets)
{
    stableSort(targets, hardTargetComesBefore);
}

void sortRecords(QList<DailyRecommendationRecord>& records)
{
    // The lambda picks the overload by its parameter types; the bare name recordComesBefore is
    // overloaded, so the template could not deduce its comparator from it.
    stableSort(records, [](const DailyRecommendationRecord& a, const DailyRecommendationRecord& b) {
        return recordComesBefore(a, b);
    });
}

void sortRecords(QList<BlockRuleEventRecord>& records)
{
    stableSort(records,
               [](const BlockRuleEventRecord& a, const BlockRuleEventRecord& b) { return recordComesBefore(a, b); });
}

void sortSuggestions(QList<BlockSuggestion>& suggestions)
{
    stableSort(suggestions, suggestionComesBefore);
}

void sortTopTargets(QList<ProductivityTarget>& targets)
{
    stableSort(targets, topTargetComesBefore);
}

void sortMovements(QList<ProductivityTargetMovement>& movements)
{
    stableSort(movements, movementComesBefore);
}

void sortFrictionInsights(QList<BlockFrictionInsight>& insights)
{
    stableSort(insights, frictionComesBefore);
}

} // namespace vesper
