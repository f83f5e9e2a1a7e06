/*
 * Checks the snapshot of usage trends, first against figures worked out by hand, then by comparing
 * two ways of making it. makeProductivityTrendsSnapshot is given the complete history at each
 * call; a builder from trendsSnapshotBuilder keeps prepared history between calls and tells
 * through keptStoredSessions how many stored sessions it keeps. The comparing tests grow a history
 * step by step, some leaving out what the builder said it keeps, and expect equal snapshots each
 * time. The random histories come from fixed seeds, so a failure repeats.
 */
#include "trends/TrendsSnapshot.h"

#include "TrendsTestSupport.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::trends;
using Range = ProductivityTrendsRange;

namespace {

// Tuesday 11 June 2024, 12:00 UTC; today's usage day began at 04:00.
const Date kNow = test::utcAt(2024, 6, 11, 12);
// Eight hours before kNow. A range of n days starts n - 1 days before this, since today is one of
// them.
const Date kTodayStart = test::utcAt(2024, 6, 11, 4);

// Common inputs without labels, a session in progress or rule events, which a test adds itself. In
// UTC no clock change makes a day longer or shorter than 86400 s, so the tests can step by days
// with plain arithmetic.
trends::TrendsSnapshotInputs inputs(Range range, QList<AppUsageSession> stored = {})
{
    return {.now = kNow,
            .range = range,
            .storedSessions = std::move(stored),
            .nsfwUsageLabel = QStringLiteral("Private"),
            .isAdultHost = [](const QString& host) { return host == QLatin1String("adult.example"); },
            .dayStartHour = 4,
            .calendar = Calendar(QTimeZone::utc())};
}

// Comparing doubles with zero exactly works because a bucket that received no time has had nothing
// added to it. Heatmap cells are of another type and get a check of their own below.
bool allZero(const ProductivityTimeBucket& bucket)
{
    return bucket.productiveDuration == 0 && bucket.neutralDuration == 0 && bucket.distractingDuration == 0 &&
           bucket.sampleDayCount == 0;
}

TEST(TrendsSnapshot, AnEmptyHistoryGivesEmptyBucketsOfEveryKind)
{
    // Seven days seen from noon on 11 June start on 5 June at 04:00. All time has no session to
    // start from here, so it shrinks to today alone and has no earlier period to compare with.
    struct Case
    {
        Range range;
        int days;
        Date periodStart;
        bool hasPrevious;
    } cases[] = {
        {Range::sevenDays, 7, kTodayStart - 6 * 86400.0, true},
        {Range::thirtyDays, 30, kTodayStart - 29 * 86400.0, true},
        {Range::ninetyDays, 90, kTodayStart - 89 * 86400.0, true},
        {Range::allTime, 1, kTodayStart, false},
    };
    for (const Case& c : cases) {
        const ProductivityTrendsSnapshot snapshot = makeProductivityTrendsSnapshot(inputs(c.range));
        const std::string name = rawValue(c.range).toStdString();
        EXPECT_EQ(snapshot.generatedAt, kNow) << name;
        EXPECT_EQ(snapshot.range, c.range) << name;
        EXPECT_EQ(snapshot.periodStart, c.periodStart) << name;
        EXPECT_EQ(snapshot.periodEnd, kNow) << name;
        EXPECT_EQ(snapshot.previousPeriodTotals.has_value(), c.hasPrevious) << name;
        if (c.hasPrevious) {
            // The totals are present but zero, which is different from their being absent for all
            // time.
            EXPECT_EQ(*snapshot.previousPeriodTotals, ProductivityPeriodTotals{}) << name;
        }
        EXPECT_EQ(snapshot.lifetimeTrackedDuration, 0) << name;
        EXPECT_EQ(snapshot.totalTrackedDuration, 0) << name;
        EXPECT_EQ(snapshot.minimumTrackedDuration, 43200) << name;
        EXPECT_TRUE(snapshot.topTargets.isEmpty()) << name;
        EXPECT_TRUE(snapshot.targetMovements.isEmpty()) << name;
        EXPECT_TRUE(snapshot.blockFrictionInsights.isEmpty()) << name;
        // Stops the test on a mismatch, because first() and last() below need a list that is not
        // empty.
        ASSERT_EQ(snapshot.dailyBuckets.size(), c.days) << name;
        EXPECT_EQ(snapshot.dailyBuckets.first().date, c.periodStart) << name;
        EXPECT_EQ(snapshot.dailyBuckets.last().id, QStringLiteral("2024-06-11")) << name;
        EXPECT_EQ(snapshot.weekdayBuckets.size(), 7) << name;
        EXPECT_EQ(snapshot.hourBuckets.size(), 24) << name;
        // Seven weekdays times 24 hours; a cell exists whether or not it got any time.
        EXPECT_EQ(snapshot.heatmapCells.size(), 168) << name;
        EXPECT_TRUE(std::all_of(snapshot.weekdayBuckets.begin(), snapshot.weekdayBuckets.end(), allZero)) << name;
        EXPECT_TRUE(std::all_of(snapshot.hourBuckets.begin(), snapshot.hourBuckets.end(), allZero)) << name;
        EXPECT_TRUE(std::all_of(snapshot.heatmapCells.begin(), snapshot.heatmapCells.end(),
                                [](const ProductivityHeatmapCell& cell) {
                                    return cell.sampleDayCount == 0 && cell.productiveDuration == 0 &&
                                           cell.neutralDuration == 0 && cell.distractingDuration == 0;
                                }))
            << name;
        EXPECT_EQ(snapshot.routineInsights, (ProductivityRoutineInsights{.scheduleVariationMinutes = 0})) << name;
        EXPECT_EQ(snapshot.focusInsights, ProductivityFocusInsights{}) << name;
    }
}

TEST(TrendsSnapshot, AdultSitesCountOnlyUnderTheirCategory)
{
    const ProductivityTrendsSnapshot snapshot = makeProductivityTrendsSnapshot(inputs(
        Range::sevenDays, {test::pageUse(QStringLiteral("https://www.adult.example/x"), kNow - 3600, kNow - 1800),
                           test::pageUse(QStringLiteral("https://news.example"), kNow - 1800, kNow - 1200)}));
    // Two targets and no third for web:adult.example: the adult page's 1800 s appear once, under
    // the category, ahead of the 600 s of the other page.
    ASSERT_EQ(snapshot.topTargets.size(), 2);
    EXPECT_EQ(snapshot.topTargets[0],
              (ProductivityTarget{QStringLiteral("usage-category:nsfw"), ProductivityTarget::Kind::website,
                                  QStringLiteral("Private"), 1800, ProductivityLabel::neutral}));
    EXPECT_EQ(snapshot.topTargets[1].identifier, QStringLiteral("web:news.example"));
}

TEST(TrendsSnapshot, ThePreviousPeriodEndsOneRangeEarlierAtTheSameClockTime)
{
    // The previous period ends 7 days before kNow, on 4 June at 12:00, but the current one starts
    // on 5 June at 04:00. The second half of edge.app lies between the two and counts in neither:
    // the previous total is 1200 + 600 = 1800, the current one 1800 stored plus 600 in progress.
    // The lifetime total has both halves, and loginwindow is left out of all of them.
    trends::TrendsSnapshotInputs week =
        inputs(Range::sevenDays,
               {
                   // Eight days ago: only in the previous period; and one that ends after its end.
                   test::appUse(QStringLiteral("old.app"), kNow - 8 * 86400.0, kNow - 8 * 86400.0 + 1200),
                   test::appUse(QStringLiteral("edge.app"), kNow - 7 * 86400.0 - 600, kNow - 7 * 86400.0 + 600),
                   test::appUse(QStringLiteral("new.app"), kNow - 3600, kNow - 1800),
                   test::appUse(QStringLiteral("loginwindow"), kNow - 1800, kNow - 1700, QStringLiteral("loginwindow")),
               });
    week.labels = {{QStringLiteral("new.app"), ProductivityLabel::productive}};
    week.activeSession = test::appUse(QStringLiteral("new.app"), kNow - 600, kNow);
    const ProductivityTrendsSnapshot snapshot = makeProductivityTrendsSnapshot(week);
    ASSERT_TRUE(snapshot.previousPeriodTotals);
    EXPECT_DOUBLE_EQ(snapshot.previousPeriodTotals->trackedDuration, 1800);
    EXPECT_DOUBLE_EQ(snapshot.totalTrackedDuration, 2400);
    EXPECT_DOUBLE_EQ(snapshot.productiveDuration, 2400);
    EXPECT_DOUBLE_EQ(snapshot.lifetimeTrackedDuration, 1200 + 1200 + 1800 + 600);
    ASSERT_EQ(snapshot.targetMovements.size(), 3);
    // Largest change first: new.app gains 2400 s, old.app loses 1200 and edge.app loses 600.
    EXPECT_EQ(snapshot.targetMovements[0].identifier, QStringLiteral("new.app"));
    EXPECT_EQ(snapshot.targetMovements[1].identifier, QStringLiteral("old.app"));
    EXPECT_EQ(snapshot.targetMovements[2],
              (ProductivityTargetMovement{QStringLiteral("edge.app"), ProductivityTarget::Kind::app,
                                          QStringLiteral("App"), 0, 600}));

    week.range = Range::allTime;
    const ProductivityTrendsSnapshot allTime = makeProductivityTrendsSnapshot(week);
    // The period starts with the first session itself, at 12:00, not at the 04:00 start of its
    // usage day.
    EXPECT_EQ(allTime.periodStart, kNow - 8 * 86400.0);
    EXPECT_FALSE(allTime.previousPeriodTotals);
    EXPECT_TRUE(allTime.targetMovements.isEmpty());
    EXPECT_DOUBLE_EQ(allTime.totalTrackedDuration, allTime.lifetimeTrackedDuration);
}

TEST(TrendsSnapshot, ASessionInProgressCountsUpToNowAndOneStartingLaterNotAtAll)
{
    trends::TrendsSnapshotInputs today = inputs(Range::sevenDays);
    today.activeSession = test::appUse(QStringLiteral("a.app"), kNow - 300, kNow);
    EXPECT_DOUBLE_EQ(makeProductivityTrendsSnapshot(today).totalTrackedDuration, 300);
    // The start lies after the end, a span of -300 s; it has to add nothing rather than take time
    // away.
    today.activeSession = test::appUse(QStringLiteral("a.app"), kNow + 300, kNow);
    EXPECT_DOUBLE_EQ(makeProductivityTrendsSnapshot(today).lifetimeTrackedDuration, 0);
}

TEST(TrendsSnapshot, RulesUnderPressureComeFromTheEventsOfThePeriod)
{
    trends::TrendsSnapshotInputs week = inputs(Range::sevenDays);
    // Each event gets a rule of its own, so no rule has more than one.
    for (int i = 0; i < 3; ++i) {
        week.blockRuleEvents.append({.createdAt = kNow - (i + 1) * 3600.0,
                                     .action = BlockRuleEventRecord::Action::temporarilyDisabled,
                                     .blockID = QUuid::createUuid()});
    }
    EXPECT_TRUE(makeProductivityTrendsSnapshot(week).blockFrictionInsights.isEmpty());
    // The same three events put on one rule are enough for an insight: they count per rule, not in
    // total.
    const QUuid rule = QUuid::createUuid();
    for (BlockRuleEventRecord& event : week.blockRuleEvents)
        event.blockID = rule;
    EXPECT_EQ(makeProductivityTrendsSnapshot(week).blockFrictionInsights.size(), 1);
}

} // namespace

