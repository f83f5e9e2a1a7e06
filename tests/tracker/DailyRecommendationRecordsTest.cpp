/*
 * Checks how a tracker ages, replaces and reads back its recommendation records, rule events and
 * latest context event. Three of the tests fill a PersistedBlockingState, let a RuleTracker load
 * it at a fixed time, and act through rules(), moving the clock first where age matters. They
 * compare the tracker's lists by id, so order counts as well as membership, and the two that
 * change records also compare what was stored.
 */
#include "tracker/RuleOperationsSupport.h"

using namespace vesper;
using namespace vesper::test;

namespace {

using Outcome = DailyRecommendationRecord::Outcome;
using Action = BlockRuleEventRecord::Action;
using RuleKind = BlockRuleEventRecord::RuleKind;

constexpr double kDay = 86400;

DailyRecommendationRecord record(int id, Date createdAt, Outcome outcome = Outcome::suggested)
{
    return {.id = uuid(id), .createdAt = createdAt, .title = QStringLiteral("r%1").arg(id), .outcome = outcome};
}

BlockRuleEventRecord event(int id, Date createdAt, Action action, RuleKind kind = RuleKind::recurring)
{
    return {.id = uuid(id), .createdAt = createdAt, .action = action, .ruleKind = kind, .groupName = "Social"};
}

QList<QUuid> idsOf(const auto& records)
{
    QList<QUuid> ids;
    for (const auto& each : records)
        ids.append(each.id);
    return ids;
}

} // namespace

TEST(DailyRecommendationRecords, ExpiryIgnoresOnlyStillSuggestedRecordsFromBeforeTheLimit)
{
    PersistedBlockingState state;
    // Record 3 is old enough but already rejected, and record 5 lies exactly on the limit, which
    // still counts as fresh. That leaves 1 and 4 to expire.
    state.dailyRecommendationRecords = {record(1, at(3)), record(2, at(5)), record(3, at(2), Outcome::rejected),
                                        record(4, at(9) - 2 * kDay), record(5, at(4))};
    RuleTracker r(at(9), state);
    r.setNow(at(9, 30));

    const QSet<QUuid> expired = r->rules().expireStaleDailyRecommendationRecords(at(4));
    EXPECT_EQ(expired, (QSet<QUuid>{uuid(1), uuid(4)}));
    const QList<DailyRecommendationRecord>& records = r->dailyRecommendationRecords();
    // The state was given out of order; the list comes back newest first, and expired records stay
    // in it.
    EXPECT_EQ(idsOf(records), (QList<QUuid>{uuid(2), uuid(5), uuid(1), uuid(3), uuid(4)}));
    for (const DailyRecommendationRecord& each : records) {
        const bool wasExpired = expired.contains(each.id);
        EXPECT_EQ(each.outcome == Outcome::ignored, wasExpired) << qPrintable(each.title);
        // The stamp is the clock's 9:30 when expiry ran, not the limit or the load time. Record 3
        // has no stamp because expiry passed it over.
        EXPECT_EQ(each.resolvedAt, wasExpired ? std::optional(at(9, 30)) : std::nullopt) << qPrintable(each.title);
    }
    EXPECT_EQ(r.stored().dailyRecommendationRecords, records);

    // Nothing stale: nothing changes and nothing is saved.
    const std::optional<QString> storedBefore = r.storedText();
    EXPECT_TRUE(r->rules().expireStaleDailyRecommendationRecords(at(4)).isEmpty());
    EXPECT_EQ(r.storedText(), storedBefore);
}

TEST(DailyRecommendationRecords, AStoredRecordReplacesItsIdAndTheListKeepsAYear)
{
    PersistedBlockingState state;
    // Record 1 is 364 days old when loaded and 366 once the clock has moved two days, so the next
    // store drops it.
    state.dailyRecommendationRecords = {record(1, at(9) - 364 * kDay), record(2, at(8)), record(3, at(7))};
    RuleTracker r(at(9), state);
    r.setNow(at(9) + 2 * kDay);

    DailyRecommendationRecord replacement = record(3, at(9) + 2 * kDay);
    replacement.details = QStringLiteral("again");
    r->rules().storeDailyRecommendationRecord(replacement);
    // The replacement takes the place its new date gives it, ahead of record 2, and the older
    // entry with its id is gone.
    EXPECT_EQ(idsOf(r->dailyRecommendationRecords()), (QList<QUuid>{uuid(3), uuid(2)}));
    EXPECT_EQ(r->dailyRecommendationRecords().first(), replacement);
    EXPECT_EQ(r.stored().dailyRecommendationRecords, r->dailyRecommendationRecords());
}

TEST(DailyRecommendationRecords, RecentReadsKeepTheirWindowAndChangeNothing)
{
    PersistedBlockingState state;
    state.dailyRecommendationRecords = {record(1, at(9) - 8 * kDay), record(2, at(9) - 7 * kDay), record(3, at(8))};
    // Only 4 and 6 qualify: 5 was plainly disabled, 7 belongs to a one-time rule, and 8 is a day
    // outside the window.
    state.blockRuleEventRecords = {event(4, at(8), Action::temporarilyDisabled), event(5, at(7), Action::disabled),
                                   event(6, at(6), Action::deletedWhileActive),
                                   event(7, at(5), Action::temporarilyDisabled, RuleKind::oneTime),
                                   event(8, at(9) - 8 * kDay, Action::deletedWhileActive)};
    RuleTracker r(at(9), state);
    const QList<DailyRecommendationRecord> recordsBefore = r->dailyRecommendationRecords();
    const QList<BlockRuleEventRecord> eventsBefore = r->blockRuleEventRecords();

    EXPECT_EQ(idsOf(r->rules().recentDailyRecommendationRecords(7)), (QList<QUuid>{uuid(3), uuid(2)}));
    // Zero days still finds the record of the same morning, so the window is not simply the
    // clock's time minus zero.
    EXPECT_EQ(idsOf(r->rules().recentDailyRecommendationRecords(0)), (QList<QUuid>{uuid(3)}));
    EXPECT_EQ(idsOf(r->rules().recentBlockRuleEventRecords(7)), (QList<QUuid>{uuid(4), uuid(6)}));
    // Record 1 and event 8 are too old for the reads but must stay in the tracker's lists.
    EXPECT_EQ(r->dailyRecommendationRecords(), recordsBefore);
    EXPECT_EQ(r->blockRuleEventRecords(), eventsBefore);
}

TEST(DailyRecommendationRecords, TheContextEventIsClearedOnlyByItsOwnId)
{
    RuleTracker r;
    r->rules().recordAgentContextEvent(QStringLiteral("first"));
    // The id is copied now, because the second event takes the first one's place.
    const QUuid first = r->latestAgentContextEvent()->id;
    r->rules().recordAgentContextEvent(QStringLiteral("second"));
    r->rules().clearLatestAgentContextEvent(first);
    ASSERT_TRUE(r->latestAgentContextEvent().has_value());
    EXPECT_EQ(r->latestAgentContextEvent()->message, QStringLiteral("second"));
    r->rules().clearLatestAgentContextEvent(r->latestAgentContextEvent()->id);
    EXPECT_FALSE(r->latestAgentContextEvent().has_value());
}
