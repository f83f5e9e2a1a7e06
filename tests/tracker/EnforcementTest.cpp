#include "tracker/TrackerFixture.h"

#include "model/PersistedBlockingState.h"
#include "platform/linux/ProcessIdentity.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vesper;
using platform::RunningApplication;
using platform::Workspace;
using vesper::test::TrackerFixture;

namespace {

const QString kStateKey = QStringLiteral("vesper.blocking-state.v2");

/// A tracker whose stored state blocks one application until an hour from now, with the given strength.
std::unique_ptr<AppUsageTracker> trackerBlocking(TrackerFixture& fixture, const QString& bundleIdentifier,
                                                 BlockStrength strength, bool startTracking = true)
{
    PersistedBlockingState state;
    state.blockedApps = {BlockedApp{QStringLiteral("Blocked App"), bundleIdentifier, fixture.clock->now() + 3600,
                                    strength, strength == BlockStrength::hard}};
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    return fixture.makeTracker(startTracking);
}

RunningApplication application(qint32 pid, const char* bundleIdentifier)
{
    return {.processIdentifier = pid,
            .bundleIdentifier = QString::fromUtf8(bundleIdentifier),
            .localizedName = QStringLiteral("Blocked App")};
}

} // namespace

TEST(Enforcement, AHardBlockedProcessIsKilledAtTheNextTick)
{
    TrackerFixture fixture;
    test::ChildProcesses processes;
    QProcess* child = processes.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(child);
    const auto pid = static_cast<qint32>(child->processId());
    const std::optional<platform::ProcessIdentity> identity = platform::readProcessIdentity(pid);
    fixture.workspace->killer = [identity](const RunningApplication& app) {
        return platform::killProcess(app.processIdentifier, identity);
    };
    fixture.workspace->addRunning(application(pid, "org.example.blocked"));

    const auto tracker = trackerBlocking(fixture, QStringLiteral("org.example.blocked"), BlockStrength::hard);
    ASSERT_TRUE(tracker->loop().hasHardEnforcementTimer());
    // The 0.5 s tick runs the sweep.
    ASSERT_TRUE(test::runEventsUntil([&] { return child->state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(fixture.workspace->killedProcesses, QList<qint32>{pid});
}

TEST(Enforcement, TheHardTickSleepsWhileItFindsNothingAndTheRulesStayQuiet)
{
    TrackerFixture fixture;
    const auto tracker = trackerBlocking(fixture, QStringLiteral("org.example.blocked"), BlockStrength::hard);
    tracker::TrackingLoop& loop = tracker->loop();
    const int interval = static_cast<int>(tracker::TrackingLoop::hardEnforcementInterval * 1000);
    ASSERT_EQ(loop.hardEnforcementWait(), interval);

    // Nothing blocked runs and the rules stay as they are: the next tick is due when a pass is next needed, at the
    // latest when the blocked row ends an hour from now.
    fixture.workspace->addRunning(application(700, "org.example.allowed"));
    loop.performHardEnforcementTick();
    loop.performHardEnforcementTick();
    EXPECT_GT(loop.hardEnforcementWait(), interval);
    EXPECT_LE(loop.hardEnforcementWait(), 3600 * 1000);

    // The desktop's events bring the ticks back, whatever they show.
    fixture.workspace->launch(application(701, "org.example.other"));
    EXPECT_EQ(loop.hardEnforcementWait(), interval);
    loop.performHardEnforcementTick();
    EXPECT_GT(loop.hardEnforcementWait(), interval);
    fixture.workspace->activate(application(700, "org.example.allowed"));
    EXPECT_EQ(loop.hardEnforcementWait(), interval);

    // An application that comes to the list without a launch, such as one showing a window again, wakes them too;
    // found blocked, it keeps them at their interval.
    loop.performHardEnforcementTick();
    ASSERT_GT(loop.hardEnforcementWait(), interval);
    fixture.workspace->addRunning(application(702, "org.example.blocked"));
    EXPECT_EQ(loop.hardEnforcementWait(), interval);
    loop.performHardEnforcementTick();
    EXPECT_EQ(fixture.workspace->killedProcesses, QList<qint32>{702});
    EXPECT_EQ(loop.hardEnforcementWait(), interval);

    // A row whose end is near wakes the tick at its end, not later.
    fixture.workspace->removeRunning(702);
    loop.performHardEnforcementTick();
    fixture.clock->advance(3600 - 2);
    loop.performHardEnforcementTick();
    EXPECT_LE(loop.hardEnforcementWait(), 2000);
    fixture.clock->advance(2);
    loop.performHardEnforcementTick();
    EXPECT_FALSE(loop.hasHardEnforcementTimer());
}

TEST(Enforcement, ANewRuleWakesTheSleepingTicks)
{
    TrackerFixture fixture;
    const auto tracker = trackerBlocking(fixture, QStringLiteral("org.example.blocked"), BlockStrength::hard);
    tracker::TrackingLoop& loop = tracker->loop();
    const int interval = static_cast<int>(tracker::TrackingLoop::hardEnforcementInterval * 1000);
    loop.performHardEnforcementTick();
    loop.performHardEnforcementTick();
    ASSERT_GT(loop.hardEnforcementWait(), interval);

    // A block that begins now names an application already running: the next tick ends it within the interval.
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Games"), {{QStringLiteral("Game"), "org.example.game"}},
                                                {}, {}, false));
    ASSERT_TRUE(tracker->rules().startSessionBlock(tracker->appGroups().last().id, 600, true, 0, 0));
    EXPECT_EQ(loop.hardEnforcementWait(), interval);
}

TEST(Enforcement, ACheckpointThatFindsTheDailyLimitsAsTheyWereLetsTheTicksRest)
{
    TrackerFixture fixture;
    const auto tracker = trackerBlocking(fixture, QStringLiteral("org.example.blocked"), BlockStrength::hard);
    tracker::TrackingLoop& loop = tracker->loop();
    const int interval = static_cast<int>(tracker::TrackingLoop::hardEnforcementInterval * 1000);
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Video"),
                                                {{QStringLiteral("Video"), "org.example.video"}}, {}, {}, false));
    ASSERT_TRUE(tracker->rules().createRecurringBlock(tracker->appGroups().last().id,
                                                      RecurringBlock::Condition::usageLimit(5), false, 0, 0));
    const QUuid limit = tracker->recurringBlocks().last().id;
    // A rule in force, whose rows are renewed as they near their end.
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Games"), {{QStringLiteral("Game"), "org.example.game"}},
                                                {}, {}, false));
    const QUuid games = std::ranges::find(tracker->appGroups(), QStringLiteral("Games"), &AppGroup::name)->id;
    ASSERT_TRUE(tracker->rules().createRecurringBlock(games, RecurringBlock::Condition::always(), false, 0, 0));
    fixture.workspace->activate({.processIdentifier = 800,
                                 .bundleIdentifier = QStringLiteral("org.example.video"),
                                 .localizedName = QStringLiteral("Video")});
    const Date inFront = fixture.clock->now();
    loop.performCheckpoint();

    // The checkpoints judge the daily limit and find it as it was: the ticks keep resting between them.
    for (int checkpoint = 0; checkpoint < 4; ++checkpoint) {
        loop.performHardEnforcementTick();
        loop.performHardEnforcementTick();
        ASSERT_GT(loop.hardEnforcementWait(), interval) << "checkpoint " << checkpoint;
        fixture.clock->advance(15);
        loop.performCheckpoint();
        EXPECT_GT(loop.hardEnforcementWait(), interval) << "checkpoint " << checkpoint;
    }

    // A checkpoint's pass renews the rows: the resting ticks then wait for the pass it moved on, not for the one
    // they were due for before it.
    loop.performHardEnforcementTick();
    fixture.clock->advance(10);
    loop.performHardEnforcementTick();
    const std::optional<int> dueBefore = loop.hardEnforcementWait();
    ASSERT_GT(dueBefore, interval);
    fixture.clock->advance(5);
    loop.performCheckpoint();
    EXPECT_GT(loop.hardEnforcementWait(), dueBefore);

    // Resting ticks still find the limit reached by the first of them at or after the instant it is reached.
    while (!tracker->activeRecurringBlockIDs().contains(limit) && fixture.clock->now() < inFront + 10 * 60) {
        fixture.clock->advance(15);
        loop.performHardEnforcementTick();
    }
    EXPECT_TRUE(tracker->activeRecurringBlockIDs().contains(limit));
    EXPECT_LE(fixture.clock->now(), inFront + 5 * 60 + 15);
}

