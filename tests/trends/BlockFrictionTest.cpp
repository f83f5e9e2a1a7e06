/*
 * Checks how blockFrictionInsights condenses a log of block rule events into one insight per rule,
 * with counts of pauses and of deletions made while the rule was blocking. Helpers build the
 * events, and insightsOf runs them against a fixed noon in UTC with usage days starting at 04:00.
 * The tests cover which rules qualify, how they rank, how events are keyed and which time window
 * counts.
 */
#include "trends/BlockFriction.h"

#include "TrendsTestSupport.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::trends;
using Action = BlockRuleEventRecord::Action;

namespace {

const Calendar kUtc(QTimeZone::utc());
// Fixed, so that windows and usage days do not depend on when the tests run.
const Date kNow = test::utcAt(2024, 6, 30, 12);
const QUuid kRuleA = QUuid::fromString(QStringLiteral("{6f1c9a52-1111-4d7e-9c1b-0a1b2c3d4e5f}"));
const QUuid kRuleB = QUuid::fromString(QStringLiteral("{6f1c9a52-2222-4d7e-9c1b-0a1b2c3d4e5f}"));
const QUuid kGroup = QUuid::fromString(QStringLiteral("{6f1c9a52-3333-4d7e-9c1b-0a1b2c3d4e5f}"));

// An empty description is replaced by the default text, so this helper cannot produce an event
// without one. An event without a group needs an explicit nullopt.
BlockRuleEventRecord event(Action action, Date at, std::optional<QUuid> block, const QString& description = {},
                           std::optional<QUuid> group = kGroup)
{
    return {.id = QUuid::createUuid(),
            .createdAt = at,
            .action = action,
            .blockID = block,
            .groupID = group,
            .groupName = QStringLiteral("Games"),
            .ruleDescription = description.isEmpty() ? QStringLiteral("Every day") : description};
}

// Spaces the events exactly one day apart, so in UTC each falls on its own usage day and the daily
// peak stays at 1.
QList<BlockRuleEventRecord> repeated(Action action, int count, std::optional<QUuid> block, Date from)
{
    QList<BlockRuleEventRecord> events;
    for (int i = 0; i < count; ++i)
        events.append(event(action, from + i * 86400.0, block));
    return events;
}

// The default start in 1970 leaves the thirty-day cap in charge of the window.
QList<BlockFrictionInsight> insightsOf(const QList<BlockRuleEventRecord>& events, Date periodStart = Date(0))
{
    return blockFrictionInsights(events, periodStart, kNow, 4, kUtc);
}

// Insight ids are the rule's UUID in upper case without braces, whereas QUuid::toString gives
// lower case with braces by default.
const QString kRuleAText = QStringLiteral("6F1C9A52-1111-4D7E-9C1B-0A1B2C3D4E5F");
const QString kRuleBText = QStringLiteral("6F1C9A52-2222-4D7E-9C1B-0A1B2C3D4E5F");

TEST(BlockFriction, ARuleNeedsThreePausesOrADeletionWhileItBlocked)
{
    const Date from = kNow - 10 * 86400.0;
    // Two pauses fall short of the threshold of three, and plain disabling does not count toward
    // it, not even five times.
    EXPECT_TRUE(insightsOf(repeated(Action::temporarilyDisabled, 2, kRuleA, from)).isEmpty());
    EXPECT_TRUE(insightsOf(repeated(Action::disabled, 5, kRuleA, from)).isEmpty());
    // The last three numbers are the pauses, the most pauses in one usage day, and the deletions
    // while active.
    EXPECT_EQ(
        insightsOf(repeated(Action::temporarilyDisabled, 3, kRuleA, from)),
        (QList<BlockFrictionInsight>{{kRuleAText, QStringLiteral("Games"), QStringLiteral("Every day"), 3, 1, 0}}));
    EXPECT_EQ(
        insightsOf({event(Action::deletedWhileActive, from, kRuleA)}),
        (QList<BlockFrictionInsight>{{kRuleAText, QStringLiteral("Games"), QStringLiteral("Every day"), 0, 0, 1}}));
}

TEST(BlockFriction, MostFrictionFirstADeletionWeighingAsThreePauses)
{
    const Date from = kNow - 10 * 86400.0;
    // Rule A scores 4. Rule B has two pauses and a deletion, 2 + 3 = 5, and comes first although A
    // has more pauses and stands earlier in the list.
    QList<BlockRuleEventRecord> events = repeated(Action::temporarilyDisabled, 4, kRuleA, from);
    events += repeated(Action::temporarilyDisabled, 2, kRuleB, from);
    events.append(event(Action::deletedWhileActive, from, kRuleB));
    const QList<BlockFrictionInsight> insights = insightsOf(events);
    ASSERT_EQ(insights.size(), 2);
    EXPECT_EQ(insights[0].id, kRuleBText);
    EXPECT_EQ(insights[1].id, kRuleAText);
}

TEST(BlockFriction, RulesWithoutAnIdGroupByGroupAndDescription)
{
    const Date from = kNow - 86400.0;
    // Without a rule id the key is the group's id and the description joined by a bar, with
    // unknown in place of a missing group. The first two events share a key and merge; the third
    // differs in its group and stays separate, ranking second with one deletion against two.
    const QList<BlockFrictionInsight> insights = insightsOf({
        event(Action::deletedWhileActive, from, std::nullopt, QStringLiteral("Evenings")),
        event(Action::deletedWhileActive, from + 60, std::nullopt, QStringLiteral("Evenings")),
        event(Action::deletedWhileActive, from, std::nullopt, QStringLiteral("Evenings"), std::nullopt),
    });
    ASSERT_EQ(insights.size(), 2);
    EXPECT_EQ(insights[0].id, QStringLiteral("6F1C9A52-3333-4D7E-9C1B-0A1B2C3D4E5F|Evenings"));
    EXPECT_EQ(insights[0].activeDeletionCount, 2);
    EXPECT_EQ(insights[1].id, QStringLiteral("unknown|Evenings"));
}

TEST(BlockFriction, TheWindowIsThePeriodButNoMoreThanThirtyDays)
{
    // Pauses 40, 20 and 5 days ago, and 3 days ago twice.
    QList<BlockRuleEventRecord> events;
    for (const double daysAgo : {40.0, 20.0, 5.0, 3.0, 3.0})
        events.append(event(Action::temporarilyDisabled, kNow - daysAgo * 86400, kRuleA));
    // The cap leaves out the pause of 40 days ago, so those of 20, 5, 3 and 3 days ago make 4, two
    // of them on one day.
    const QList<BlockFrictionInsight> ninetyDays = insightsOf(events, kNow - 90 * 86400.0);
    ASSERT_EQ(ninetyDays.size(), 1);
    EXPECT_EQ(ninetyDays[0].disableCount, 4);
    EXPECT_EQ(ninetyDays[0].peakDailyDisableCount, 2);
    // Here the period is the narrower bound and keeps the pauses of 5, 3 and 3 days ago.
    const QList<BlockFrictionInsight> sevenDays = insightsOf(events, kNow - 7 * 86400.0);
    ASSERT_EQ(sevenDays.size(), 1);
    EXPECT_EQ(sevenDays[0].disableCount, 3);
    // Two pauses remain, and the threshold applies to what lies inside the window, so the rule
    // disappears.
    EXPECT_TRUE(insightsOf(events, kNow - 4 * 86400.0).isEmpty());
}

TEST(BlockFriction, PausesCountOnTheUsageDayTheyFallIn)
{
    // 03:00 belongs to the usage day before; 05:00 and 06:00 to the day of that date.
    const QList<BlockRuleEventRecord> events{
        event(Action::temporarilyDisabled, test::utcAt(2024, 6, 29, 3), kRuleA),
        event(Action::temporarilyDisabled, test::utcAt(2024, 6, 29, 5), kRuleA),
        event(Action::temporarilyDisabled, test::utcAt(2024, 6, 29, 6), kRuleA),
    };
    ASSERT_EQ(insightsOf(events).size(), 1);
    // Grouping by calendar date would give a peak of 3.
    EXPECT_EQ(insightsOf(events)[0].peakDailyDisableCount, 2);
    // The pauses at 05:00 on the 29th and at 03:00 on the 30th share a usage day, so the peak is 2
    // although the dates differ.
    EXPECT_EQ(
        insightsOf(events.mid(0, 2) + QList{event(Action::temporarilyDisabled, test::utcAt(2024, 6, 30, 3), kRuleA)})[0]
            .peakDailyDisableCount,
        2);
}

} // namespace
