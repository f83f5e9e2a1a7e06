/*
 * Checks how TimelineFeed turns a day's sessions into timeline blocks, a usage summary and a
 * stored cache, using a real session recorder and usage database and a clock that the tests move
 * by hand. A typical case lists sessions, moves the clock, refreshes the feed, and then compares
 * the blocks, the published fields and the cache. The order matters: a refresh reads the sessions
 * and the time as they stand at the call, and the recorded fields are emptied with take() before
 * the step under test so that what remains came from that step. Block ids are new with each build,
 * so comparing them tells a kept block from a rebuilt one.
 */
#include "tracker/CollaboratorHarness.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "tracker/TimelineFeed.h"
#include "tracking/DayTimeline.h"

#include <QCoreApplication>
#include <QSet>

#include <functional>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test::collaborators;
using tracker::TimelineFeed;

namespace {

// A moment on 11 June 2024 in UTC; at(7, 1, 1) is 07:01:01.
Date at(int hour, int minute = 0, int second = 0)
{
    return utc(2024, 6, 11, hour, minute, second);
}

// The bundle identifier follows from the name, "Editor" giving "org.editor", so two sessions
// listed under one name agree in both fields.
AppUsageSession appUse(const char* name, Date start, Date end)
{
    const QString appName = QString::fromUtf8(name);
    return usageSession(appName, QStringLiteral("org.") + appName.toLower(), start, end);
}

QStringList titles(const QList<TimelineDisplayBlock>& blocks)
{
    QStringList names;
    for (const TimelineDisplayBlock& block : blocks)
        names.append(block.primaryAppName);
    return names;
}

// A set, because the question asked of it is whether two timelines share a block, wherever it
// stands in either.
QSet<QUuid> ids(const QList<TimelineDisplayBlock>& blocks)
{
    QSet<QUuid> result;
    for (const TimelineDisplayBlock& block : blocks)
        result.insert(block.id);
    return result;
}

/// A timeline feed over a session recorder with a usage database, an empty adult-site list and, unless told
/// otherwise, an in-memory store. The day's sessions are listed straight into the recorder.
struct FeedParts
{
    // The store member exists even when withStore is false and the feed gets a null pointer. A
    // test can then check that nothing reached it.
    explicit FeedParts(bool withStore = true)
        : feed(recorder.sessions, recorder.base.day, recorder.base.clock, adultSites, withStore ? &store : nullptr,
               recorder.base.errors, recorder.base.fields.publisher())
    {
    }

    void list(const AppUsageSession& session)
    {
        recorder.sessions.appendStoredSession(session);
        // Drops whatever the recorder published for the new session, so a later take() shows the
        // feed's own fields.
        recorder.base.fields.take();
    }
    Date now() const { return recorder.base.clock.now(); }
    void advance(double seconds) { recorder.base.clock.advance(seconds); }
    // Precondition: the recorder has its database, since the pointer is dereferenced as it comes.
    UsageDatabase& database() { return *recorder.sessions.database(); }
    QString dayKey() const { return recorder.base.day.selectedDayKey(); }
    /// What a cache entry of the selected day must carry to be used now.
    TimelineCacheFingerprint currentFingerprint() const
    {
        // Worked out from the sessions at the moment of the call. A fingerprint taken before
        // another session is listed no longer matches one taken after it.
        return timelineCacheFingerprint(recorder.sessions.sessionsForSelectedDay(now()));
    }
    RecordedFields& fields() { return recorder.base.fields; }