namespace {

/// A random history: a few applications and pages, sessions that touch, overlap, nest and leave gaps around the
/// joining second, some empty, some of ignored applications.
QList<AppUsageSession> randomHistory(QRandomGenerator& random, Date from, int count)
{
    // The middle page is on the host that inputs treats as adult, so the histories mix category
    // and host targets.
    const QString pages[] = {QStringLiteral("https://a.example"), QStringLiteral("https://adult.example"),
                             QStringLiteral("https://b.example")};
    QList<AppUsageSession> sessions;
    double cursor = from.secondsSince1970();
    for (int i = 0; i < count; ++i) {
        // Values on both sides of one second test whether neighbouring sessions are joined; 4000
        // leaves a long pause, and -20 can start a session before the end of the last one or even
        // before its start.
        const double gaps[] = {0, 0.5, 1, 1.5, 2, 30, 4000, -20};
        cursor += gaps[random.bounded(8)];
        const double length = random.bounded(4) == 0 ? 0 : 1 + random.bounded(5000);
        // 0 to 2 choose a page, 3 and 4 the applications app3 and app4, and 5 the ignored
        // loginwindow.
        const quint32 kind = random.bounded(6);
        if (kind < 3)
            sessions.append(test::pageUse(pages[kind], Date(cursor), Date(cursor + length)));
        else if (kind == 5)
            sessions.append(test::appUse(QStringLiteral("loginwindow"), Date(cursor), Date(cursor + length),
                                         QStringLiteral("loginwindow")));
        else
            sessions.append(test::appUse(QStringLiteral("app%1").arg(kind), Date(cursor), Date(cursor + length)));
        // About one time in three the cursor moves on by only half the length, so that the next
        // session can start while this one still runs, or lie wholly within it.
        cursor += length * (random.bounded(3) == 0 ? 0.5 : 1);
    }
    // A gap of -20 can put a start before an earlier one, so the order is restored here; the
    // stable sort leaves sessions with equal starts as they were made.
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const AppUsageSession& a, const AppUsageSession& b) { return a.start < b.start; });
    return sessions;
}

