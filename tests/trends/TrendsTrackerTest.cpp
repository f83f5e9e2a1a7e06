// The tracker's trends: labels stored and rebuilt at once, the range, and the five-minute refresh, with the analysis
// the application gives it.

#include "tracker/AppUsageTracker.h"

#include "TrendsTestSupport.h"
#include "support/EventWait.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"
#include "trends/TrendsSnapshot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using namespace vesper;
using Field = AppUsageTracker::Field;

namespace {

// Gives each test a history of two sessions, a clock that moves when the test advances it, and a
// store for labels. Trackers made by makeTracker() build their snapshots on the spot, so the tests
// can check right after a call. The tests of background builds configure their own tracker and
// have to run events until a snapshot arrives.
class TrendsTracker : public ::testing::Test
{
protected:
    // The history has to be in the database before a tracker is made, since the tracker builds its
    // first snapshot from it. The page counts for 3600 s and the terminal for 1800 s, which gives
    // the 5400 s that the tests start from.
    void SetUp() override
    {
        const Date now = fixture.clock->now();
        UsageDatabase database(fixture.databasePath, *fixture.clock);
        database.insertSession(test::pageUse(QStringLiteral("https://youtube.com"), now - 7200, now - 3600));
        database.insertSession(test::appUse(QStringLiteral("org.gnome.Terminal"), now - 3600, now - 1800));
    }

    // The connection is made once the constructor has returned, so changes published during
    // construction are not recorded. The lambda writes to the fixture's list, so the tracker must
    // not outlive the fixture.
    std::unique_ptr<AppUsageTracker> makeTracker()
    {
        AppUsageTracker::Configuration configuration = fixture.configuration();
        configuration.trendsSnapshotBuilder = trends::trendsSnapshotBuilder();
        auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
        QObject::connect(tracker.get(), &AppUsageTracker::publishedFieldChanged,
                         [this](Field field) { changes.append(field); });
        return tracker;
    }

    // Reads the raw JSON from the store instead of asking the tracker, so that the stored form of
    // the keys is checked too. When nothing is stored, the empty text does not parse and the
    // result is an empty object.
    QJsonObject storedLabels() const
    {
        return QJsonDocument::fromJson(
                   fixture.store->string(QStringLiteral("vesper.productive-targets.v1")).value_or(QString()).toUtf8())
            .object();
    }

    // Returns null when the key is not among the top targets. The comparison is exact, so the key
    // has to be given in its normalised form. The pointer leads into the snapshot's own list and
    // must be used before another build replaces it.
    static const ProductivityTarget* target(const AppUsageTracker& tracker, const QString& key)
    {
        for (const ProductivityTarget& target : tracker.productivityTrendsSnapshot()->topTargets) {
            if (target.identifier == key)
                return &target;
        }
        return nullptr;
    }

    // Trackers made in the same test share this clock, database and store, so a second one sees
    // what the first has stored.
    test::TrackerFixture fixture;
    // The fields published so far, in order. Tests clear it before the step they want to observe.
    QList<Field> changes;
};

TEST_F(TrendsTracker, ASnapshotOfTheStoredHistoryIsPublishedFromTheStart)
{
    const auto tracker = makeTracker();
    ASSERT_TRUE(tracker->productivityTrendsSnapshot());
    EXPECT_EQ(tracker->productivityTrendsSnapshot()->range, ProductivityTrendsRange::thirtyDays);
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->totalTrackedDuration, 5400);
    // The clock stands still between calls to advance(), so times can be compared for equality.
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
    EXPECT_EQ(tracker->loadTrendSessions(fixture.clock->now()).size(), 2);
}

