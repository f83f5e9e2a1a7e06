/*
 * Drives an ApplicationEnforcer over a scripted workspace and checks which kill results write an
 * error, which lead to force termination, and when the enforcer stops working on a process. A test
 * lists a process as running, calls terminate() and reads the recorded signals and the error
 * message. The first kill happens inside terminate(); later ones come from rechecks that need the
 * event loop, so the tests run events until a condition holds. An empty set of pending PIDs is the
 * sign that the work has ended.
 */
#include "tracker/CollaboratorHarness.h"

#include "platform/testing/ScriptedWorkspace.h"
#include "support/EventWait.h"
#include "tracker/ApplicationEnforcer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

using namespace vesper;
using namespace vesper::test::collaborators;
using platform::RunningApplication;
using platform::Workspace;
using tracker::ApplicationEnforcer;
using KillResult = platform::Workspace::KillOutcome::Result;

namespace {

// A bound on every wait: far above the five rechecks a quarter second apart, reached only when something hangs.
constexpr int kPatience = 10000;

// Passing std::nullopt gives an application without a name, for which the error text has to fall
// back to the bundle identifier.
RunningApplication application(qint32 pid, std::optional<QString> name = QStringLiteral("Blocked App"))
{
    return {.processIdentifier = pid, .bundleIdentifier = QStringLiteral("org.example.blocked"), .localizedName = name};
}

// The row ends an hour after the test's noon, and its last member is true for a hard block and
// false for a soft one.
BlockedApp row(BlockStrength strength)
{
    return BlockedApp{QStringLiteral("Blocked App"), QStringLiteral("org.example.blocked"), kTestNoon + 3600, strength,
                      strength == BlockStrength::hard};
}

/// An enforcer over a scripted workspace in which every process survives its kill, and a blocking row that the test
/// sets; what the workspace signalled is in workspace->killedProcesses.
struct EnforcerParts
{
    // The lookup captures this and reads blockingRow at the time of the call, so a test can change
    // the row between two kills and the next recheck sees it. For the same reason the object must
    // stay where it was built.
    EnforcerParts()
        : workspace(std::make_shared<platform::doubles::ScriptedWorkspace>()),
          enforcer(
              workspace, [this](const RunningApplication&) { return blockingRow; }, errors)
    {
        workspace->processesSurviveKill = true;
    }

    // True only when no process at all is pending, so with two processes it waits for the slower
    // one.
    bool settled() const { return enforcer.pendingTerminationPIDs().isEmpty(); }

    // The order of these members matters, because they are initialised as declared: errors needs
    // fields, and the enforcer is built from workspace and errors. Destruction runs in reverse, so
    // the enforcer goes first, while what it was given still exists.
    RecordedFields fields;
    tracker::ErrorReport errors{fields.publisher()};
    std::shared_ptr<platform::doubles::ScriptedWorkspace> workspace;
    std::optional<BlockedApp> blockingRow = row(BlockStrength::hard);
    ApplicationEnforcer enforcer;
};

} // namespace

// A denial is reported and ends the work. A plain failure first asks for force termination and is
// reported only if that is turned down too; either way the process stays pending for another look.
TEST(ApplicationEnforcer, ShowsWhyAKillFailedAndLooksAgainUnlessItWasDenied)
{
    struct Case
    {
        const char* name;
        Workspace::KillOutcome outcome;
        // Only the two failed cases depend on this answer, as the others never ask for force
        // termination.
        bool acceptForceTermination;
        std::optional<QString> localizedName;
        std::optional<QString> message;
        bool forceTerminationAsked;
        bool looksAgain;
    };
    const QString denied = QStringLiteral("Hard block kill denied by Linux for %1. This target is protected or "
                                          "Vesperan does not have permission to terminate it.");
    const std::optional<QString> named = QStringLiteral("Blocked App");
    const std::optional<QString> nameless;
    const Case cases[] = {
        {"signalled", {KillResult::terminated, 0}, true, named, std::nullopt, false, true},
        {"denied", {KillResult::denied, EPERM}, true, named, denied.arg(*named), false, false},
        {"denied, an application without a name",
         {KillResult::denied, EPERM},
         true,
         nameless,
         denied.arg(QStringLiteral("org.example.blocked")),
         false,
         false},
        {"failed, ended by other means", {KillResult::failed, EIO}, true, named, std::nullopt, true, true},
        {"failed, and so did the other means",
         {KillResult::failed, EIO},
         false,
         named,
         QStringLiteral("Hard block kill failed for Blocked App (errno 5)."),
         true,
         true},
    };
    for (const Case& testCase : cases) {
        EnforcerParts parts;
        // The outcome has to be set before terminate(), which sends its first signal before it
        // returns.
        parts.workspace->killOutcome = testCase.outcome;
        parts.workspace->acceptForceTermination = testCase.acceptForceTermination;
        parts.workspace->addRunning(application(601, testCase.localizedName));

        parts.enforcer.terminate(application(601, testCase.localizedName));
        EXPECT_EQ(parts.workspace->killedProcesses, QList<qint32>{601}) << testCase.name;
        EXPECT_EQ(parts.errors.message(), testCase.message) << testCase.name;
        EXPECT_EQ(parts.workspace->forceTerminated,
                  testCase.forceTerminationAsked ? QList<qint32>{601} : QList<qint32>{})
            << testCase.name;
        // Still being worked on while a second look is due; a denial ends the work at once.
        EXPECT_EQ(parts.settled(), !testCase.looksAgain) << testCase.name;
        // Waits for two recheck intervals, so that a recheck wrongly left running would show up as
        // a second 601 in the list.
        if (!testCase.looksAgain) {
            processEventsFor(ApplicationEnforcer::kKillRecheckMilliseconds * 2);
            EXPECT_EQ(parts.workspace->killedProcesses, QList<qint32>{601}) << testCase.name;
        }
    }
}

