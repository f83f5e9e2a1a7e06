/*
 * Checks how stored usage sessions become a day's timeline blocks, totals, reports and CSV export,
 * and when the cached day is reused or written again. Tests insert sessions straight into the
 * tracker's database, then call reloadUsage, without which the tracker does not show them. The
 * fixture's clock stands still unless a test advances it, which matters because unforced refreshes
 * are throttled to one a minute. Some tests open the database file on a second connection to see
 * whether the cache row was rewritten.
 */
#include "tracker/TrackerFixture.h"

#include "tracking/DayTimeline.h"
#include "tracking/UsageDatabase.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace vesper;
using vesper::test::TrackerFixture;

namespace {

AppUsageSession session(const char* bundleIdentifier, const char* name, Date start, double seconds,
                        std::optional<QString> url = std::nullopt)
{
    return {QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(bundleIdentifier), std::move(url), start,
            start + seconds};
}

// Reads the day's cache row past the tracker, on its own connection. Without a row it gives -1, so
// a check for more than 0 also proves that the row exists.
double cacheUpdatedAt(const QString& path, const QString& dayKey)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT updated_at FROM timeline_cache_metadata WHERE day_key = ?;", -1, &statement,
                       nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the key: the temporary byte array is gone by the time the
    // statement is stepped.
    sqlite3_bind_text(statement, 1, dayKey.toUtf8().constData(), -1, SQLITE_TRANSIENT);
    const double value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_double(statement, 0) : -1;
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

struct DayFixture : TrackerFixture
{
    DayFixture()
    {
        // The day runs from 04:00 and the clock stands at noon, eight hours in. Session times in
        // the tests are offsets from this start.
        dayStart = utc(2024, 6, 11, 4);
        clock->set(utc(2024, 6, 11, 12));
    }

    /// A morning of editor and mail, an hour each, stored before the tracker starts.
    void storeMorning(UsageDatabase& database)
    {
        // The two sessions touch, 05:00 to 06:00 and 06:00 to 07:00, yet give two blocks because
        // the applications differ.
        database.insertSession(session("org.editor", "Editor", dayStart + 3600, 3600));
        database.insertSession(session("org.mail", "Mail", dayStart + 7200, 3600));
    }

    Date dayStart;
};

} // namespace

TEST(DayTimelines, RefreshesAtMostOncePerMinuteUnlessForced)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    fixture.storeMorning(*tracker->database());
    const Date now = fixture.clock->now();
    // Even forced, this builds nothing: the sessions are in the database, but the tracker has not
    // reloaded them. The minute is counted from this refresh.
    tracker->timeline().refreshTimeline(now, true);
    EXPECT_TRUE(tracker->timelineBlocks().isEmpty());
    tracker->reloadUsage(false, false); // reload's own refresh is throttled too
    tracker->timeline().refreshTimeline(now + 59, false);
    EXPECT_TRUE(tracker->timelineBlocks().isEmpty());
    // The time passed in decides, not the clock, which has not moved: 59 seconds is still too
    // early, exactly 60 is enough.
    tracker->timeline().refreshTimeline(now + 60, false);
    ASSERT_EQ(tracker->timelineBlocks().size(), 2);
    EXPECT_EQ(tracker->timelineBlocks()[0].primaryBundleIdentifier, QStringLiteral("org.editor"));
    EXPECT_EQ(tracker->granularTimelineBlocks().size(), 2);
}

// The last digits carry the hour, 304 for 4 and 306 for 6, so days cached under another boundary
// do not match the version asked for.
TEST(DayTimelines, CacheVersionFollowsTheDayStartHour)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    EXPECT_EQ(tracker->timeline().cacheAlgorithmVersion(), 304);
    tracker->setDayBoundaryStartHour(6);
    // A whole day passes and the loop refreshes before the version is read again, so the test
    // leaves open when within that day the new hour takes hold.
    fixture.clock->advance(86400);
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), false);
    EXPECT_EQ(tracker->timeline().cacheAlgorithmVersion(), 306);
}