TEST_F(TrendsTracker, InTheBackgroundSnapshotsArriveLaterAndFollowEachChange)
{
    AppUsageTracker::Configuration configuration = fixture.configuration();
    configuration.trendsSnapshotBuilder = trends::trendsSnapshotBuilder();
    // With both builders given, the start uses this one: otherwise the snapshot would already be
    // there when the constructor returns. The other one serves builds on the caller's thread, such
    // as makeSnapshot() at the end.
    configuration.backgroundTrendsSnapshotBuilder = trends::trendsSnapshotBuilder();
    const auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    // The start does not wait for the history to be read: the trends are loading.
    EXPECT_FALSE(tracker->productivityTrendsSnapshot());
    ASSERT_TRUE(test::runEventsUntil([&] { return tracker->productivityTrendsSnapshot().has_value(); }));
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->totalTrackedDuration, 5400);

    // A change is built there too, from the rows stored since, and replaces the snapshot once done.
    UsageDatabase(fixture.databasePath, *fixture.clock)
        .insertSession(test::appUse(QStringLiteral("org.gnome.Terminal"), fixture.clock->now() - 1800,
                                    fixture.clock->now() - 600));
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::distracting, QStringLiteral("web:youtube.com"), tracker->now());
    // The first snapshot stays published while the next is being built, so waiting for a value
    // would end at once. The wait is for the numbers instead: 3600 s of the page now distracting,
    // and 5400 + 1200 = 6600 s in total.
    ASSERT_TRUE(test::runEventsUntil([&] {
        return tracker->productivityTrendsSnapshot()->distractingDuration == 3600 &&
               tracker->productivityTrendsSnapshot()->totalTrackedDuration == 6600;
    }));
    // What is built on the caller's thread reads the same history.
    EXPECT_DOUBLE_EQ(
        tracker->trends().makeSnapshot(fixture.clock->now(), ProductivityTrendsRange::thirtyDays).totalTrackedDuration,
        6600);
}

TEST_F(TrendsTracker, InTheBackgroundBuildsHeldFromTheStartWaitUntilReleasedThenBuildOnceForAllAskedFor)
{
    AppUsageTracker::Configuration configuration = fixture.configuration();
    // The count is shared with the builder, which holds its own reference, and is atomic because a
    // background build may raise it while the test reads it.
    const auto builds = std::make_shared<std::atomic<int>>(0);
    configuration.backgroundTrendsSnapshotBuilder =
        [builds, build = trends::trendsSnapshotBuilder()](const trends::TrendsSnapshotInputs& inputs) {
            ++*builds;
            return build(inputs);
        };
    configuration.holdsStartWork = true;
    const auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    // A change asks for another build, which waits as well.
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::distracting, QStringLiteral("web:youtube.com"), tracker->now());
    // The condition never holds, so events run for the whole time allowed. A build that started in
    // spite of the hold would show up in the count.
    test::runEventsUntil([] { return false; }, 200);
    EXPECT_EQ(builds->load(), 0) << "the history was read while the builds were held";
    EXPECT_FALSE(tracker->productivityTrendsSnapshot());

    tracker->release(AppUsageTracker::StartHold::trendsBuilds);
    ASSERT_TRUE(test::runEventsUntil([&] { return tracker->productivityTrendsSnapshot().has_value(); }));
    // The one build already includes the label set while it was held.
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->distractingDuration, 3600);
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->totalTrackedDuration, 5400);
    // The start and the label each asked for a build, and both requests are met by the same one.
    EXPECT_EQ(builds->load(), 1);
}