/// A tracker over a strict rule always in force on org.example.game, installed at /opt/game/bin/game.
static std::unique_ptr<AppUsageTracker> trackerWithAStrictGameRule(TrackerFixture& fixture)
{
    PersistedBlockingState state;
    const QString game = QStringLiteral("org.example.game");
    const AppGroup games{
        {.name = QStringLiteral("Games"), .appTargets = {GroupAppTarget{QStringLiteral("Game"), game}}},
        QUuid::createUuid()};
    state.appGroups = {games};
    state.recurringBlocks = {RecurringBlock::make({.id = QUuid::createUuid(),
                                                   .groupID = games.id,
                                                   .strictMode = true,
                                                   .condition = RecurringBlock::Condition::always(),
                                                   .isEnabled = true,
                                                   .createdAt = fixture.clock->now()})};
    state.hardBlockTargets = {HardBlockTarget{QStringLiteral("Game"), game, QStringLiteral("/opt/game/bin/game")}};
    fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    return fixture.makeTracker(true);
}

TEST(Enforcement, WhileABlockIsActiveTheBannerSaysThatAnUnnamedWindowIsInFront)
{
    TrackerFixture fixture;
    const auto tracker = trackerWithAStrictGameRule(fixture);
    const QString notice = QStringLiteral("A window of xmessage (Xmessage) is in front, and Vesperan cannot tell which "
                                          "program it belongs to: it is neither followed nor blocked.");
    fixture.workspace->setSight(std::nullopt, QStringLiteral("xmessage (Xmessage)"));
    EXPECT_EQ(tracker->errorNotices(), QStringList{notice});
    // Blind, the banner says why instead.
    const QString blind = QStringLiteral("Applications are neither followed nor blocked: the desktop is gone.");
    fixture.workspace->setSight(blind);
    EXPECT_EQ(tracker->errorNotices(), QStringList{blind});
    fixture.workspace->setSight(std::nullopt);
    EXPECT_TRUE(tracker->errorNotices().isEmpty());
}