TEST(TrendsSnapshot, TheBuilderThatKeepsThePreparedHistoryMakesTheSnapshotsOfAFreshBuild)
{
    QRandomGenerator random(7);
    for (int round = 0; round < 20; ++round) {
        // One builder serves the whole round, as what it keeps between calls is being tested.
        const trends::TrendsSnapshotBuilder builder = trends::trendsSnapshotBuilder();
        const QList<AppUsageSession> history = randomHistory(random, kNow - 40 * 86400.0, 400);
        const Range range = static_cast<Range>(round % 4);
        // The stored history grows at its end from build to build, with a session in progress after it.
        for (qsizetype stored = 0; stored <= history.size(); stored += 1 + random.bounded(60)) {
            trends::TrendsSnapshotInputs grown = inputs(range, history.mid(0, stored));
            // The same number in each build of a round, where every stored list extends the one
            // before.
            grown.storedHistoryLineage = 1;
            grown.labels = {{QStringLiteral("app3"), ProductivityLabel::productive},
                            {QStringLiteral("web:b.example"), ProductivityLabel::distracting}};
            if (stored < history.size()) {
                grown.now = std::max(kNow, history[stored].end);
                grown.activeSession = history[stored];
                // Now is at or after the end this session is later stored with. What the builder
                // works out for a session in progress must therefore not be carried over as if it
                // were stored, because a later build can contain the same session with an earlier
                // end.
                grown.activeSession->end = grown.now;
            }
            ASSERT_EQ(builder(grown), makeProductivityTrendsSnapshot(grown)) << "round " << round << ", " << stored;
        }
    }
}