TEST_F(TrendsTracker, InTheBackgroundEachSnapshotIsFollowedByTheWorkAfterItOnceTakenIn)
{
    AppUsageTracker::Configuration configuration = fixture.configuration();
    configuration.backgroundTrendsSnapshotBuilder = trends::trendsSnapshotBuilder();
    // The snapshots published, and the work that taking each in queued, as the trends page queues its own.
    int published = 0;
    // Declared before the tracker, as are the other variables that the callbacks capture by
    // reference, so they are destroyed after it.
    int queuedWorkDone = 0;
    // What the hook saw each time: the snapshot's total, and whether the queued work of every snapshot had run.
    QList<std::pair<double, bool>> seen;
    // The hook has to be part of the configuration, before there is a tracker to ask. The pointer
    // is filled in after construction and before events run, and the hook depends on that order.
    AppUsageTracker* built = nullptr;
    configuration.afterBackgroundTrendsTakenIn = [&] {
        const auto& snapshot = built->productivityTrendsSnapshot();
        // A total of -1 stands for no snapshot. The two counters are equal only if the work queued
        // for every published snapshot has run by now; a hook called straight after publishing
        // would find the second one behind.
        seen.append({snapshot ? snapshot->totalTrackedDuration : -1, published > 0 && queuedWorkDone == published});
    };
    const auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    built = tracker.get();
    QObject::connect(tracker.get(), &AppUsageTracker::publishedFieldChanged, tracker.get(), [&](Field field) {
        if (field != Field::ProductivityTrendsSnapshot)
            return;
        ++published;
        // A timer of zero puts the work in the event loop instead of running it here, so it comes
        // after the handlers of this signal.
        QTimer::singleShot(0, tracker.get(), [&] { ++queuedWorkDone; });
    });
    ASSERT_TRUE(test::runEventsUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen.constFirst(), std::pair(5400.0, true));

    // A later build is followed the same way.
    UsageDatabase(fixture.databasePath, *fixture.clock)
        .insertSession(test::appUse(QStringLiteral("org.gnome.Terminal"), fixture.clock->now() - 1800,
                                    fixture.clock->now() - 600));
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::distracting, QStringLiteral("web:youtube.com"), tracker->now());
    // The list is not empty after the first wait, so its last entry can be read. The new session
    // adds 1200 s to the 5400 s.
    ASSERT_TRUE(test::runEventsUntil([&] { return seen.constLast().first == 6600; }));
    for (const auto& [total, afterQueuedWork] : std::as_const(seen))
        EXPECT_TRUE(afterQueuedWork) << "the work after the snapshot of " << total << " s ran before its own";
}

// Follows which sessions are handed to the builder over two builds. The first gets the page, the
// terminal and the file manager, and keeps the first two prepared. The second gets the file
// manager again together with the session stored in between, while the two kept ones are merely
// counted as omitted.
TEST_F(TrendsTracker, InTheBackgroundASessionStoredSinceTheBuildWasAskedForKeepsTheHistoryLetGoOf)
{
    // An older session apart from the rest, so that the builder can keep everything up to the last one prepared.
    const Date asked = fixture.clock->now();
    UsageDatabase(fixture.databasePath, *fixture.clock)
        .insertSession(test::appUse(QStringLiteral("org.gnome.Nautilus"), asked - 1700, asked - 1000));
    // What one build was given, how many earlier sessions were left out of that, and how many the
    // builder said it keeps.
    struct Build
    {
        qsizetype given = 0;
        qsizetype omitted = 0;
        qsizetype kept = 0;
    };
    const auto builds = std::make_shared<std::vector<Build>>();
    const auto buildsLock = std::make_shared<std::mutex>();
    AppUsageTracker::Configuration configuration = fixture.configuration();
    configuration.backgroundTrendsSnapshotBuilder =
        [builds, buildsLock, build = trends::trendsSnapshotBuilder()](const trends::TrendsSnapshotInputs& inputs) {
            Build seen{.given = inputs.storedSessions.size(), .omitted = inputs.storedSessionsOmitted};
            // The inputs are const, so the callback is replaced in a copy.
            trends::TrendsSnapshotInputs told = inputs;
            // Notes the number and passes it on. Without passing it on, the worker would not learn
            // which sessions it may let go of, and the second build would have none omitted. The
            // callback writes to a local of this call, so it has to be called before the build
            // returns.
            told.keptStoredSessions = [&](qsizetype kept) {
                seen.kept = kept;
                if (inputs.keptStoredSessions)
                    inputs.keptStoredSessions(kept);
            };
            ProductivityTrendsSnapshot snapshot = build(told);
            // The lock is taken after the build, so it covers just the list, which the test also
            // reads.
            const std::scoped_lock lock(*buildsLock);
            builds->push_back(seen);
            return snapshot;
        };
    configuration.holdsStartWork = true;
    const auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));

    // The start's build waits for the window; meanwhile a session begins at the very time it was asked for and is
    // stored. The build is of that time, so without that session.
    UsageDatabase(fixture.databasePath, *fixture.clock)
        .insertSession(test::appUse(QStringLiteral("org.gnome.Terminal"), asked, asked + 5));
    // Brings the clock to the end of the session just stored. It is over by the time the build
    // runs, yet it still does not belong to the earlier time the build was asked for.
    fixture.clock->advance(5);
    tracker->release(AppUsageTracker::StartHold::trendsBuilds);
    ASSERT_TRUE(test::runEventsUntil([&] { return tracker->productivityTrendsSnapshot().has_value(); }));
    // 3600 + 1800 + 700 = 6100 s, without the 5 s of the later session.
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->lifetimeTrackedDuration, 6100);

    // The next build is given only what the builder did not say it keeps: the worker let go of the rest.
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::productive, QStringLiteral("org.gnome.Terminal"), tracker->now());
    // The 5 s session now counts, so the total becomes 6105 s. The two omitted sessions are still
    // part of it, from what the builder has kept.
    ASSERT_TRUE(
        test::runEventsUntil([&] { return tracker->productivityTrendsSnapshot()->lifetimeTrackedDuration == 6105; }));
    const std::scoped_lock lock(*buildsLock);
    // Stops the test here if the number of builds differs, since the entries are read by position
    // below.
    ASSERT_EQ(builds->size(), 2U);
    EXPECT_EQ(builds->at(0).given, 3) << "the session stored since the build was asked for is left out";
    EXPECT_EQ(builds->at(0).kept, 2);
    EXPECT_EQ(builds->at(1).omitted, 2);
    EXPECT_EQ(builds->at(1).given, 2);
    // Both terminal sessions carry the label: 1800 + 5 s.
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->productiveDuration, 1805);
}