TEST(Enforcement, ABlindnessDismissedStaysAwayWhileItLastsAndIsSaidAgainWhenItComesBackAnew)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker(true);
    const QString gone = QStringLiteral("Applications are neither followed nor blocked: KWin is not running.");
    const QString refused = QStringLiteral("Applications are neither followed nor blocked: KWin refused the script.");
    fixture.workspace->setSight(gone);
    EXPECT_EQ(tracker->errorNotices(), QStringList{gone});
    // A new reason in the same spell replaces the old one.
    fixture.workspace->setSight(refused);
    EXPECT_EQ(tracker->errorNotices(), QStringList{refused});
    // Dismissed, it stays away for the rest of the spell, whatever the reason says.
    tracker->dismissErrorBanner();
    fixture.workspace->setSight(gone);
    EXPECT_TRUE(tracker->errorNotices().isEmpty());
    // Seen again, then blind anew: said again.
    fixture.workspace->setSight(std::nullopt);
    fixture.workspace->setSight(gone);
    EXPECT_EQ(tracker->errorNotices(), QStringList{gone});
}

TEST(Enforcement, TheRowsOfAStrictRuleInForceKeepEndingItsApplicationsAsTheyAreRenewed)
{
    TrackerFixture fixture;
    const auto tracker = trackerWithAStrictGameRule(fixture);

    // The rows last 40 s and are renewed on the way: well past that, the application and a copy of it under another
    // identifier at the target's install path are still ended at the tick after they start.
    qint32 pid = 700;
    for (int tick = 1; tick <= 400; ++tick) {
        fixture.clock->advance(tracker::TrackingLoop::hardEnforcementInterval);
        const Date now = fixture.clock->now();
        const bool launch = tick % 50 == 0;
        if (launch) {
            pid += 2;
            fixture.workspace->addRunning(application(pid, "org.example.game"));
            fixture.workspace->addRunning({.processIdentifier = pid + 1,
                                           .bundleIdentifier = QStringLiteral("org.example.game-copy"),
                                           .bundlePath = QStringLiteral("/opt/game/bin/../bin/game")});
        }
        tracker->loop().removeExpiredBlocks(now);
        tracker->loop().refreshActiveBlocks(now, false);
        tracker->loop().enforceBlocksOnRunningApplications(now);
        if (launch) {
            ASSERT_TRUE(fixture.workspace->killedProcesses.contains(pid)) << "at +" << tick / 2.0 << " s";
            ASSERT_TRUE(fixture.workspace->killedProcesses.contains(pid + 1)) << "at +" << tick / 2.0 << " s";
        }
    }
}