// The limit counts the first kill inside terminate() as well as the rechecks. Before killing
// again, the enforcer has to find the process still running and its row still hard.
TEST(ApplicationEnforcer, KillsASurvivorAgainWhileItIsHardBlockedUpToFiveTimes)
{
    enum class Change { none, processEnds, rowTurnsSoft, rowGoes };
    struct Case
    {
        const char* name;
        int afterKills; // when the change happens
        Change change;
        int expectedKills;
    };
    const Case cases[] = {
        {"still there and hard-blocked", 0, Change::none, ApplicationEnforcer::kKillAttempts},
        {"the process ends after the second kill", 2, Change::processEnds, 2},
        {"the block turns soft after the first kill", 1, Change::rowTurnsSoft, 1},
        {"the block ends after the third kill", 3, Change::rowGoes, 3},
    };
    for (const Case& testCase : cases) {
        EnforcerParts parts;
        parts.workspace->addRunning(application(701));
        parts.enforcer.terminate(application(701));
        if (testCase.change != Change::none) {
            // The first kill is listed when terminate() returns, so a count of 1 needs no recheck,
            // while 2 and 3 need the event loop. The change then falls between two kills.
            ASSERT_TRUE(test::runEventsUntil(
                [&] { return parts.workspace->killedProcesses.size() >= testCase.afterKills; }, kPatience))
                << testCase.name;
            switch (testCase.change) {
            case Change::processEnds:
                parts.workspace->removeRunning(701);
                break;
            case Change::rowTurnsSoft:
                // A soft row still blocks the application, but it no longer justifies a kill, so
                // the series stops at one.
                parts.blockingRow = row(BlockStrength::soft);
                break;
            case Change::rowGoes:
                parts.blockingRow.reset();
                break;
            case Change::none:
                break;
            }
        }
        ASSERT_TRUE(test::runEventsUntil([&] { return parts.settled(); }, kPatience)) << testCase.name;
        EXPECT_EQ(parts.workspace->killedProcesses, QList<qint32>(testCase.expectedKills, 701)) << testCase.name;
        // Giving up on a survivor after the last attempt writes no error either, as the first case
        // shows.
        EXPECT_EQ(parts.errors.message(), std::nullopt) << testCase.name;
    }
}

TEST(ApplicationEnforcer, NeverWorksOnOneProcessTwiceAtOnce)
{
    EnforcerParts parts;
    parts.workspace->addRunning(application(801));
    parts.workspace->addRunning(application(802));
    parts.enforcer.terminate(application(801));
    // 801 is still pending here, so this call sends no signal and the list below holds 801 once.
    parts.enforcer.terminate(application(801));
    parts.enforcer.terminate(application(802));
    EXPECT_EQ(parts.workspace->killedProcesses, (QList<qint32>{801, 802}));
    EXPECT_EQ(parts.enforcer.pendingTerminationPIDs(), (QSet<qint32>{801, 802}));

    // Asked again while the rechecks run: still one series of kills for each process.
    ASSERT_TRUE(test::runEventsUntil([&] { return parts.workspace->killedProcesses.size() >= 4; }, kPatience));
    parts.enforcer.terminate(application(801));
    ASSERT_TRUE(test::runEventsUntil([&] { return parts.settled(); }, kPatience));
    // Exactly the full number of attempts: the repeated calls neither restarted the series nor
    // added to it.
    EXPECT_EQ(parts.workspace->killedProcesses.count(801), ApplicationEnforcer::kKillAttempts);
    EXPECT_EQ(parts.workspace->killedProcesses.count(802), ApplicationEnforcer::kKillAttempts);

    // Once the work has ended, the process can be taken on again.
    parts.enforcer.terminate(application(801));
    // The one extra kill is the first of a new series, sent inside the call, so no events need to
    // run.
    EXPECT_EQ(parts.workspace->killedProcesses.count(801), ApplicationEnforcer::kKillAttempts + 1);
}
