/*
 * Checks that a rule pass computed before the tracker starts can stand in for the one the tracker
 * would run itself. Stored rules go into the fixture's store and usage sessions into its database,
 * then a pass is made from both and handed to the tracker along with the decoded state. One test
 * compares a full snapshot of a tracker with and without such a pass. The other plants marked
 * values in the pass, changes something, and sees from the marks which parts the tracker took. The
 * store and the database have to be filled before a pass or a tracker is made.
 */
#include "tracker/StartRulePass.h"

#include "model/PersistedBlockingState.h"
#include "tracker/RuleBook.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"

#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace vesper;
using vesper::test::TrackerFixture;

namespace {

using Condition = RecurringBlock::Condition;

const QString kStateKey = tracker::RuleBook::kBlockingStateKey;
const QString kAppId = QStringLiteral("com.vesper.app");
const QString kSlack = QStringLiteral("com.slack");
const QString kZoom = QStringLiteral("us.zoom");
const QString kGames = QStringLiteral("org.games");
// The reference point for the stored times: rows, blocks and sessions are placed before or after
// it.
const Date kNoon = TrackerFixture::utc(2024, 6, 11, 12);

// Draws a new id on every call, so two groups built with the same arguments are not equal.
AppGroup group(const QString& name, const QString& bundleIdentifier)
{
    AppGroup value;
    value.id = QUuid::createUuid();
    value.name = name;
    // The application's own entry is dropped on restoring.
    value.appTargets = {{.appName = name, .bundleIdentifier = bundleIdentifier},
                        {.appName = QStringLiteral("Vesperan"), .bundleIdentifier = kAppId}};
    value.createdAt = kNoon - 86400;
    value.updatedAt = value.createdAt;
    return value;
}

// Strict and a day old, and tied to its group by id, so the group must be built first.
RecurringBlock rule(const AppGroup& group, Condition condition, bool enabled = true)
{
    return RecurringBlock{.id = QUuid::createUuid(),
                          .groupID = group.id,
                          .strictMode = true,
                          .condition = std::move(condition),
                          .isEnabled = enabled,
                          .createdAt = kNoon - 86400};
}

/// Groups under a reached usage limit, a limit a quarter used, an always rule (stored disabled), and a one-time
/// block; a row that ended and one that runs.
struct StoredRules
{
    StoredRules()
    {
        state.appGroups = {group(QStringLiteral("Chat"), kSlack), group(QStringLiteral("Calls"), kZoom),
                           group(QStringLiteral("Games"), kGames)};
        // Limits are in minutes. An hour of Slack against 30 reaches the first; half an hour of
        // Zoom against 120 is a quarter of the second.
        reached = rule(state.appGroups[0], Condition::usageLimit(30));
        quarter = rule(state.appGroups[1], Condition::usageLimit(120));
        state.recurringBlocks = {reached, quarter, rule(state.appGroups[2], Condition::always(), false)};
        // Runs from 11:59 to 12:10 on the Games group, whose own rule is stored disabled.
        state.sessionBlocks = {SessionBlock::make({.id = QUuid::createUuid(),
                                                   .groupID = state.appGroups[2].id,
                                                   .startedAt = kNoon - 60,
                                                   .blockedUntil = kNoon + 600})};
        // The first row ended one second before noon and has to vanish on restoring; the second
        // has five minutes left.
        state.blockedApps = {{.appName = QStringLiteral("Old"),
                              .bundleIdentifier = QStringLiteral("org.old"),
                              .blockedUntil = kNoon - 1},
                             {.appName = QStringLiteral("Games"),
                              .bundleIdentifier = kGames,
                              .blockedUntil = kNoon + 300,
                              .strength = BlockStrength::hard}};
    }