TEST(TrendsSnapshot, TheBuilderNeedsNoStoredSessionItSaysItKeeps)
{
    QRandomGenerator random(11);
    for (int round = 0; round < 20; ++round) {
        const trends::TrendsSnapshotBuilder builder = trends::trendsSnapshotBuilder();
        const QList<AppUsageSession> history = randomHistory(random, kNow - 40 * 86400.0, 400);
        const Range range = static_cast<Range>(round % 4);
        // Each build leaves out what the builder said after the one before that it keeps.
        qsizetype kept = 0;
        for (qsizetype stored = 0; stored <= history.size(); stored += 1 + random.bounded(60)) {
            trends::TrendsSnapshotInputs grown = inputs(range, history.mid(0, stored));
            grown.storedHistoryLineage = 1;
            grown.labels = {{QStringLiteral("app3"), ProductivityLabel::productive},
                            {QStringLiteral("web:b.example"), ProductivityLabel::distracting}};
            if (stored < history.size()) {
                grown.now = std::max(kNow, history[stored].end);
                grown.activeSession = history[stored];
                grown.activeSession->end = grown.now;
            }
            const ProductivityTrendsSnapshot fresh = makeProductivityTrendsSnapshot(grown);
            trends::TrendsSnapshotInputs lean = grown;
            // kept counts from the start of the whole history, not of the shortened list, so it
            // serves directly as the place to cut.
            lean.storedSessions = grown.storedSessions.mid(kept);
            lean.storedSessionsOmitted = kept;
            // With -1, a callback that is never run fails the check below, as kept is at least 0.
            qsizetype told = -1;
            // told lives for one pass of the loop and is read as soon as the builder returns, so
            // the count has to be given during the call.
            lean.keptStoredSessions = [&told](qsizetype count) { told = count; };
            ASSERT_EQ(builder(lean), fresh) << "round " << round << ", " << stored;
            ASSERT_GE(told, kept) << "what was left out stays kept";
            // The session in progress is not stored yet, so it must not be included in the count.
            ASSERT_LE(told, stored);
            kept = told;
        }
        EXPECT_GT(kept, 0) << "a year of gaps lets the builder keep most of it";
    }
}