TEST_F(TrendsTracker, InTheBackgroundTheHistoryIsReadAgainWheneverTheBuilderStartsOver)
{
    AppUsageTracker::Configuration configuration = fixture.configuration();
    configuration.backgroundTrendsSnapshotBuilder = trends::trendsSnapshotBuilder();
    const auto tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
    ASSERT_TRUE(test::runEventsUntil([&] { return tracker->productivityTrendsSnapshot().has_value(); }));

    // The builder keeps the older sessions prepared, and the worker lets go of them; a new NSFW label makes the
    // builder prepare everything again, which then has to be read again too.
    UsageDatabase(fixture.databasePath, *fixture.clock)
        .insertSession(test::appUse(QStringLiteral("org.gnome.Terminal"), fixture.clock->now() - 1700,
                                    fixture.clock->now() - 600));
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::productive, QStringLiteral("org.gnome.Terminal"), tracker->now());
    // Waits until this build is done, so that the change of the NSFW label below meets a builder
    // that has already prepared sessions. The total is 5400 + 1100 s.
    ASSERT_TRUE(
        test::runEventsUntil([&] { return tracker->productivityTrendsSnapshot()->totalTrackedDuration == 6500; }));
    tracker->setNSFWUsageLabel(QStringLiteral("after hours"));
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::distracting, QStringLiteral("web:youtube.com"), tracker->now());
    // The web label is set last, so a snapshot with distracting time comes from a build asked for
    // after the NSFW label changed.
    ASSERT_TRUE(
        test::runEventsUntil([&] { return tracker->productivityTrendsSnapshot()->distractingDuration == 3600; }));
    // If the sessions let go of were not read again, they would be absent from both sums. The
    // productive time is the terminal's 1800 + 1100 s.
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->totalTrackedDuration, 6500);
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->productiveDuration, 2900);
}