    // Declared ahead of the feed because members are built in declaration order and the feed's
    // initialiser takes its collaborators from the three above it. They are destroyed in reverse,
    // so the feed goes first.
    RecorderParts recorder;
    AdultSiteBlocklist adultSites{std::nullopt};
    platform::doubles::InMemoryKeyValueStore store;
    TimelineFeed feed;
};

/// The blocks without their ids, which every build makes new.
QList<TimelineDisplayBlock> withoutIds(QList<TimelineDisplayBlock> blocks)
{
    // The list came by value, so the caller's blocks keep their ids. With null ids on both sides,
    // == compares everything else.
    for (TimelineDisplayBlock& block : blocks)
        block.id = QUuid();
    return blocks;
}

/// The selected day's cached rows, if any, without their ids.
std::optional<QList<CachedTimelineBlock>> cachedRows(FeedParts& parts)
{
    // The load asks for the very fingerprint the cache carries, so the rows come back whether or
    // not they still fit the day's sessions. No entry under the current cache version gives
    // nullopt.
    const std::optional<TimelineCacheFingerprint> fingerprint =
        parts.database().fetchCacheMetadata(parts.dayKey(), parts.feed.cacheAlgorithmVersion());
    if (!fingerprint)
        return std::nullopt;
    std::optional<QList<CachedTimelineBlock>> rows =
        parts.database().loadCachedTimeline(parts.dayKey(), parts.feed.cacheAlgorithmVersion(), *fingerprint);
    if (rows) {
        for (CachedTimelineBlock& row : *rows)
            row.id = QUuid();
    }
    return rows;
}

/// Switching between two applications every `seconds` from `from`, `count` sessions.
void listSwitching(FeedParts& parts, Date from, int count, double seconds)
{
    for (int index = 0; index < count; ++index) {
        // With 7 seconds, sessions run 0 to 6.5, 7 to 13.5 and so on, leaving half a second
        // between neighbours. 200 of them from 06:00 fill 1400 seconds, which is where a following
        // call can go on without overlap.
        const Date start = from + index * seconds;
        parts.list(appUse(index % 2 == 0 ? "Editor" : "Mail", start, start + seconds - 0.5));
    }
}

// Runs the event loop until the feed no longer reports a condensation. WaitForMoreEvents sleeps
// between events instead of spinning, and the loop is needed because other events may arrive
// first. It returns at once when nothing is running and has no time limit.
void waitForCondensation(FeedParts& parts)
{
    while (parts.feed.isCondensing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// Two feeds go through the same steps, each with its own recorder, database and clock. The direct
// one condenses inside refreshTimeline and serves as the expected result; the other hands unforced
// work to the worker. Once the worker is done, both must show the same blocks and hold the same
// cache.
TEST(TimelineFeed, ACondensationOnTheWorkerShowsAndCachesWhatOneAtOnceWould)
{
    struct Step
    {
        // Runs before the clock moves. It may be empty, as in {{}, 600}, where time passing is the
        // whole step.
        std::function<void(FeedParts&)> change;
        // Seconds. The default is exactly the interval, the shortest wait after which an unforced
        // refresh is carried out.
        double advance = TimelineFeed::kRefreshInterval;
        bool force = false;
        /// Refreshed again before the worker is done.
        bool overlapping = false;
    };
    // Captures by value, because the returned function runs long after this call's parameters are
    // gone.
    const auto switching = [](int hour, int count) {
        return [=](FeedParts& parts) { listSwitching(parts, at(hour), count, 7); };
    };
    // Starts a session and leaves it open, so the later steps that merely move the clock extend
    // it. The 700 seconds used below are where 100 switches of 7 seconds end.
    const auto open = [](const char* name, Date start) {
        return [=](FeedParts& parts) {
            const QString appName = QString::fromUtf8(name);
            parts.recorder.sessions.beginActiveSession(
                {appName, QStringLiteral("org.") + appName.toLower(), std::nullopt, start});
        };
    };
    struct Case
    {
        const char* name;
        QList<Step> steps;
    };
    // Each case opens with a forced refresh that fills the timeline, so the unforced steps after
    // it have earlier blocks to build on. The offsets continue the previous listing: 150 sessions
    // of 7 seconds end at 1050.
    const Case cases[] = {
        {"sessions appended",
         {{switching(6, 200), 0, true},
          {[](FeedParts& parts) { listSwitching(parts, at(6) + 1400, 300, 7); }},
          {[](FeedParts& parts) { parts.list(appUse("Terminal", at(7), at(7, 30))); }}}},
        {"a session extended", {{switching(8, 100), 0, true}, {open("Terminal", at(8) + 700)}, {{}, 600}, {{}, 3600}}},
        {"a day rollover",
         {{switching(9, 150), 0, true},
          {[](FeedParts& parts) { listSwitching(parts, at(9) + 1050, 40, 7); }},
          {[](FeedParts& parts) {
               // The clock moves first because selectDayOf is given its time, and the sessions
               // come last so that they fall in the day just selected. The step's own advance is 0
               // since the day has already passed here. Its 80 sessions fill 560 seconds, where
               // the next step goes on.
               parts.advance(24 * 3600);
               parts.recorder.base.day.selectDayOf(parts.now());
               listSwitching(parts, at(9) + 24 * 3600, 80, 7);
           },
           0, true},
          {[](FeedParts& parts) { listSwitching(parts, at(9) + 24 * 3600 + 560, 20, 7); }}}},
        {"a merge across the boundary of the reused part",
         {{[](FeedParts& parts) {
               // Half an hour lies between these sessions, so they start out as three separate
               // blocks.
               parts.list(appUse("Editor", at(6), at(7)));
               parts.list(appUse("Mail", at(7, 30), at(8, 30)));
               parts.list(appUse("Terminal", at(9), at(10)));
           },
           0, true},
          // Within a second of the kept Mail: merged with it before the anchor; then more of the last block.
          {[](FeedParts& parts) {
              parts.list(appUse("Mail", at(8, 30) + 0.5, at(8, 50)));
              // Begins half a second after Terminal ends at 10:00 and runs on for 840 seconds.
              listSwitching(parts, at(10) + 0.5, 120, 7);
          }}}},
        {"refreshed while the worker runs",
         {{switching(6, 100), 0, true},
          {switching(7, 200), TimelineFeed::kRefreshInterval, false, true},
          // Asked for while the worker runs: made once its result is in.
          {switching(8, 200)},
          {switching(9, 50), TimelineFeed::kRefreshInterval, false, true},
          // Forced while the worker runs: the running one's result is dropped.
          {switching(10, 100), 1, true},
          {switching(11, 50)}}},
    };
    for (const Case& testCase : cases) {
        FeedParts direct;
        FeedParts background;
        background.feed.condenseInBackground();
        // Guards against a case that would pass without the worker ever having been used.
        bool condensedOnTheWorker = false;
        for (qsizetype index = 0; index < testCase.steps.size(); ++index) {
            const Step& step = testCase.steps[index];
            for (FeedParts* parts : {&direct, &background}) {
                if (step.change)
                    step.change(*parts);
                parts->advance(step.advance);
                // Empties what the change published, so the check below sees the refresh alone.
                parts->fields().take();
                parts->feed.refreshTimeline(parts->now(), step.force);
            }
            if (!step.force && background.feed.isCondensing()) {
                condensedOnTheWorker = true;
                // The refresh did not wait for the condensation; a forced one is shown at once.
                EXPECT_FALSE(background.fields().take().contains(Field::TimelineBlocks))
                    << testCase.name << " step " << index;
            }
            // The event loop is left unrun, so the next step's refresh finds the worker still
            // busy. Nothing is compared here; the direct feed has taken this step too, and the
            // next comparison covers both.
            if (step.overlapping)
                continue;
            waitForCondensation(background);
            EXPECT_EQ(withoutIds(background.feed.timelineBlocks()), withoutIds(direct.feed.timelineBlocks()))
                << testCase.name << " step " << index;
            EXPECT_EQ(background.feed.granularTimelineBlocks().size(), direct.feed.granularTimelineBlocks().size())
                << testCase.name << " step " << index;
            EXPECT_EQ(cachedRows(background), cachedRows(direct)) << testCase.name << " step " << index;
            // 304 is the cache version at the start hour in force, 300 + 4.
            EXPECT_EQ(background.database().fetchCacheMetadata(background.dayKey(), 304),
                      direct.database().fetchCacheMetadata(direct.dayKey(), 304))
                << testCase.name << " step " << index;
        }
        EXPECT_TRUE(condensedOnTheWorker) << testCase.name;
        // Two empty timelines would also have compared equal.
        EXPECT_FALSE(direct.feed.timelineBlocks().isEmpty()) << testCase.name;
        EXPECT_EQ(background.recorder.base.errors.message(), std::nullopt) << testCase.name;
    }
}

// Follows one timeline through a full build, an incremental refresh and a second full build.
// Equality of blocks includes their ids, so it shows that a block was kept and not merely built
// alike.
TEST(TimelineFeed, ARefreshCondensesOnlyTheTailAndAForcedOneRebuildsEverything)
{
    FeedParts parts;
    parts.list(appUse("Editor", at(6), at(7)));
    parts.list(appUse("Mail", at(7, 30), at(8, 30)));
    parts.list(appUse("Terminal", at(9), at(10)));
    parts.feed.refreshTimeline(parts.now(), true);
    const QList<TimelineDisplayBlock> first = parts.feed.timelineBlocks();
    const QList<TimelineDisplayBlock> firstGranular = parts.feed.granularTimelineBlocks();
    ASSERT_EQ(titles(first), (QStringList{"Editor", "Mail", "Terminal"}));
    ASSERT_EQ(titles(firstGranular), (QStringList{"Editor", "Mail", "Terminal"}));
    EXPECT_EQ(parts.fields().take(), (QList<Field>{Field::TimelineBlocks, Field::GranularTimelineBlocks}));

    // A session before everything shown, and one after: the earlier blocks are kept as they were, so only the
    // later one appears; the last block is condensed again with what follows it.
    parts.list(appUse("Notes", at(5), at(5, 30)));
    parts.list(appUse("Chat", at(10, 30), at(11)));
    parts.advance(TimelineFeed::kRefreshInterval);
    parts.feed.refreshTimeline(parts.now(), false);
    const QList<TimelineDisplayBlock> incremental = parts.feed.timelineBlocks();
    ASSERT_EQ(titles(incremental), (QStringList{"Editor", "Mail", "Terminal", "Chat"}));
    EXPECT_EQ(incremental[0], first[0]);
    EXPECT_EQ(incremental[1], first[1]);
    // Terminal was the last block, so it is condensed again and gets a new id although its title
    // stays the same.
    EXPECT_NE(incremental[2].id, first[2].id);
    EXPECT_EQ(titles(parts.feed.granularTimelineBlocks()), (QStringList{"Editor", "Mail", "Terminal", "Chat"}));
    EXPECT_EQ(parts.feed.granularTimelineBlocks()[1], firstGranular[1]);

    // No time has passed since the last refresh, so force is what gets this one past the interval.
    // Notes, left out before, now appears in front.
    parts.feed.refreshTimeline(parts.now(), true);
    const QList<TimelineDisplayBlock> rebuilt = parts.feed.timelineBlocks();
    EXPECT_EQ(titles(rebuilt), (QStringList{"Notes", "Editor", "Mail", "Terminal", "Chat"}));
    EXPECT_FALSE(ids(rebuilt).intersects(ids(incremental)));
    EXPECT_EQ(titles(parts.feed.granularTimelineBlocks()),
              (QStringList{"Notes", "Editor", "Mail", "Terminal", "Chat"}));
}

TEST(TimelineFeed, RefreshesAtMostOncePerIntervalUnlessForced)
{
    struct Case
    {
        const char* name;
        // Seconds between the two refreshes.
        double after;
        bool force;
        bool refreshed;
    };
    const Case cases[] = {
        {"a second short of the interval", TimelineFeed::kRefreshInterval - 1, false, false},
        {"the full interval", TimelineFeed::kRefreshInterval, false, true},
        {"forced within the interval", 1, true, true},
    };
    for (const Case& testCase : cases) {
        FeedParts parts;
        parts.list(appUse("Editor", at(6), at(7)));
        // The first refresh needs no force: with none before it, there is no interval to wait out.
        parts.feed.refreshTimeline(parts.now(), false);
        ASSERT_TRUE(parts.feed.refreshUsageSummary(parts.now(), false)) << testCase.name;
        parts.fields().take();

        parts.list(appUse("Mail", at(7, 30), at(8, 30)));
        parts.advance(testCase.after);
        parts.feed.refreshTimeline(parts.now(), testCase.force);
        EXPECT_EQ(parts.feed.refreshUsageSummary(parts.now(), testCase.force), testCase.refreshed) << testCase.name;

        const QStringList expected = testCase.refreshed ? QStringList{"Editor", "Mail"} : QStringList{"Editor"};
        EXPECT_EQ(titles(parts.feed.timelineBlocks()), expected) << testCase.name;
        EXPECT_EQ(titles(parts.feed.granularTimelineBlocks()), expected) << testCase.name;
        // One hour of Editor, and a second hour for Mail once the summary has been refreshed.
        EXPECT_EQ(parts.feed.usageSummaryTotalDuration(), testCase.refreshed ? 7200 : 3600) << testCase.name;
        // A refresh that is held back publishes nothing.
        EXPECT_EQ(parts.fields().take().isEmpty(), !testCase.refreshed) << testCase.name;
    }
}

TEST(TimelineFeed, UsesTheDaysCacheOnlyForAnEmptyTimelineWithAMatchingFingerprint)
{
    struct Case
    {
        const char* name;
        bool sessionAddedSince;
        // Added to 300 to give the version the planted rows are saved under. The feed looks under
        // 304, so rows saved with hour 6, under 306, are not found.
        int cachedUnderStartHour;
        bool alreadyShown;
        bool force;
        bool usesCache;
    };
    const Case cases[] = {
        {"nothing shown yet, same sessions", false, 4, false, false, true},
        {"nothing shown yet, a session added since", true, 4, false, false, false},
        {"nothing shown yet, cached under another start hour", false, 6, false, false, false},
        {"forced", false, 4, false, true, false},
        {"a timeline already shown", false, 4, true, false, false},
    };
    for (const Case& testCase : cases) {
        FeedParts parts;
        parts.list(appUse("Editor", at(6), at(7)));
        parts.list(appUse("Mail", at(7, 30), at(8, 30)));
        if (testCase.alreadyShown) {
            parts.feed.refreshTimeline(parts.now(), true);
            // Lets the full interval pass, so that the refresh below really runs and passes the
            // cache over because a timeline is shown, not because it came too early.
            parts.advance(TimelineFeed::kRefreshInterval);
        }
        // No listed session carries this title, so finding it in the timeline proves that the
        // block came from the cache.
        CachedTimelineBlock cached;
        cached.start = at(6);
        cached.end = at(8, 30);
        cached.primaryTitle = QStringLiteral("From the cache");
        cached.primaryIdentifier = QStringLiteral("org.cache");
        cached.primaryDuration = 7200;
        parts.database().saveCachedTimeline(parts.dayKey(), 300 + testCase.cachedUnderStartHour,
                                            parts.currentFingerprint(), {cached}, parts.now());
        // Listed after the rows were saved, which makes their fingerprint out of date.
        if (testCase.sessionAddedSince)
            parts.list(appUse("Terminal", at(9), at(10)));

        parts.feed.refreshTimeline(parts.now(), testCase.force);
        EXPECT_EQ(titles(parts.feed.timelineBlocks()).contains(QStringLiteral("From the cache")), testCase.usesCache)
            << testCase.name;
        // The granular timeline is never cached.
        EXPECT_EQ(titles(parts.feed.granularTimelineBlocks()).first(), QStringLiteral("Editor")) << testCase.name;
        if (!testCase.usesCache) {
            // What was built is the day's cache now, under the fingerprint of what it was built from.
            EXPECT_EQ(parts.database().fetchCacheMetadata(parts.dayKey(), parts.feed.cacheAlgorithmVersion()),
                      parts.currentFingerprint())
                << testCase.name;
        }
        // A cache that does not fit is passed over without an error message.
        EXPECT_EQ(parts.recorder.base.errors.message(), std::nullopt) << testCase.name;
    }
}

// Hours 0, 4 and 8 give 300, 304 and 308. Rows cached under one start hour are therefore not taken
// for those of a day cut at another.
TEST(TimelineFeed, CachesUnderAVersionThatFollowsTheStartHour)
{
    for (const qint64 hour : {0, 4, 8}) {
        FeedParts parts;
        parts.recorder.base.day.replaceSettings({.startHour = hour});
        EXPECT_EQ(parts.feed.cacheAlgorithmVersion(), 300 + hour) << hour;
    }
}

// The limit is strict. Editor's 600 seconds and Mail's 61 stay, while Chat's exact 60 and Clock's
// 59 go, so the rows add up to 661 and the part left out to 119.
TEST(TimelineFeed, TheSummaryLeavesOutRowsOfAMinuteOrLess)
{
    FeedParts parts;
    parts.list(appUse("Editor", at(6), at(6, 10)));
    parts.list(appUse("Mail", at(7), at(7, 1, 1)));
    parts.list(appUse("Chat", at(8), at(8, 1)));
    parts.list(appUse("Clock", at(9), at(9, 0, 59)));
    ASSERT_TRUE(parts.feed.refreshUsageSummary(parts.now(), true));

    const QList<AppUsageTotal>& rows = parts.feed.usageSummaryTotals();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].appName, QStringLiteral("Editor"));
    EXPECT_EQ(rows[0].duration, 600);
    EXPECT_EQ(rows[1].appName, QStringLiteral("Mail"));
    EXPECT_EQ(rows[1].duration, 61);
    // The total is that of the rows shown.
    EXPECT_EQ(parts.feed.usageSummaryTotalDuration(), 661);
    // The rows left out are counted apart: the day had them.
    EXPECT_EQ(parts.feed.usageSummaryLeftOutDuration(), 119);
    EXPECT_EQ(parts.fields().take(), (QList<Field>{Field::UsageSummaryTotals, Field::UsageSummaryTotalDuration,
                                                   Field::UsageSummaryLeftOutDuration}));
}

// The fingerprint is made from the sessions alone, so a new label would leave an old cache looking
// valid. That is why a change has to drop the cached timelines, while a request that normalises to
// the label in force must leave them, the store and the published fields untouched.
TEST(TimelineFeed, StoresANewNSFWLabelAndDropsTheCachedTimelinesThatShowTheOldOne)
{
    struct Case
    {
        const char* name;
        QString requested;
        bool changes;
        QString label;
    };
    const Case cases[] = {
        {"a new label, trimmed", QStringLiteral("  Private \n"), true, QStringLiteral("Private")},
        {"a blank label is the default", QStringLiteral(" \t "), false, QStringLiteral("nsfw")},
        {"the default spelled out", QStringLiteral("nsfw"), false, QStringLiteral("nsfw")},
        {"a long label, cut", QString(45, u'x'), true, QString(40, u'x')},
    };
    for (const Case& testCase : cases) {
        FeedParts parts;
        parts.list(appUse("Editor", at(6), at(7)));
        parts.feed.refreshTimeline(parts.now(), true);
        // The later check for a dropped cache means something only if there was one to drop.
        ASSERT_TRUE(parts.database().fetchCacheMetadata(parts.dayKey(), parts.feed.cacheAlgorithmVersion()))
            << testCase.name;
        parts.fields().take();

        EXPECT_EQ(parts.feed.setNSFWUsageLabel(testCase.requested), testCase.changes) << testCase.name;
        EXPECT_EQ(parts.feed.nsfwUsageLabel(), testCase.label) << testCase.name;
        EXPECT_EQ(parts.store.writeCount(TimelineFeed::kNSFWUsageLabelKey), testCase.changes ? 1 : 0) << testCase.name;
        EXPECT_EQ(parts.database().fetchCacheMetadata(parts.dayKey(), parts.feed.cacheAlgorithmVersion()).has_value(),
                  !testCase.changes)
            << testCase.name;
        EXPECT_EQ(parts.fields().take(), testCase.changes ? QList<Field>{Field::NsfwUsageLabel} : QList<Field>{})
            << testCase.name;

        // What was stored is what the next start reads.
        FeedParts next;
        // Where the label did not change, nothing was stored, so a blank goes in here and the
        // default must come out.
        next.store.setString(TimelineFeed::kNSFWUsageLabelKey,
                             parts.store.string(TimelineFeed::kNSFWUsageLabelKey).value_or(QString()));
        next.feed.loadNSFWUsageLabel();
        EXPECT_EQ(next.feed.nsfwUsageLabel(), testCase.label) << testCase.name;
    }
}

TEST(TimelineFeed, LoadsTheNSFWLabelNormalisedAndKeepsItInMemoryWithoutAStore)
{
    FeedParts stored;
    stored.store.setString(TimelineFeed::kNSFWUsageLabelKey, QStringLiteral("  After dark  "));
    stored.feed.loadNSFWUsageLabel();
    EXPECT_EQ(stored.feed.nsfwUsageLabel(), QStringLiteral("After dark"));
    EXPECT_EQ(stored.fields().take(), QList<Field>{Field::NsfwUsageLabel});

    FeedParts nothingStored;
    nothingStored.feed.loadNSFWUsageLabel();
    EXPECT_EQ(nothingStored.feed.nsfwUsageLabel(), QStringLiteral("nsfw"));
    // The label is still the default it started with, so loading has no change to publish.
    EXPECT_TRUE(nothingStored.fields().take().isEmpty());

    // This feed has no store to write to. The label must still change for the running session, and
    // the unused store beside it must stay empty.
    FeedParts memoryOnly(false);
    EXPECT_TRUE(memoryOnly.feed.setNSFWUsageLabel(QStringLiteral("Hidden")));
    EXPECT_EQ(memoryOnly.feed.nsfwUsageLabel(), QStringLiteral("Hidden"));
    EXPECT_FALSE(memoryOnly.store.contains(TimelineFeed::kNSFWUsageLabelKey));
}

// The rule is to trim first, then keep at most forty characters, and to use the default if nothing
// is left. QString counts UTF-16 units, so cutting at unit 40 could split an emoji: 39 letters and
// the thumb are forty characters but 43 units.
TEST(TimelineFeed, NormalisesTheNSFWLabelByCharactersAsTheUserSeesThem)
{
    // Filler that makes whatever follows it the fortieth character, right at the cut.
    const QString a39(39, u'a');
    const QString thumbsUpDark = QStringLiteral("\U0001F44D\U0001F3FD"); // one character: a thumb and a skin tone
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // joined into one
    // Two code points shown as one flag. Repeated without separators they must be paired from the
    // start, so forty flags are 160 UTF-16 units.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString eAcute = QStringLiteral("e\u0301"); // a letter and its combining accent
    struct Case
    {
        const char* name;
        QString label;
        QString expected;
    };
    // The order of trimming and cutting shows in "cut after trimming": cutting first would spend
    // three of the forty characters on blanks and leave 37 letters.
    const Case cases[] = {
        {"empty", QString(), QStringLiteral("nsfw")},
        {"white space only", QStringLiteral(" \t\n "), QStringLiteral("nsfw")},
        {"trimmed at both ends", QStringLiteral("  Late night  "), QStringLiteral("Late night")},
        {"inner white space kept", QStringLiteral("a  b"), QStringLiteral("a  b")},
        {"forty characters", QString(40, u'a'), QString(40, u'a')},
        {"forty-one characters", QString(41, u'a'), QString(40, u'a')},
        {"cut after trimming", QStringLiteral("   ") + QString(41, u'b'), QString(40, u'b')},
        {"an emoji with a skin tone as the fortieth", a39 + thumbsUpDark + QStringLiteral("z"), a39 + thumbsUpDark},
        {"an emoji after the fortieth", QString(40, u'a') + thumbsUpDark, QString(40, u'a')},
        {"a joined family as the fortieth", a39 + family + family, a39 + family},
        {"flags", flag.repeated(41), flag.repeated(40)},
        {"a combining accent as the fortieth", a39 + eAcute + QStringLiteral("x"), a39 + eAcute},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(tracker::normalizedNSFWUsageLabel(testCase.label), testCase.expected) << testCase.name;
}