TEST(DayTimelines, AnUnchangedDayIsTakenFromTheCacheWithoutWriting)
{
    DayFixture fixture;
    {
        // The inner scope ends this tracker before the second one opens the same file, so the
        // second has only the database to go by.
        const auto first = fixture.makeTracker();
        fixture.storeMorning(*first->database());
        first->reloadUsage(true, true); // builds and caches the day
        ASSERT_EQ(first->timelineBlocks().size(), 2);
    }
    const QString key = dayKey(fixture.dayStart);
    const double writtenAt = cacheUpdatedAt(fixture.databasePath, key);
    ASSERT_GT(writtenAt, 0);

    // Time must pass here, or a rewrite could carry the same timestamp and the equality below
    // would prove nothing.
    fixture.clock->advance(600);
    const auto second = fixture.makeTracker(); // its first reload is not forced
    ASSERT_EQ(second->timelineBlocks().size(), 2);
    EXPECT_EQ(second->timelineBlocks()[1].primaryBundleIdentifier, QStringLiteral("org.mail"));
    EXPECT_EQ(cacheUpdatedAt(fixture.databasePath, key), writtenAt);

    // New sessions change the fingerprint: the day is condensed and written again.
    second->database()->insertSession(session("org.editor", "Editor", fixture.dayStart + 4 * 3600, 1800));
    // Two minutes take the unforced reload past the one-minute throttle. The session added at
    // 08:00 then makes the third block.
    fixture.clock->advance(120);
    second->reloadUsage(false, false);
    EXPECT_EQ(second->timelineBlocks().size(), 3);
    EXPECT_GT(cacheUpdatedAt(fixture.databasePath, key), writtenAt);
}

TEST(DayTimelines, AnUnforcedRefreshKeepsEarlierBlocksAndRebuildsTheTail)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    fixture.storeMorning(*tracker->database());
    tracker->database()->insertSession(session("org.editor", "Editor", fixture.dayStart + 3 * 3600, 3600));
    tracker->reloadUsage(true, true);
    ASSERT_EQ(tracker->timelineBlocks().size(), 3);
    // The ids tell a kept block from one rebuilt with the same content.
    const QUuid firstId = tracker->timelineBlocks()[0].id;
    const QUuid secondId = tracker->timelineBlocks()[1].id;
    const QUuid lastId = tracker->timelineBlocks()[2].id;

    // This session starts at 08:00, just where the last block ends, so only the tail of the day is
    // affected.
    tracker->database()->insertSession(session("org.mail", "Mail", fixture.dayStart + 4 * 3600, 1200));
    fixture.clock->advance(120);
    tracker->reloadUsage(false, false);
    ASSERT_EQ(tracker->timelineBlocks().size(), 4);
    EXPECT_EQ(tracker->timelineBlocks()[0].id, firstId);
    EXPECT_EQ(tracker->timelineBlocks()[1].id, secondId);
    EXPECT_NE(tracker->timelineBlocks()[2].id, lastId); // the last old block is rebuilt
}

TEST(DayTimelines, TheSelectedDayShowsOpenAndClippedSessionsButNoSystemScreens)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    // Runs from 03:30 to 04:30 across the day's start; only the half hour from 04:00 on may show.
    tracker->database()->insertSession(session("org.editor", "Editor", fixture.dayStart - 1800, 3600));
    tracker->database()->insertSession(session("com.apple.loginwindow", "loginwindow", fixture.dayStart + 3600, 600));
    tracker->reloadUsage(false, false);
    // Open since 11:45 and not in the database. It is listed as ending at the tracker's current
    // time.
    tracker->beginActiveSession(
        {QStringLiteral("Mail"), QStringLiteral("org.mail"), std::nullopt, fixture.clock->now() - 900});
    const QList<AppUsageSession> sessions = tracker->sessions().sessionsForSelectedDay(tracker->now());
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_EQ(sessions[0].start, fixture.dayStart);
    EXPECT_EQ(sessions[0].end, fixture.dayStart + 1800);
    EXPECT_EQ(sessions[1].end, fixture.clock->now());
}

TEST(DayTimelines, AgentDayTimelineLeavesAnEmptyDayInTheCache)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    // Twelve hours before the start is 16:00 on June 10, well inside the previous day.
    const Date yesterday = fixture.dayStart - 43200;
    const auto [key, blocks] = tracker->timeline().cachedTimelineBlocks(yesterday, tracker->now());
    EXPECT_EQ(key, QStringLiteral("2024-06-10"));
    EXPECT_TRUE(blocks.isEmpty());
    const std::optional<TimelineCacheFingerprint> stored =
        tracker->database()->fetchCacheMetadata(key, tracker->timeline().cacheAlgorithmVersion());
    // The stored fingerprint with zero sessions tells a day that was worked out and found empty
    // from one never cached.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->rawSessionCount, 0);
}

TEST(DayTimelines, LeavesOutTargetsOfAMinuteOrLess)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    // 61 seconds is kept and 60 is not, so the limit itself is left out.
    tracker->database()->insertSession(session("org.editor", "Editor", fixture.dayStart + 100, 61));
    tracker->database()->insertSession(session("org.mail", "Mail", fixture.dayStart + 1000, 60));
    tracker->database()->insertSession(session("org.chromium.Chromium", "Chromium", fixture.dayStart + 2000, 600,
                                               QStringLiteral("https://news.example")));
    tracker->reloadUsage(true, true);
    ASSERT_EQ(tracker->usageSummaryTotals().size(), 2);
    // A session with a URL is counted under its host, not its browser. The longest comes first:
    // 600 seconds, then 61, and the total of 661 leaves out the dropped minute too.
    EXPECT_EQ(tracker->usageSummaryTotals()[0].id, QStringLiteral("web:news.example"));
    EXPECT_EQ(tracker->usageSummaryTotals()[1].id, QStringLiteral("org.editor"));
    EXPECT_DOUBLE_EQ(tracker->usageSummaryTotalDuration(), 661);
}

