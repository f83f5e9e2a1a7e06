#include "tracker/CollaboratorHarness.h"

#include "platform/testing/ManualClock.h"
#include "platform/testing/RecordingServiceManager.h"
#include "support/EventWait.h"
#include "tracker/HardLockRelaunchAgent.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace vesper;
using namespace vesper::test::collaborators;
using tracker::HardLockRelaunchAgent;

namespace {

constexpr int kPatience = 10000;

/// An agent over a service manager that records what it was asked to do.
struct AgentParts
{
    AgentParts()
        : serviceManager(std::make_shared<platform::doubles::RecordingServiceManager>()),
          agent(serviceManager, clock, errors)
    {
    }

    /// Handles events until the operation under way, if any, has answered.
    [[nodiscard]] bool settle()
    {
        return test::runEventsUntil([&] { return !agent.isOperationInFlight(); }, kPatience);
    }

    RecordedFields fields;
    tracker::ErrorReport errors{fields.publisher()};
    platform::doubles::ManualClock clock{Date(1.8e9)};
    std::shared_ptr<platform::doubles::RecordingServiceManager> serviceManager;
    HardLockRelaunchAgent agent;
};

const QString kInstall = QStringLiteral("install");
const QString kRemove = QStringLiteral("remove");

} // namespace

TEST(HardLockRelaunchAgent, InstallsOrRemovesOnlyWhatDiffersFromTheWish)
{
    struct Case
    {
        const char* name;
        bool fileInPlace;
        QList<bool> wishes; // each one answered before the next
        QStringList calls;
        bool enabled;
    };
    const Case cases[] = {
        {"on", false, {true}, {kInstall}, true},
        {"on twice", false, {true, true}, {kInstall}, true},
        {"on, then off", false, {true, false}, {kInstall, kRemove}, false},
        {"off with nothing in place", false, {false}, {}, false},
        {"off with a file left behind", true, {false}, {kRemove}, false},
        // A file found on disk is not taken for an agent this process put in place.
        {"on with a file left behind", true, {true}, {kInstall}, true},
    };
    for (const Case& testCase : cases) {
        AgentParts parts;
        parts.serviceManager->setExists(testCase.fileInPlace);
        for (const bool wish : testCase.wishes) {
            parts.agent.setEnabled(wish);
            ASSERT_TRUE(parts.settle()) << testCase.name;
        }
        EXPECT_EQ(parts.serviceManager->calls(), testCase.calls) << testCase.name;
        EXPECT_EQ(parts.agent.isEnabled(), testCase.enabled) << testCase.name;
        EXPECT_EQ(parts.serviceManager->relaunchAgentExists(), testCase.enabled) << testCase.name;
        EXPECT_EQ(parts.errors.message(), std::nullopt) << testCase.name;
    }
}

TEST(HardLockRelaunchAgent, WishesDuringAnOperationWaitAndOnlyTheLastCounts)
{
    struct Case
    {
        const char* name;
        QList<bool> wishes; // all made while the first operation runs
        QStringList calls;
        bool enabled;
    };
    const Case cases[] = {
        {"on, off", {true, false}, {kInstall, kRemove}, false},
        {"on, off, on", {true, false, true}, {kInstall}, true},
        {"on, off, on, off", {true, false, true, false}, {kInstall, kRemove}, false},
        {"on, on", {true, true}, {kInstall}, true},
    };
    for (const Case& testCase : cases) {
        AgentParts parts;
        // An operation's answer comes back through the event loop, so every wish below arrives before it.
        for (const bool wish : testCase.wishes) {
            parts.agent.setEnabled(wish);
            EXPECT_TRUE(parts.agent.isOperationInFlight()) << testCase.name;
        }
        ASSERT_TRUE(test::runEventsUntil(
            [&] { return !parts.agent.isOperationInFlight() && parts.serviceManager->calls() == testCase.calls; },
            kPatience))
            << testCase.name;
        // Nothing more follows once the last wish is met: a further operation would be in flight at once.
        test::handlePendingEvents();
        EXPECT_EQ(parts.serviceManager->calls(), testCase.calls) << testCase.name;
        EXPECT_FALSE(parts.agent.isOperationInFlight()) << testCase.name;
        EXPECT_EQ(parts.agent.isEnabled(), testCase.enabled) << testCase.name;
        EXPECT_EQ(parts.serviceManager->relaunchAgentExists(), testCase.enabled) << testCase.name;
    }
}