TEST_F(TrendsTracker, ALabelIsStoredNormalisedAndShowsAtOnce)
{
    const auto tracker = makeTracker();
    fixture.clock->advance(10);
    changes.clear();
    // Spaces around the key are removed and its letters made lower case before it is stored. The
    // lookup below normalises its key as well, so another spelling finds the same label.
    tracker->trends().setLabel(ProductivityLabel::distracting, QStringLiteral(" Web:YouTube.com "), tracker->now());
    EXPECT_EQ(storedLabels(), (QJsonObject{{QStringLiteral("web:youtube.com"), QStringLiteral("distracting")}}));
    EXPECT_EQ(tracker->trends().label(QStringLiteral("WEB:youtube.com")), ProductivityLabel::distracting);
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
    ASSERT_TRUE(target(*tracker, QStringLiteral("web:youtube.com")));
    EXPECT_EQ(target(*tracker, QStringLiteral("web:youtube.com"))->label, ProductivityLabel::distracting);
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->distractingDuration, 3600);
    EXPECT_TRUE(changes.contains(Field::ProductivityLabels));
    EXPECT_TRUE(changes.contains(Field::ProductivityTrendsSnapshot));

    // The same label again is saved and rebuilt all the same; an empty key is nothing.
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::distracting, QStringLiteral("web:youtube.com"), tracker->now());
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
    fixture.clock->advance(10);
    tracker->trends().setLabel(ProductivityLabel::productive, QStringLiteral("  \n"), tracker->now());
    // The key is empty once trimmed, so there is no rebuild: the last refresh is still that of the
    // label before, 10 s ago.
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now() - 10);
    EXPECT_EQ(tracker->productivityLabels().size(), 1);

    // A new tracker reads them back.
    EXPECT_EQ(makeTracker()->trends().label(QStringLiteral("web:youtube.com")), ProductivityLabel::distracting);
}

// The flag says whether labels already set may be replaced. Unlike setLabel(), which rebuilds even
// for the same label, applyLabels() rebuilds only if at least one label really changes.
TEST_F(TrendsTracker, AppliedLabelsNeverOverwriteUnlessAskedAndRebuildOnlyOnAChange)
{
    const auto tracker = makeTracker();
    tracker->trends().setLabel(ProductivityLabel::distracting, QStringLiteral("web:youtube.com"), tracker->now());
    const Date labelled = tracker->trends().lastRefreshAt();

    fixture.clock->advance(10);
    // Three calls that change nothing: a different label without leave to overwrite, the same
    // label with leave, and an empty set. The clock has moved on 10 s, so a rebuild would show in
    // the time of the last refresh.
    tracker->trends().applyLabels({{QStringLiteral("WEB:youtube.com"), ProductivityLabel::productive}}, false,
                                  tracker->now());
    tracker->trends().applyLabels({{QStringLiteral("web:youtube.com"), ProductivityLabel::distracting}}, true,
                                  tracker->now());
    tracker->trends().applyLabels({}, true, tracker->now());
    EXPECT_EQ(tracker->trends().label(QStringLiteral("web:youtube.com")), ProductivityLabel::distracting);
    EXPECT_EQ(tracker->trends().lastRefreshAt(), labelled);

    // One of the three entries takes effect, which is enough for a rebuild. The page keeps its
    // label because overwriting is off, and the empty key is skipped.
    tracker->trends().applyLabels({{QStringLiteral(" org.gnome.terminal"), ProductivityLabel::productive},
                                   {QStringLiteral("web:youtube.com"), ProductivityLabel::neutral},
                                   {QStringLiteral(""), ProductivityLabel::productive}},
                                  false, tracker->now());
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
    EXPECT_EQ(storedLabels(), (QJsonObject{{QStringLiteral("web:youtube.com"), QStringLiteral("distracting")},
                                           {QStringLiteral("org.gnome.terminal"), QStringLiteral("productive")}}));
    // The stored session is named org.gnome.Terminal with a capital letter, and the label in lower
    // case still applies to its 1800 s.
    EXPECT_DOUBLE_EQ(tracker->productivityTrendsSnapshot()->productiveDuration, 1800);
}

TEST_F(TrendsTracker, ANewRangeIsBuiltAtOnceTheSameOneOnlyWhenDue)
{
    const auto tracker = makeTracker();
    const Date built = tracker->trends().lastRefreshAt();
    // One second short of the five minutes, so asking for the range already shown builds nothing,
    // while the new range below is built at the same moment.
    fixture.clock->advance(299);
    tracker->trends().setRange(ProductivityTrendsRange::thirtyDays, tracker->now());
    EXPECT_EQ(tracker->trends().lastRefreshAt(), built);

    changes.clear();
    tracker->trends().setRange(ProductivityTrendsRange::allTime, tracker->now());
    EXPECT_EQ(tracker->productivityTrendsRange(), ProductivityTrendsRange::allTime);
    EXPECT_EQ(tracker->productivityTrendsSnapshot()->range, ProductivityTrendsRange::allTime);
    // All time has no earlier period to compare with.
    EXPECT_FALSE(tracker->productivityTrendsSnapshot()->previousPeriodTotals);
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
    EXPECT_TRUE(changes.contains(Field::ProductivityTrendsRange));

    // Exactly 300 s after the last build counts as due.
    fixture.clock->advance(300);
    tracker->trends().setRange(ProductivityTrendsRange::allTime, tracker->now());
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
}