TEST(DayTimelines, WithoutTheListNothingIsDeletedAndTheListSaysWhy)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    // An empty result means that the deletion was refused; the reason goes to the error message.
    EXPECT_FALSE(tracker->deleteNSFWHistory().has_value());
    // The list's own words, which its tests check; the banner shows them unchanged.
    fixture.adultSites->loadIfNeeded();
    ASSERT_TRUE(fixture.adultSites->loadFailureMessage().has_value());
    EXPECT_EQ(tracker->errorMessage(), fixture.adultSites->loadFailureMessage());
}

TEST(DayTimelines, WhileAHardLockHoldsNothingIsDeleted)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    ASSERT_TRUE(tracker->rules().createAppGroup(
        QStringLiteral("Games"), {{QStringLiteral("Solitaire"), QStringLiteral("org.solitaire")}}, {}, {}, false));
    ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().first().id, 3600, true, 0, 0));
    // Confirms that the one-hour session block really set the lock, so the refusal below can be
    // put down to it.
    ASSERT_TRUE(tracker->hardLockActiveUntil(tracker->now()).has_value());
    EXPECT_FALSE(tracker->deleteNSFWHistory().has_value());
    ASSERT_TRUE(tracker->errorMessage().has_value());
    // The end time in the middle is not compared, only the words around it. This fixture's site
    // list does not load either, yet the lock's message is the one shown.
    EXPECT_TRUE(tracker->errorMessage()->startsWith(QStringLiteral("Hard lock active until ")));
    EXPECT_TRUE(
        tracker->errorMessage()->endsWith(QStringLiteral(". Removing targets and settings changes are disabled.")));
}

TEST(DayTimelines, ANewLabelClearsTheCacheAndIsStored)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    fixture.storeMorning(*tracker->database());
    tracker->reloadUsage(true, true);
    const QString key = dayKey(fixture.dayStart);
    ASSERT_GT(cacheUpdatedAt(fixture.databasePath, key), 0);
    // Spaces around the label are trimmed before it is kept and stored.
    tracker->setNSFWUsageLabel(QStringLiteral("  Private  "));
    EXPECT_EQ(tracker->nsfwUsageLabel(), QStringLiteral("Private"));
    EXPECT_EQ(fixture.store->string(QStringLiteral("vesper.nsfw-usage-label.v1")), QStringLiteral("Private"));
    // The forced refresh that follows writes the day again; the old rows went with the clear.
    EXPECT_EQ(tracker->timelineBlocks().size(), 2);
    const int writes = fixture.store->writeCount(QStringLiteral("vesper.nsfw-usage-label.v1"));
    // The same label again must not reach the store, hence the comparison of write counts.
    tracker->setNSFWUsageLabel(QStringLiteral("Private"));
    EXPECT_EQ(fixture.store->writeCount(QStringLiteral("vesper.nsfw-usage-label.v1")), writes);
}

TEST(DayTimelines, CountTheOpenSessionAndExportTheWholeStore)
{
    DayFixture fixture;
    const auto tracker = fixture.makeTracker();
    fixture.storeMorning(*tracker->database());
    tracker->beginActiveSession(
        {QStringLiteral("=Calc"), QStringLiteral("org.calc"), std::nullopt, fixture.clock->now() - 1200});
    const QList<UsageStatsReport> reports = tracker->timeline().usageStatsReports(10, tracker->now());
    ASSERT_EQ(reports.size(), 3);
    EXPECT_EQ(reports[0].key, QStringLiteral("today"));
    // Two stored hours plus the 20 minutes of the session still open, 8400 seconds in all.
    EXPECT_DOUBLE_EQ(reports[0].totalDuration, 2 * 3600 + 1200);

    const HistoryExport exported = tracker->timeline().timelineHistoryCSV(tracker->now());
    EXPECT_EQ(exported.dayCount, 1);
    // The open session is exported as a block of its own beside the two stored ones.
    EXPECT_EQ(exported.blockCount, 3);
    EXPECT_TRUE(exported.text.startsWith(QStringLiteral("day,block_start,block_end,primary_name,primary_identifier,"
                                                        "primary_minutes,secondary_name,secondary_identifier,"
                                                        "secondary_minutes\n")));
    // The apostrophe keeps a spreadsheet from reading a name that begins with an equals sign as a
    // formula. After the 20 minutes come three empty fields, as the block has no secondary
    // application.
    EXPECT_TRUE(exported.text.contains(QStringLiteral(",'=Calc,org.calc,20,,,\n")));
}