/// Builds from the history grown by random steps, each build leaving out what the builder said it keeps, with the
/// next session in progress; every snapshot is checked against a fresh build. The builder's last word on what it
/// keeps, by how many sessions were stored then.
QList<std::pair<qsizetype, qsizetype>> buildAlong(const QList<AppUsageSession>& history, Range range,
                                                  QRandomGenerator& random, const HostPredicate& isAdultHost)
{
    const trends::TrendsSnapshotBuilder builder = trends::trendsSnapshotBuilder();
    QList<std::pair<qsizetype, qsizetype>> keptAt;
    qsizetype kept = 0;
    for (qsizetype stored = 0; stored <= history.size(); stored += 1 + random.bounded(8)) {
        trends::TrendsSnapshotInputs grown = inputs(range, history.mid(0, stored));
        grown.storedHistoryLineage = 1;
        grown.isAdultHost = isAdultHost;
        grown.labels = {{QStringLiteral("editor"), ProductivityLabel::productive},
                        {QStringLiteral("web:b.example"), ProductivityLabel::distracting}};
        if (stored < history.size()) {
            grown.now = std::max(kNow, history[stored].end);
            grown.activeSession = history[stored];
            grown.activeSession->end = grown.now;
        }
        trends::TrendsSnapshotInputs lean = grown;
        lean.storedSessions = grown.storedSessions.mid(kept);
        lean.storedSessionsOmitted = kept;
        qsizetype told = -1;
        lean.keptStoredSessions = [&told](qsizetype count) { told = count; };
        const ProductivityTrendsSnapshot built = builder(lean);
        // The checks here are EXPECT because ASSERT returns without a value, which does not
        // compile in a function that has a result.
        EXPECT_GE(told, kept) << stored << ": what was left out stays kept";
        EXPECT_EQ(built, makeProductivityTrendsSnapshot(grown)) << stored;
        // The walk ends at the first failure with the list so far, so callers have to check
        // HasFailure before they use it.
        if (::testing::Test::HasFailure())
            return keptAt;
        kept = told;
        keptAt.append({stored, told});
    }
    return keptAt;
}