    PersistedBlockingState state;
    // Copies of two of the stored rules, kept so that the tests can look up progress and activity
    // by their ids.
    RecurringBlock reached;
    RecurringBlock quarter;
};

/// A start over the stored rules and an hour of Slack and half an hour of Zoom today.
struct Start
{
    // The body fills the store and the database, so both are ready before any pass or tracker
    // reads them. The setString call also counts as a write, equally for every Start.
    explicit Start(const StoredRules& stored) : rules(stored)
    {
        fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(rules.state)));
        UsageDatabase database(fixture.databasePath, *fixture.clock);
        // Slack from 08:00 to 09:00.
        database.insertSession(
            {QUuid::createUuid(), QStringLiteral("Slack"), kSlack, std::nullopt, kNoon - 4 * 3600, kNoon - 3 * 3600});
        // Zoom from 09:00 to 09:30.
        database.insertSession(
            {QUuid::createUuid(), QStringLiteral("Zoom"), kZoom, std::nullopt, kNoon - 3 * 3600, kNoon - 2.5 * 3600});
    }

    DecodedBlockingStateText decoded() const
    {
        QByteArray text = fixture.store->string(kStateKey)->toUtf8();
        // Decoded before the text is moved into the result on the next line. The revision ties the
        // text to the store's present content, so a later write can be noticed.
        PersistedBlockingState state = decodePersistedBlockingState(text, fixture.clock->now());
        return {std::move(text), std::move(state), fixture.store->revision()};
    }

    tracker::StartRulePass passAhead() const
    {
        // Usage is fetched through the callback, for the day that the pass asks for. It opens the
        // database for reading each time, so the pass sees what is stored at that moment.
        return tracker::makeStartRulePass(
            decoded(), fixture.clock->now(), kAppId, fixture.calendar, [this](const DateInterval& day) {
                return accumulateUsage(UsageDatabase::openForReading(fixture.databasePath)->fetchSessions(day), day);
            });
    }

    // Without a pass the tracker is left to restore and evaluate by itself. With one, decoded() is
    // run again here, so the state handed over is that of the store at the start, which may be
    // newer than what the pass was made from.
    std::unique_ptr<AppUsageTracker> makeTracker(std::optional<tracker::StartRulePass> ahead)
    {
        AppUsageTracker::Configuration configuration = fixture.configuration();
        // Must be the same id that passAhead uses, or the two restorings would disagree on which
        // target is the application's own.
        configuration.platform.appBundleIdentifier = kAppId;
        if (ahead) {
            configuration.decodedBlockingState = decoded();
            configuration.startRulePass = std::make_shared<const tracker::StartRulePass>(std::move(*ahead));
        }
        return std::make_unique<AppUsageTracker>(std::move(configuration));
    }

    TrackerFixture fixture;
    StoredRules rules;
};

// One shared instance, so that both starts hold the same random ids; otherwise no two snapshots
// could be equal. It is built on the first call, after the constants above have been set up.
const StoredRules& storedRules()
{
    static const StoredRules rules;
    return rules;
}

/// What the first frame shows of the rules, and what was written back.
struct Shown
{
    // Copies the values at once, so the snapshot stays as it was if the tracker moves on. The
    // member order below matches the order of initialisation.
    explicit Shown(const AppUsageTracker& tracker, const TrackerFixture& fixture)
        : groups(tracker.appGroups()), recurring(tracker.recurringBlocks()), sessions(tracker.sessionBlocks()),
          apps(tracker.blockedApps()), websites(tracker.blockedWebsites()), active(tracker.activeBlockEntries()),
          activeRecurring(tracker.activeRecurringBlockIDs()), progress(tracker.usageLimitProgressByRecurringBlockID()),
          evaluationDay(tracker.lastUsageLimitEvaluationDayStart()), stored(fixture.store->string(kStateKey)),
          writes(fixture.store->writeCount(kStateKey))
    {
    }
    QList<AppGroup> groups;
    QList<RecurringBlock> recurring;
    QList<SessionBlock> sessions;
    QList<BlockedApp> apps;
    QList<BlockedWebsite> websites;
    QList<ActiveBlockEntry> active;
    QSet<QUuid> activeRecurring;
    QHash<QUuid, double> progress;
    std::optional<Date> evaluationDay;
    // The raw stored text, so equality asks for the same encoding and not merely an equivalent
    // state.
    std::optional<QString> stored;
    int writes;
    // Compares member by member, so a field added to the snapshot is checked without further work.
    bool operator==(const Shown&) const = default;
};

} // namespace

