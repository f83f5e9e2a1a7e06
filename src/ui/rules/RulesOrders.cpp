/*
 * Sorts the caller's lists in place, mostly by pairing std::stable_sort with a comparator that
 * tries a main key and then a tie-breaker.
 */
#include "ui/rules/RulesOrders.h"

#include "model/SortOrders.h"
#include "model/TextCompare.h"

#include <algorithm>

namespace vesper::ui {

bool rulesGroupComesBefore(const AppGroup& a, const AppGroup& b)
{
    if (a.updatedAt != b.updatedAt)
        return a.updatedAt > b.updatedAt;
    // Strictly greater, so groups with both times equal compare false either way round, as
    // std::stable_sort requires; >= would break that.
    return a.createdAt > b.createdAt;
}

void sortGroupsByRecentChange(QList<AppGroup>& groups)
{
    std::stable_sort(groups.begin(), groups.end(), rulesGroupComesBefore);
}

bool oneTimeBlockComesBefore(const SessionBlock& a, const SessionBlock& b)
{
    if (a.startedAt != b.startedAt)
        return a.startedAt > b.startedAt;
    return a.blockedUntil > b.blockedUntil;
}

void sortOneTimeBlocks(QList<SessionBlock>& blocks)
{
    std::stable_sort(blocks.begin(), blocks.end(), oneTimeBlockComesBefore);
}

void sortTargetTexts(QStringList& texts)
{
    std::stable_sort(texts.begin(), texts.end(), localizedCaseInsensitiveLess);
}

void sortApplicationTargets(QList<GroupAppTarget>& targets)
{
    // The tracker keeps a group's applications in this same order.
    sortAppTargets(targets);
}

bool durationFrequencyComesBefore(const DurationFrequency& a, const DurationFrequency& b)
{
    // Count outweighs length: 30 minutes used 3 times precedes 60 minutes used twice, but at 3
    // uses each the 60 comes first.
    if (a.count != b.count)
        return a.count > b.count;
    return a.minutes > b.minutes;
}

void sortDurationFrequencies(QList<DurationFrequency>& frequencies)
{
    std::stable_sort(frequencies.begin(), frequencies.end(), durationFrequencyComesBefore);
}

} // namespace vesper::ui