TEST(TrendsSnapshot, TheBuilderKeepsAStretchOfSwitchingWithoutPausesPreparedAsItGoesOn)
{
    // Two applications and two pages in turn, each session starting where the one before ended, for an hour.
    const QList<AppUsageSession> targets = {test::appUse(QStringLiteral("editor"), Date(), Date()),
                                            test::appUse(QStringLiteral("mail"), Date(), Date()),
                                            test::pageUse(QStringLiteral("https://b.example"), Date(), Date()),
                                            test::pageUse(QStringLiteral("https://adult.example"), Date(), Date())};
    QList<AppUsageSession> history;
    double cursor = (kNow - 3600).secondsSince1970();
    for (int i = 0; i < 1200; ++i) {
        AppUsageSession session = targets[i % targets.size()];
        // 1, 1.5, 2, 2.5 and 3 s in turn; with four targets, each target meets all five lengths
        // before the pattern repeats after 20 sessions. The last session ends before kNow, so now
        // stays the same in every build.
        const double length = 1 + (i % 5) * 0.5;
        session.start = Date(cursor);
        session.end = Date(cursor + length);
        history.append(session);
        cursor += length;
    }
    QRandomGenerator random(3);
    const QList<std::pair<qsizetype, qsizetype>> keptAt = buildAlong(
        history, Range::thirtyDays, random, [](const QString& host) { return host == QLatin1String("adult.example"); });
    ASSERT_FALSE(::testing::Test::HasFailure());
    // A step is at most 8, so 1200 sessions take at least 151 builds; fewer would mean that the
    // walk ended early.
    ASSERT_GT(keptAt.size(), 100);
    // With no pause in the history, what is kept must still follow its end closely: at 500 stored
    // sessions, at least 498.
    for (const auto& [stored, kept] : keptAt)
        ASSERT_GE(kept, stored - 2) << "all but the last two of " << stored << " sessions are kept prepared";
}

TEST(TrendsSnapshot, TheBuilderThatKeepsSwitchingPreparedMakesTheSnapshotsOfAFreshBuild)
{
    // Dense switching: sessions that touch, overlap, start together, come back within the joining second, are empty,
    // of ignored applications, or on two listed hosts that become one target once labelled.
    const QString names[] = {QStringLiteral("editor"), QStringLiteral("mail"), QStringLiteral("loginwindow")};
    const QString pages[] = {QStringLiteral("https://adult.example"), QStringLiteral("https://other.adult"),
                             QStringLiteral("https://b.example")};
    // Takes the place of the predicate from inputs, which knows only the first of the two hosts.
    const HostPredicate isAdultHost = [](const QString& host) {
        return host == QLatin1String("adult.example") || host == QLatin1String("other.adult");
    };
    QRandomGenerator random(17);
    {
        // A session that starts with the one before it and ends later is the last one prepared before the next,
        // which would join it.
        QList<AppUsageSession> history;
        const Date from = kNow - 7200;
        // In seconds from the start of a block: editor to 1800, mail 1800 to 1900, editor 1800 to
        // 1850, mail 1900 to 2000, editor 2000 to 3800. The third session starts together with the
        // second, and the fourth goes on with the second's application without a gap. 200 s pass
        // before the next block. The second block already runs past kNow, and buildAlong then
        // moves now along with the sessions.
        for (int i = 0; i < 40; ++i) {
            const Date at = from + i * 4000.0;
            history.append(test::appUse(names[0], at, at + 1800, names[0]));
            history.append(test::appUse(names[1], at + 1800, at + 1900, names[1]));
            history.append(test::appUse(names[0], at + 1800, at + 1850, names[0]));
            history.append(test::appUse(names[1], at + 1900, at + 2000, names[1]));
            history.append(test::appUse(names[0], at + 2000, at + 3800, names[0]));
        }
        // The history stays the same from round to round; the range and the random steps, which
        // decide where the builds cut it, change.
        for (int round = 0; round < 10; ++round) {
            buildAlong(history, static_cast<Range>(round % 4), random, isAdultHost);
            ASSERT_FALSE(HasFailure()) << "round " << round;
        }
    }
    for (int round = 0; round < 40; ++round) {
        QList<AppUsageSession> history;
        double cursor = (kNow - 7200).secondsSince1970();
        for (int i = 0; i < 300; ++i) {
            // Half the gaps are 0, and 0.5, 1 and 1.5 lie around the joining second; a negative
            // gap makes sessions overlap or puts them out of order, which the sort below repairs.
            const double gaps[] = {0, 0, 0, 0, 0.5, 1, 1.5, -0.5, -1, 0};
            const double lengths[] = {0, 0.5, 1, 1, 2, 3};
            const double gap = gaps[random.bounded(10)];
            const double length = lengths[random.bounded(6)];
            cursor += gap;
            const quint32 kind = random.bounded(6);
            if (kind < 3) {
                history.append(test::appUse(names[kind], Date(cursor), Date(cursor + length), names[kind]));
            } else {
                history.append(test::pageUse(pages[kind - 3], Date(cursor), Date(cursor + length)));
            }
            cursor += length * (random.bounded(4) == 0 ? 0.5 : 1);
        }
        std::stable_sort(history.begin(), history.end(),
                         [](const AppUsageSession& a, const AppUsageSession& b) { return a.start < b.start; });
        buildAlong(history, static_cast<Range>(round % 4), random, isAdultHost);
        ASSERT_FALSE(HasFailure()) << "round " << round;
    }
}