TEST(HardLockRelaunchAgent, ShowsAFailedOperationAndTriesAgainOnTheNextWish)
{
    const QString failure = QStringLiteral("systemctl --user enable --now vesperan-relaunch.service failed.");
    struct Case
    {
        const char* name;
        bool fileInPlace;
        bool wish;
        QStringList calls;
        bool enabledAfterFailure; // what is in place: a file that could not be removed still counts
    };
    const Case cases[] = {
        {"install", false, true, {kInstall}, false},
        {"removal", true, false, {kRemove}, true},
    };
    for (const Case& testCase : cases) {
        AgentParts parts;
        parts.serviceManager->setExists(testCase.fileInPlace);
        parts.serviceManager->setFailure(failure);
        parts.agent.setEnabled(testCase.wish);
        ASSERT_TRUE(parts.settle()) << testCase.name;
        EXPECT_EQ(parts.errors.notices(), QStringList{failure}) << testCase.name;
        EXPECT_EQ(parts.serviceManager->calls(), testCase.calls) << testCase.name;
        EXPECT_EQ(parts.agent.isEnabled(), testCase.enabledAfterFailure) << testCase.name;

        parts.serviceManager->setFailure(std::nullopt);
        // A failed install waits its first pause before the next try.
        parts.clock.advance(HardLockRelaunchAgent::kFirstRetryDelay);
        parts.agent.setEnabled(testCase.wish);
        ASSERT_TRUE(parts.settle()) << testCase.name;
        EXPECT_EQ(parts.serviceManager->calls(), testCase.calls + testCase.calls) << testCase.name;
        EXPECT_EQ(parts.agent.isEnabled(), testCase.wish) << testCase.name;
        EXPECT_TRUE(parts.errors.notices().isEmpty()) << testCase.name << ": its cause is gone";
    }
}

TEST(HardLockRelaunchAgent, RemovesAtOnceWhenAsked)
{
    AgentParts parts;
    parts.serviceManager->setExists(true);
    EXPECT_EQ(parts.agent.removeNow(), std::nullopt);
    EXPECT_EQ(parts.serviceManager->calls(), QStringList{kRemove});
    EXPECT_FALSE(parts.serviceManager->relaunchAgentExists());
    EXPECT_FALSE(parts.agent.isOperationInFlight());

    const QString failure = QStringLiteral("Unable to remove hard-lock relaunch agent: read-only folder");
    parts.serviceManager->setExists(true);
    parts.serviceManager->setFailure(failure);
    // The caller decides what to do with the failure; nothing is shown here.
    EXPECT_EQ(parts.agent.removeNow(), failure);
    EXPECT_EQ(parts.errors.message(), std::nullopt);
}

TEST(HardLockRelaunchAgent, WithoutAServiceManagerIgnoresEveryWish)
{
    RecordedFields fields;
    tracker::ErrorReport errors(fields.publisher());
    platform::doubles::ManualClock clock{Date(1.8e9)};
    HardLockRelaunchAgent agent(nullptr, clock, errors);
    agent.setEnabled(true);
    EXPECT_FALSE(agent.isOperationInFlight());
    EXPECT_FALSE(agent.isEnabled());
    EXPECT_EQ(agent.removeNow(), std::nullopt);
    EXPECT_TRUE(fields.take().isEmpty());
}

TEST(HardLockRelaunchAgent, FailedInstallsBackOffAndALockThatBeginsTriesAtOnce)
{
    AgentParts parts;
    const QString failure = QStringLiteral("Failed to connect to bus: No medium found");
    parts.serviceManager->setFailure(failure);
    const auto installs = [&] { return parts.serviceManager->calls().count(kInstall); };
    // The enforcement ticks ask every half second while the lock holds.
    const auto tickFor = [&](double seconds) {
        for (double elapsed = 0; elapsed < seconds; elapsed += 0.5) {
            parts.agent.setEnabled(true);
            EXPECT_TRUE(parts.settle());
            parts.clock.advance(0.5);
        }
    };
    tickFor(3);
    EXPECT_EQ(installs(), 1) << "the first pause is 3 s";
    tickFor(0.5);
    EXPECT_EQ(installs(), 2);
    tickFor(5.5);
    EXPECT_EQ(installs(), 2) << "then 6 s";
    tickFor(0.5);
    EXPECT_EQ(installs(), 3);
    EXPECT_EQ(parts.errors.notices(), QStringList{failure}) << "said once, and it stands";

    // The lock ends and another begins: it tries at once.
    parts.agent.setEnabled(false);
    ASSERT_TRUE(parts.settle());
    parts.agent.setEnabled(true);
    ASSERT_TRUE(parts.settle());
    EXPECT_EQ(installs(), 4);

    // Once an install succeeds the pauses start over.
    parts.clock.advance(HardLockRelaunchAgent::kLongestRetryDelay);
    parts.serviceManager->setFailure(std::nullopt);
    parts.agent.setEnabled(true);
    ASSERT_TRUE(parts.settle());
    EXPECT_TRUE(parts.agent.isEnabled());
    EXPECT_TRUE(parts.errors.notices().isEmpty()) << "its cause is gone";
}