TEST(Enforcement, ASleepingTickWakesInTimeToRenewTheRowsOfARuleInForce)
{
    TrackerFixture fixture;
    const auto tracker = trackerWithAStrictGameRule(fixture);
    tracker::TrackingLoop& loop = tracker->loop();
    const int interval = static_cast<int>(tracker::TrackingLoop::hardEnforcementInterval * 1000);

    // Ten minutes of ticks that find nothing, each when the last one asked: none sleeps past the rows' renewal, so
    // the rows never run out.
    const Date start = fixture.clock->now();
    loop.performHardEnforcementTick();
    while (fixture.clock->now() - start < 600) {
        const std::optional<int> wait = loop.hardEnforcementWait();
        ASSERT_TRUE(wait.has_value());
        ASSERT_LE(*wait, static_cast<int>(kRecurringRowHorizon / 2 * 1000));
        fixture.clock->advance(*wait / 1000.0);
        loop.performHardEnforcementTick();
    }
    EXPECT_GT(loop.hardEnforcementWait(), interval);

    // The game shows up without a launch: the desktop's report wakes the tick, which ends it.
    fixture.workspace->addRunning(application(900, "org.example.game"));
    EXPECT_EQ(loop.hardEnforcementWait(), interval);
    fixture.clock->advance(tracker::TrackingLoop::hardEnforcementInterval);
    loop.performHardEnforcementTick();
    EXPECT_EQ(fixture.workspace->killedProcesses, QList<qint32>{900});
}

TEST(Enforcement, ASoftRowKillsOnlyAtLaunchOrActivation)
{
    TrackerFixture fixture;
    const auto tracker = trackerBlocking(fixture, QStringLiteral("org.example.soft"), BlockStrength::soft);
    fixture.workspace->addRunning(application(501, "org.example.soft"));
    tracker->loop().performCheckpoint();
    EXPECT_FALSE(tracker->loop().hasHardEnforcementTimer());
    EXPECT_TRUE(fixture.workspace->killedProcesses.isEmpty());

    fixture.workspace->launch(application(502, "org.example.soft"));
    EXPECT_EQ(fixture.workspace->killedProcesses, QList<qint32>{502});
    fixture.workspace->activate(application(501, "org.example.soft"));
    EXPECT_EQ(fixture.workspace->killedProcesses, (QList<qint32>{502, 501}));
    EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("Blocked (Soft): Blocked App"));
    EXPECT_FALSE(tracker->activeSession().has_value());
}