TEST(TrendsSnapshot, ABuilderThatKeepsLessThanWasLeftOutSaysSo)
{
    QRandomGenerator random(5);
    const QList<AppUsageSession> history = randomHistory(random, kNow - 40 * 86400.0, 200);
    // The first 50 sessions are missing from the list and declared as left out, though the builder
    // used here was never given them.
    trends::TrendsSnapshotInputs lean = inputs(Range::thirtyDays, history.mid(50));
    lean.storedHistoryLineage = 1;
    lean.storedSessionsOmitted = 50;
    qsizetype told = -1;
    lean.keptStoredSessions = [&told](qsizetype count) { told = count; };
    // The snapshot is dropped, as only the count given to the callback matters here.
    trends::trendsSnapshotBuilder()(lean);
    EXPECT_LT(told, 50) << "a new builder keeps nothing yet";

    // Then, with every session, it builds as afresh.
    const trends::TrendsSnapshotBuilder builder = trends::trendsSnapshotBuilder();
    trends::TrendsSnapshotInputs whole = inputs(Range::thirtyDays, history);
    whole.storedHistoryLineage = 1;
    EXPECT_EQ(builder(whole), makeProductivityTrendsSnapshot(whole));
}

} // namespace

TEST(TrendsSnapshot, TheBuilderKeepsMoreTargetsThanTwoBytesNumberAsAFreshBuildSees)
{
    // Each session of an application of its own, of lengths that differ, apart enough to be kept prepared: the
    // kept targets outnumber 65,536 at the second build, part way through what it adds.
    QList<AppUsageSession> history;
    double cursor = (kNow - 50 * 86400.0).secondsSince1970();
    // A pass takes about 54 s on average, 49 of length and 5 of gap, so 70000 sessions fill less
    // than 44 days and end before kNow. The gap of 5 s is well above the joining second.
    for (int i = 0; i < 70000; ++i) {
        const double length = 1 + i % 97;
        history.append(test::appUse(QStringLiteral("app%1").arg(i), Date(cursor), Date(cursor + length)));
        cursor += length + 5;
    }
    const trends::TrendsSnapshotBuilder builder = trends::trendsSnapshotBuilder();
    // 60000 targets still fit a 16-bit number; the second build adds 10000 more and reaches 65,536
    // after 5536 of them.
    for (const qsizetype stored : {qsizetype(60000), history.size()}) {
        trends::TrendsSnapshotInputs grown = inputs(Range::allTime, history.mid(0, stored));
        grown.storedHistoryLineage = 1;
        ASSERT_EQ(builder(grown), makeProductivityTrendsSnapshot(grown)) << stored;
    }
}
