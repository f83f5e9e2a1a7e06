/*
 * Tallies block-rule events per rule and reports the rules that were paused or deleted often
 * enough to count as friction. Events inside the window are gathered into one accumulator per
 * grouping key, then the accumulators that reach a threshold become insights, which are sorted
 * last.
 */
#include "trends/BlockFriction.h"

#include "model/DayBoundary.h"
#include "model/SortOrders.h"

#include <QHash>
#include <QUuid>

#include <algorithm>

namespace vesper::trends {

namespace {

// Running tallies of one rule. The two texts come from the first event met for its key, so a later
// rename does not show.
struct Accumulator
{
    QString groupName{};
    QString ruleDescription{};
    int disableCount = 0;
    int activeDeletionCount = 0;
    QHash<Date, int> disablesByDay{};
};

QString canonicalText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

/// The rule's own id; without one, its group and description.
QString groupingKey(const BlockRuleEventRecord& event)
{
    if (event.blockID)
        return canonicalText(*event.blockID);
    // Without a rule id, events with the same group and description share one tally; those lacking
    // a group as well fall under "unknown|" and the description.
    const QString group = event.groupID ? canonicalText(*event.groupID) : QStringLiteral("unknown");
    return group + u'|' + event.ruleDescription;
}

} // namespace

QList<BlockFrictionInsight> blockFrictionInsights(const QList<BlockRuleEventRecord>& events, Date periodStart, Date now,
                                                  int dayStartHour, const Calendar& calendar)
{
    using Action = BlockRuleEventRecord::Action;
    // The later start wins: a period reaching back 90 days is still cut to the last 30.
    const Date windowStart = std::max(periodStart, now - kFrictionWindow);

    // Kept in first-seen order, so that equal scores keep a stable order.
    QList<QString> keys;
    QHash<QString, Accumulator> accumulators;
    for (const BlockRuleEventRecord& event : events) {
        if (event.createdAt < windowStart)
            continue;
        const QString key = groupingKey(event);
        auto found = accumulators.find(key);
        if (found == accumulators.end()) {
            keys.append(key);
            found = accumulators.insert(key, Accumulator{event.groupName, event.ruleDescription});
        }
        switch (event.action) {
        case Action::temporarilyDisabled:
            ++found->disableCount;
            // Keyed by the start of the usage day, so a pause after midnight but before
            // dayStartHour counts for the day before.
            ++found->disablesByDay[dayStart(event.createdAt, dayStartHour, calendar)];
            break;
        case Action::deletedWhileActive:
            ++found->activeDeletionCount;
            break;
        // Adds to neither count, though the event may already have created the rule's entry; the
        // threshold below drops an entry with nothing else.
        case Action::disabled:
            break;
        }
    }

    QList<BlockFrictionInsight> insights;
    for (const QString& key : keys) {
        const Accumulator& accumulator = accumulators[key];
        // Three pauses or a single deletion suffice; two pauses alone do not.
        if (accumulator.disableCount < 3 && accumulator.activeDeletionCount < 1)
            continue;
        // Stays 0 for a rule that was only deleted. Two pauses on one day and one on the next give
        // a disableCount of 3 and a peak of 2.
        int peak = 0;
        for (const int count : accumulator.disablesByDay)
            peak = std::max(peak, count);
        insights.append({
            .id = key,
            .groupName = accumulator.groupName,
            .ruleDescription = accumulator.ruleDescription,
            .disableCount = accumulator.disableCount,
            .peakDailyDisableCount = peak,
            .activeDeletionCount = accumulator.activeDeletionCount,
        });
    }
    sortFrictionInsights(insights);
    return insights;
}

} // namespace vesper::trends
