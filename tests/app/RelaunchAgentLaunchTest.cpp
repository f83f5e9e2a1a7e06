#include "app/RealApplicationTest.h"
#include "platform/ServiceManager.h"
#include "support/EventWait.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

const QStringList kAgentArguments = {QString::fromLatin1(platform::kRelaunchAgentArgument)};

/// Long enough for a window that was asked for to be mapped and managed; the normal launch below shows one in
/// well under this time.
constexpr int kNoWindowMilliseconds = 3000;

} // namespace

using RelaunchAgentLaunchTest = test::RealApplicationTest;

TEST_F(RelaunchAgentLaunchTest, TheAgentsLaunchesNeverDisturbTheRunningInstance)
{
    // The agent's first start brings the application up without a window.
    QProcess* first = startApplication(kAgentArguments);
    ASSERT_TRUE(first);
    // Its socket and its database are there once start-up has run, and with it any request to show the window.
    ASSERT_TRUE(test::pollUntil(
        [&] { return QFileInfo::exists(instanceSocketPath()) && QFileInfo::exists(usageDatabasePath()); }, 20000));
    EXPECT_FALSE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, kNoWindowMilliseconds));

    // The agent's next start finds it running, hands it nothing and ends at once, quietly.
    QProcess* second = startApplication(kAgentArguments);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->waitForFinished(test::scaledMilliseconds(10000)));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, kNoWindowMilliseconds));
    EXPECT_EQ(first->state(), QProcess::Running);

    // The user's own launch still brings the running instance forward.
    QProcess* third = startApplication();
    ASSERT_TRUE(third);
    ASSERT_TRUE(third->waitForFinished(test::scaledMilliseconds(10000)));
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(test::pollUntil([&] { return !visibleApplicationWindows().isEmpty(); }, 20000));
    EXPECT_EQ(first->state(), QProcess::Running);
}