TEST(HardLockRelaunchAgent, ASessionWithoutAUserServiceManagerIsToldOnceAndTriedQuietly)
{
    AgentParts parts;
    parts.serviceManager->setFailure(platform::noUserServiceManagerText());
    const auto installs = [&] { return parts.serviceManager->calls().count(kInstall); };
    const QString noUserManager = QStringLiteral("Vesperan cannot restart itself after it is ended on this desktop: it "
                                                 "needs a systemd user session.");
    parts.agent.setEnabled(true);
    ASSERT_TRUE(parts.settle());
    EXPECT_EQ(parts.errors.notices(), QStringList{noUserManager});
    // The tries that follow neither say it again nor take it back: it stands until the user dismisses it.
    const auto tryForTwoLocks = [&] {
        for (int lock = 0; lock < 2; ++lock) {
            for (double elapsed = 0; elapsed < 2 * HardLockRelaunchAgent::kLongestRetryDelay; elapsed += 0.5) {
                parts.agent.setEnabled(true);
                ASSERT_TRUE(parts.settle());
                parts.clock.advance(0.5);
            }
            parts.agent.setEnabled(false);
            ASSERT_TRUE(parts.settle());
        }
    };
    tryForTwoLocks();
    EXPECT_EQ(parts.errors.notices(), QStringList{noUserManager});
    parts.errors.dismiss();

    // The enforcement ticks go on asking for the whole block; later locks ask again.
    tryForTwoLocks();
    EXPECT_GE(installs(), 10) << "it keeps trying";
    EXPECT_EQ(parts.errors.bannerText(), std::nullopt) << "without a word";

    // Dismissed, the spell stays quiet whatever the next failure says, until a success ends it.
    parts.errors.addNotices({QStringLiteral("The settings file could not be read completely.")});
    const QString diskFull = QStringLiteral("Unable to write hard-lock relaunch agent: disk full");
    parts.serviceManager->setFailure(diskFull);
    parts.agent.setEnabled(true);
    ASSERT_TRUE(parts.settle());
    EXPECT_EQ(parts.errors.notices(), QStringList{QStringLiteral("The settings file could not be read completely.")});
    // An install that succeeds takes back its own failures only.
    parts.clock.advance(HardLockRelaunchAgent::kLongestRetryDelay);
    parts.serviceManager->setFailure(std::nullopt);
    parts.agent.setEnabled(true);
    ASSERT_TRUE(parts.settle());
    EXPECT_EQ(parts.errors.notices(), QStringList{QStringLiteral("The settings file could not be read completely.")});
    // The next spell is told anew, after the notice that stands.
    parts.agent.setEnabled(false);
    ASSERT_TRUE(parts.settle());
    parts.serviceManager->setFailure(diskFull);
    parts.agent.setEnabled(true);
    ASSERT_TRUE(parts.settle());
    EXPECT_EQ(parts.errors.notices(),
              (QStringList{QStringLiteral("The settings file could not be read completely."), diskFull}));
}

TEST(HardLockRelaunchAgent, AFailureWhoseWordsChangeFromTryToTryIsOneNoticeUntilASuccess)
{
    AgentParts parts;
    // systemctl's words name the job it ran, a new one at each try.
    const auto failureOfJob = [](int job) {
        return QStringLiteral("systemctl --user enable --now vesperan-relaunch.timer failed: Job %1 failed.").arg(job);
    };
    const auto tryWithFailure = [&](const std::optional<QString>& failure) {
        parts.serviceManager->setFailure(failure);
        parts.clock.advance(HardLockRelaunchAgent::kLongestRetryDelay);
        parts.agent.setEnabled(true);
        return parts.settle();
    };
    for (int job = 41; job < 44; ++job) {
        ASSERT_TRUE(tryWithFailure(failureOfJob(job)));
        EXPECT_EQ(parts.errors.notices(), QStringList{failureOfJob(job)}) << "one notice, the latest words";
    }
    parts.errors.dismiss();
    for (int job = 44; job < 47; ++job) {
        ASSERT_TRUE(tryWithFailure(failureOfJob(job)));
        EXPECT_TRUE(parts.errors.notices().isEmpty()) << "a dismissed spell stays quiet, job " << job;
    }
    ASSERT_TRUE(tryWithFailure(std::nullopt));
    ASSERT_TRUE(parts.agent.isEnabled());
    // A lock that begins after the success fails anew: a spell of its own, told again.
    parts.agent.setEnabled(false);
    ASSERT_TRUE(parts.settle());
    ASSERT_TRUE(tryWithFailure(failureOfJob(47)));
    EXPECT_EQ(parts.errors.notices(), QStringList{failureOfJob(47)});
}