TEST(Enforcement, TheKillGoesOutBeforeTheTrackersOwnBookkeeping)
{
    // What the screens redraw when the session ends or the name changes runs on the same thread: the blocked
    // program must not wait for it. Launched or brought to the front, a blocked program is signalled before the open
    // session is saved and before any field the screens follow changes; a row that ran out meanwhile is removed,
    // stored and shown only after the signal too.
    struct Case
    {
        const char* name;
        bool launched;
        bool rowRanOut;
    };
    for (const Case& c : {Case{"launched", true, false}, Case{"activated", false, false},
                          Case{"launched, a row ran out", true, true}, Case{"activated, a row ran out", false, true}}) {
        TrackerFixture fixture;
        PersistedBlockingState state;
        state.blockedApps = {BlockedApp{QStringLiteral("Blocked App"), QStringLiteral("org.example.blocked"),
                                        fixture.clock->now() + 3600, BlockStrength::soft, false}};
        if (c.rowRanOut)
            state.blockedApps.append(BlockedApp{QStringLiteral("Ending App"), QStringLiteral("org.example.ending"),
                                                fixture.clock->now() + 30, BlockStrength::soft, false});
        fixture.store->setString(kStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
        const auto tracker = fixture.makeTracker(true);
        fixture.workspace->activate(application(800, "org.example.allowed"));
        fixture.clock->advance(60);
        ASSERT_TRUE(tracker->activeSession().has_value()) << c.name;
        ASSERT_EQ(tracker->blockedApps().size(), state.blockedApps.size()) << c.name;
        const qsizetype savedBefore = tracker->storedSessions().size();
        const std::optional<QString> storedStateBefore = fixture.store->string(kStateKey);
        int changes = 0;
        QObject::connect(tracker.get(), &AppUsageTracker::publishedFieldChanged, [&changes] { ++changes; });
        std::optional<int> changesAtKill;
        std::optional<qsizetype> savedAtKill;
        std::optional<QString> storedStateAtKill;
        fixture.workspace->killer = [&](const RunningApplication&) {
            changesAtKill = changes;
            savedAtKill = tracker->storedSessions().size();
            storedStateAtKill = fixture.store->string(kStateKey);
            return Workspace::KillOutcome{};
        };
        if (c.launched)
            fixture.workspace->launch(application(801, "org.example.blocked"));
        else
            fixture.workspace->activate(application(801, "org.example.blocked"));
        EXPECT_EQ(fixture.workspace->killedProcesses, QList<qint32>{801}) << c.name;
        EXPECT_EQ(changesAtKill, 0) << c.name;
        EXPECT_EQ(savedAtKill, savedBefore) << c.name;
        EXPECT_EQ(storedStateAtKill, storedStateBefore) << c.name;
        // The bookkeeping follows all the same.
        EXPECT_GT(changes, 0) << c.name;
        EXPECT_EQ(tracker->storedSessions().size(), savedBefore + 1) << c.name;
        EXPECT_EQ(tracker->activeApplicationName(), QStringLiteral("Blocked (Soft): Blocked App")) << c.name;
        ASSERT_EQ(tracker->blockedApps().size(), 1) << c.name;
        EXPECT_EQ(tracker->blockedApps().constFirst().bundleIdentifier, QStringLiteral("org.example.blocked"))
            << c.name;
        if (c.rowRanOut) {
            EXPECT_NE(fixture.store->string(kStateKey), storedStateBefore) << c.name;
        }
    }
}

TEST(Enforcement, APermissionRefusalIsShownWithTheSystemsWords)
{
    TrackerFixture fixture;
    fixture.workspace->killOutcome = {Workspace::KillOutcome::Result::denied, EPERM};
    const auto tracker = trackerBlocking(fixture, QStringLiteral("org.example.guarded"), BlockStrength::hard);
    fixture.workspace->activate(application(601, "org.example.guarded"));
    EXPECT_EQ(tracker->errorMessage(),
              QStringLiteral("Hard block kill denied by Linux for Blocked App. This target is "
                             "protected or Vesperan does not have permission to terminate it."));
    // A denied kill ends the sequence at once: the process is free for the next sweep.
    EXPECT_FALSE(tracker->pendingTerminationPIDs().contains(601));

    TrackerFixture failing;
    failing.workspace->killOutcome = {Workspace::KillOutcome::Result::failed, EIO};
    failing.workspace->acceptForceTermination = false;
    const auto other = trackerBlocking(failing, QStringLiteral("org.example.guarded"), BlockStrength::hard);
    failing.workspace->activate(application(602, "org.example.guarded"));
    EXPECT_EQ(other->errorMessage(), QStringLiteral("Hard block kill failed for Blocked App (errno 5)."));
    EXPECT_EQ(failing.workspace->forceTerminated, QList<qint32>{602});
}

TEST(Enforcement, TheTrackerNeverSignalsItself)
{
    TrackerFixture fixture;
    const auto tracker = trackerBlocking(fixture, QStringLiteral("com.vesper.app"), BlockStrength::hard);
    RunningApplication self = application(static_cast<qint32>(::getpid()), "com.vesper.app");
    fixture.workspace->activate(self);
    RunningApplication sameProcessOtherName = application(static_cast<qint32>(::getpid()), "org.example.blocked");
    EXPECT_FALSE(tracker->loop().enforceBlock(sameProcessOtherName, fixture.clock->now()));
    tracker->loop().enforceBlocksOnRunningApplications(fixture.clock->now());
    EXPECT_TRUE(fixture.workspace->killedProcesses.isEmpty());
}

TEST(Enforcement, TheRelaunchAgentFollowsTheLock)
{
    TrackerFixture fixture;
    const auto tracker = trackerBlocking(fixture, QStringLiteral("org.example.blocked"), BlockStrength::hard);
    ASSERT_TRUE(test::runEventsUntil([&] { return !tracker->relaunchAgent().isOperationInFlight(); }));
    EXPECT_TRUE(tracker->relaunchAgent().isEnabled());
    EXPECT_TRUE(fixture.serviceManager->relaunchAgentExists());
    EXPECT_FALSE(fixture.serviceManager->calls().contains(QStringLiteral("remove")));

    // The lock ends: the timer stops and the agent goes.
    fixture.clock->advance(3601);
    tracker->loop().performCheckpoint();
    ASSERT_TRUE(test::runEventsUntil([&] { return !tracker->relaunchAgent().isOperationInFlight(); }));
    EXPECT_FALSE(tracker->relaunchAgent().isEnabled());
    EXPECT_FALSE(fixture.serviceManager->relaunchAgentExists());
    EXPECT_EQ(fixture.serviceManager->calls().last(), QStringLiteral("remove"));
    EXPECT_FALSE(tracker->loop().hasHardEnforcementTimer());
}

TEST(Enforcement, OnThenOffDuringAnInstallEndsWithOneRemoval)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    fixture.serviceManager->delayMilliseconds = 200;
    tracker->relaunchAgent().setEnabled(true);
    tracker->relaunchAgent().setEnabled(false);
    tracker->relaunchAgent().setEnabled(true);
    tracker->relaunchAgent().setEnabled(false);
    ASSERT_TRUE(test::runEventsUntil([&] {
        return !tracker->relaunchAgent().isOperationInFlight() && fixture.serviceManager->calls().size() >= 2;
    }));
    EXPECT_EQ(fixture.serviceManager->calls(), (QStringList{QStringLiteral("install"), QStringLiteral("remove")}));
    EXPECT_FALSE(fixture.serviceManager->relaunchAgentExists());
    EXPECT_FALSE(tracker->relaunchAgent().isEnabled());
}

TEST(Enforcement, AFailedInstallShowsItsTextAndIsTriedAgain)
{
    TrackerFixture fixture;
    fixture.serviceManager->setFailure(QStringLiteral("systemctl --user enable --now x failed."));
    const auto tracker = fixture.makeTracker();
    tracker->relaunchAgent().setEnabled(true);
    ASSERT_TRUE(test::runEventsUntil([&] { return !tracker->relaunchAgent().isOperationInFlight(); }));
    EXPECT_EQ(tracker->errorNotices(), QStringList{QStringLiteral("systemctl --user enable --now x failed.")});
    EXPECT_FALSE(tracker->relaunchAgent().isEnabled());
    fixture.serviceManager->setFailure(std::nullopt);
    // Tried again once the first pause after a failure is over.
    fixture.clock->advance(3);
    tracker->relaunchAgent().setEnabled(true);
    ASSERT_TRUE(test::runEventsUntil([&] { return !tracker->relaunchAgent().isOperationInFlight(); }));
    EXPECT_TRUE(tracker->relaunchAgent().isEnabled());
    EXPECT_TRUE(tracker->errorNotices().isEmpty());
}