TEST_F(TrendsTracker, TheRefreshComesAtMostEveryFiveMinutesUnlessForced)
{
    const auto tracker = makeTracker();
    const Date built = tracker->trends().lastRefreshAt();
    fixture.clock->advance(299);
    tracker->trends().refreshIfDue(fixture.clock->now(), false);
    EXPECT_EQ(tracker->trends().lastRefreshAt(), built);
    tracker->trends().refreshIfDue(fixture.clock->now(), true);
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
    // The five minutes run from the forced build, not from the one at the start.
    fixture.clock->advance(300);
    tracker->trends().refreshIfDue(fixture.clock->now(), false);
    EXPECT_EQ(tracker->trends().lastRefreshAt(), fixture.clock->now());
}

TEST_F(TrendsTracker, EveryBuildReadsWhatWasStoredOrDeletedSinceTheLast)
{
    const auto tracker = makeTracker();
    // Forces a build, so that the five-minute limit does not get in the way, and returns the new
    // total. The clock moves by just 1 s each time, while the sessions below are placed relative
    // to a fixed time.
    const auto rebuiltTotal = [&] {
        fixture.clock->advance(1);
        tracker->trends().refreshIfDue(fixture.clock->now(), true);
        return tracker->productivityTrendsSnapshot()->totalTrackedDuration;
    };
    const Date now = fixture.clock->now();
    // A separate connection to the same database file: the sessions are stored and deleted without
    // going through the tracker, which has to find the changes when it builds.
    UsageDatabase other(fixture.databasePath, *fixture.clock);
    other.insertSession(test::appUse(QStringLiteral("later.app"), now - 1200, now - 600));
    EXPECT_DOUBLE_EQ(rebuiltTotal(), 5400 + 600);
    // Stored later, but earlier than the newest session.
    other.insertSession(test::appUse(QStringLiteral("earlier.app"), now - 9000, now - 8000));
    EXPECT_DOUBLE_EQ(rebuiltTotal(), 5400 + 600 + 1000);
    // The condition picks the sessions to delete by host. The page's 3600 s go, and the terminal's
    // 1800 s remain of the first two sessions.
    other.deleteSessions([](const QString& host) { return host == QLatin1String("youtube.com"); });
    EXPECT_DOUBLE_EQ(rebuiltTotal(), 1800 + 600 + 1000);
    // One that starts after now is left out, as long as it lies ahead.
    other.insertSession(test::appUse(QStringLiteral("ahead.app"), now + 3600, now + 4000));
    EXPECT_DOUBLE_EQ(rebuiltTotal(), 1800 + 600 + 1000);
    // The terminal, the later and the earlier session. The one ahead is left out here as well, not
    // just from the snapshot.
    EXPECT_EQ(tracker->loadTrendSessions(fixture.clock->now()).size(), 3);
}

// This tracker comes from the fixture's plain configuration, with no builder set. A snapshot is
// published all the same, but its total is 0 although the database holds 5400 s.
TEST_F(TrendsTracker, WithoutAnAnalysisTheTrackerStillPublishesWhatWasAsked)
{
    const auto tracker = fixture.makeTracker();
    ASSERT_TRUE(tracker->productivityTrendsSnapshot());
    EXPECT_EQ(tracker->productivityTrendsSnapshot()->totalTrackedDuration, 0);
    tracker->trends().setLabel(ProductivityLabel::productive, QStringLiteral("x"), tracker->now());
    EXPECT_EQ(tracker->productivityTrendsSnapshot()->generatedAt, fixture.clock->now());
}

} // namespace