TEST(StartRulePass, TheTrackerTakingThePassMadeAheadShowsAndWritesWhatItsOwnPassDoes)
{
    Start own(storedRules());
    const auto ownTracker = own.makeTracker(std::nullopt);
    const Shown byItself(*ownTracker, own.fixture);
    // The rules and the usage are as the test meant them: a limit reached, one a quarter used, the ended row gone.
    EXPECT_EQ(byItself.progress.value(own.rules.reached.id), 1.0);
    // 30 of 120 minutes gives 0.25. The reached limit above stands at 60 of 30 minutes and is
    // capped at 1.0.
    EXPECT_EQ(byItself.progress.value(own.rules.quarter.id), 0.25);
    EXPECT_TRUE(byItself.activeRecurring.contains(own.rules.reached.id));
    EXPECT_FALSE(byItself.apps.isEmpty());
    // An end exactly at noon counts as over too.
    EXPECT_TRUE(std::ranges::none_of(byItself.apps, [](const BlockedApp& row) { return row.blockedUntil <= kNoon; }));
    // Two targets were stored for the group; the application's own entry is gone.
    EXPECT_TRUE(byItself.groups.first().appTargets.size() == 1);

    // A fresh store and database, since the first tracker has already written to its own.
    Start ahead(storedRules());
    const tracker::StartRulePass pass = ahead.passAhead();
    // The stored usage limits need today's usage, so a pass without it would not test the
    // hand-over.
    ASSERT_TRUE(pass.usage.has_value());
    EXPECT_EQ(pass.restored.needsSave, true);
    const auto aheadTracker = ahead.makeTracker(pass);
    EXPECT_EQ(Shown(*aheadTracker, ahead.fixture), byItself);
}

TEST(StartRulePass, IsTakenOnlyOverTheSameInputTodaysUsageAndTheStoresRevisionInTheSameDay)
{
    // Marks on what was made ahead tell whether the tracker took it.
    // (On what the pass does not read: bedtime, which a restoring always switches off.)
    constexpr qint64 markedBedtimeStart = 123;
    // Differs from the 1.0 that the tracker computes by itself for the reached limit, so seeing
    // 0.5 proves that the value came from the pass.
    constexpr double markedProgress = 0.5;
    struct Case
    {
        const char* name;
        // Runs between making the pass and starting the tracker.
        std::function<void(Start&)> afterThePass;
        bool restoringTaken;
        bool passTaken;
    };
    // The restored state and the evaluated pass are judged apart. Writing the same text again
    // changes the revision, so the state is restored anew, but the result is equal and the pass
    // still fits. More usage spoils the pass and leaves the restoring in use.
    const Case cases[] = {
        {"nothing changed since", [](Start&) {}, true, true},
        {"a session stored since: today's usage differs",
         [](Start& start) {
             // Adds Zoom from 11:00 to 11:30, which brings it to 60 minutes and makes today's
             // usage differ from what the pass saw.
             UsageDatabase(start.fixture.databasePath, *start.fixture.clock)
                 .insertSession(
                     {QUuid::createUuid(), QStringLiteral("Zoom"), kZoom, std::nullopt, kNoon - 3600, kNoon - 1800});
         },
         true, false},
        {"the store written since: restored again, over which the same pass holds",
         [](Start& start) { start.fixture.store->setString(kStateKey, *start.fixture.store->string(kStateKey)); },
         false, true},
        {"a rule changed since: restored again, and the pass's input differs",
         [](Start& start) {
             // Drops the last rule, the "always" rule that was stored disabled.
             PersistedBlockingState changed = start.rules.state;
             changed.recurringBlocks.removeLast();
             start.fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(changed)));
         },
         false, false},
        {"a moment later, the same day: taken at the instant it was made",
         [](Start& start) { start.fixture.clock->advance(2); }, true, true},
        {"made in the usage day before", [](Start& start) { start.fixture.clock->advance(86400); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start start(storedRules());
        tracker::StartRulePass pass = start.passAhead();
        pass.restored.state.bedtimeSettings.startMinuteOfDay = markedBedtimeStart;
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(pass.pass.usageLimitProgressByRecurringBlockID.has_value());
        // Replaces the computed progress, as inserting an existing key in a QHash overwrites its
        // value.
        pass.pass.usageLimitProgressByRecurringBlockID->insert(start.rules.reached.id, markedProgress);
        c.afterThePass(start);
        const auto tracker = start.makeTracker(pass);
        // The comparison itself is checked against the expected flag, so a mark that shows when it
        // should not fails as well as one that is missing.
        EXPECT_EQ(tracker->bedtimeSettings().startMinuteOfDay == markedBedtimeStart, c.restoringTaken);
        EXPECT_EQ(tracker->usageLimitProgressByRecurringBlockID().value(start.rules.reached.id) == markedProgress,
                  c.passTaken);
    }
}
