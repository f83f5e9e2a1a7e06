#include "platform/linux/WindowedWorkspace.h"
#include "TestApplicationEntries.h"

#include "platform/linux/ListedWindowsWorkspace.h"
#include "platform/linux/ProcessIdentity.h"
#include "support/CapturedLog.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/ReusedProcessIdentifier.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/WorkspaceEvents.h"

#include <gtest/gtest.h>

#include <limits>
#include <unistd.h>

using namespace vesper::platform;

namespace {

/// The windows a desktop hands over, without a desktop.
class HandedWindowsWorkspace final : public WindowedWorkspace
{
public:
    using WindowedWorkspace::clearApplications;
    using WindowedWorkspace::updateApplications;
    bool forceTerminate(const RunningApplication&) override { return false; }
};

/// The window lists a shell hands over, without a shell.
class ShownWindowsWorkspace final : public ListedWindowsWorkspace
{
public:
    using ListedWindowsWorkspace::showWindows;
    bool forceTerminate(const RunningApplication&) override { return false; }
};

/// The platform's lines that say a window is not followed.
QStringList notFollowed(const vesper::test::CapturedLog& log)
{
    QStringList said;
    for (const vesper::test::CapturedLog::Line& line : log.lines()) {
        if (line.category == QStringLiteral("vesper.platform") && line.text.contains(QStringLiteral("not followed")))
            said.append(line.text);
    }
    return said;
}

} // namespace

// "Why does it not see my window": each window left out says why among the platform's debug lines, once while it
// stays left out.
TEST(WindowedWorkspaceTest, SaysWhyAWindowIsNotFollowed)
{
    // No process can have this number: there is no record of it.
    constexpr qint32 kNoSuchProcess = std::numeric_limits<qint32>::max();
    const struct
    {
        const char* name;
        WindowOwner owner;
        QStringList said;
    } cases[] = {
        {"no app id", {Workspace::kUnknownProcess, QString(), QString()}, {QStringLiteral("without an app id")}},
        {"no process found",
         {Workspace::kUnknownProcess, QStringLiteral("org.example.Mail"), QStringLiteral("org.example.Mail")},
         {QStringLiteral("org.example.Mail"), QStringLiteral("no process was found")}},
        {"no process record",
         {kNoSuchProcess, QStringLiteral("navigator"), QStringLiteral("Firefox")},
         {QStringLiteral("navigator (Firefox)"), QStringLiteral("no record of its process"),
          QString::number(kNoSuchProcess)}},
    };
    const WindowOwner followed{static_cast<qint32>(::getpid()), QStringLiteral("tests"), QStringLiteral("Tests")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HandedWindowsWorkspace workspace;
        const vesper::test::CapturedLog log;
        workspace.updateApplications({followed, c.owner}, Workspace::kUnknownProcess, false);
        ASSERT_EQ(notFollowed(log).size(), 1) << qPrintable(log.text());
        for (const QString& part : c.said)
            EXPECT_TRUE(notFollowed(log).constFirst().contains(part)) << qPrintable(log.text());
        EXPECT_EQ(workspace.runningApplications().size(), 1);
        EXPECT_TRUE(workspace.runningApplication(followed.processIdentifier).has_value());

        // Changes of the desktop while it stays left out say nothing more; once the desktop is gone and back, it is
        // said again.
        workspace.updateApplications({c.owner, followed, c.owner}, followed.processIdentifier, true);
        EXPECT_EQ(notFollowed(log).size(), 1) << qPrintable(log.text());
        workspace.clearApplications();
        workspace.updateApplications({c.owner}, Workspace::kUnknownProcess, false);
        EXPECT_EQ(notFollowed(log).size(), 2) << qPrintable(log.text());
    }
}

// A window whose process cannot be shown is followed all the same, as an application of its own windows named from
// them: by its desktop entry, else its class. It is never signalled, and goes with its windows.
TEST(WindowedWorkspaceTest, FollowsAWindowWhoseProcessCannotBeShownByItsOwnName)
{
    vesper::test::TemporaryHome home;
    vesper::test::SavedVariable dataDirs("XDG_DATA_DIRS");
    ASSERT_TRUE(vesper::test::writeAlphaAndBetaEntries(home.path(), QString()));
    HandedWindowsWorkspace workspace;
    vesper::test::WorkspaceEvents events(workspace);
    const WindowOwner beta{-1, QStringLiteral("beta"), QStringLiteral("VesperBeta")};
    const WindowOwner unlisted{-2, QStringLiteral("handed"), QStringLiteral("HandedOver")};
    const WindowOwner unnamed{-3, QString(), QString()};
    workspace.updateApplications({beta, unlisted, beta, unnamed}, -1, true);

    EXPECT_EQ(events.launched, (QList<qint32>{-1, -2}));
    EXPECT_EQ(events.activated, QList<qint32>{-1});
    RunningApplication betaApplication;
    betaApplication.processIdentifier = -1;
    betaApplication.bundleIdentifier = QStringLiteral("example-beta");
    betaApplication.localizedName = QStringLiteral("Beta Board");
    betaApplication.bundlePath = home.path() + QStringLiteral("/.local/share/applications/example/beta.desktop");
    EXPECT_EQ(workspace.frontmostApplication(), betaApplication);
    const std::optional<RunningApplication> handed = workspace.runningApplication(-2);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->bundleIdentifier, QStringLiteral("HandedOver"));
    EXPECT_EQ(handed->localizedName, QStringLiteral("HandedOver"));
    EXPECT_FALSE(handed->executablePath || handed->bundlePath);
    EXPECT_EQ(workspace.runningApplications().size(), 2);
    // No process can get a signal for it: its desktop's workspace ends its windows, or nobody does.
    EXPECT_EQ(workspace.sendKillSignal(betaApplication).result, Workspace::KillOutcome::Result::failed);

    // Its record goes with its last window.
    workspace.updateApplications({unlisted}, Workspace::kUnknownProcess, true);
    EXPECT_FALSE(workspace.runningApplication(-1).has_value());
    EXPECT_EQ(workspace.runningApplications(), QList<RunningApplication>{*handed});
    EXPECT_EQ(events.launched.size(), 2);
}

// What is learnt of a process never outlives it: a window the shell goes on naming for a process that ended is
// followed by itself from then on, so that whoever takes the number is never taken for its program; the end is seen
// without waiting for the shell's next list.
TEST(WindowedWorkspaceTest, AWindowOutlivingItsProcessIsFollowedByItselfOnceItEnds)
{
    vesper::test::ChildProcesses processes;
    QProcess* program = processes.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(program);
    const auto pid = static_cast<qint32>(program->processId());
    ASSERT_TRUE(vesper::test::pollUntil([&] { return readProcessCommandName(pid) == QStringLiteral("sleep"); }));
    ShownWindowsWorkspace workspace;
    vesper::test::WorkspaceEvents events(workspace);
    const WindowList list{{{QStringLiteral("1"), {pid, QStringLiteral("notes"), QStringLiteral("Notes")}},
                           {QStringLiteral("2"), {pid, QStringLiteral("notes"), QStringLiteral("Notes")}}},
                          pid};
    // What runs when the shell first lists its windows is no launch.
    workspace.showWindows(list, true);
    ASSERT_TRUE(workspace.runningApplication(pid));
    EXPECT_EQ(workspace.runningApplication(pid)->bundleIdentifier, QStringLiteral("sleep"));

    program->kill();
    ASSERT_TRUE(program->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !workspace.runningApplication(pid).has_value(); }));
    const QList<RunningApplication> running = workspace.runningApplications();
    ASSERT_EQ(running.size(), 1);
    EXPECT_TRUE(isWindowOnly(running.first().processIdentifier));
    EXPECT_EQ(running.first().bundleIdentifier, QStringLiteral("Notes"));
    EXPECT_EQ(workspace.frontmostApplication(), running.first());
    EXPECT_EQ(events.launched, QList<qint32>{running.first().processIdentifier});

    // The shell goes on naming the number for the windows: they stay their own; a new window of that number is
    // another process's.
    workspace.showWindows(list, false);
    EXPECT_EQ(workspace.runningApplications(), running);
    WindowList withNew = list;
    withNew.windows.append({QStringLiteral("3"), {pid, QStringLiteral("other"), QStringLiteral("Other")}});
    workspace.showWindows(withNew, false);
    EXPECT_EQ(workspace.runningApplications().first(), running.first());
    EXPECT_EQ(events.launched.size(), 1);

    // Another program takes the number and shows a window, listed before the old ones: it is that program's alone.
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a process a chosen number takes root";
    const vesper::test::ProgramUnderReusedNumber next(pid);
    if (!next.isStarted())
        GTEST_SKIP() << "the kernel does not give out chosen process numbers here (clone3 set_tid)";
    ASSERT_TRUE(vesper::test::pollUntil([&] { return next.isRunningItsProgram(); }));
    WindowList reused{{{QStringLiteral("4"), {pid, QStringLiteral("next"), QStringLiteral("Next")}}}, pid};
    reused.windows.append(list.windows);
    workspace.showWindows(reused, false);
    ASSERT_TRUE(workspace.runningApplication(pid));
    EXPECT_EQ(workspace.runningApplication(pid)->bundleIdentifier, QStringLiteral("sleep"));
    EXPECT_EQ(workspace.runningApplications(),
              (QList<RunningApplication>{*workspace.runningApplication(pid), running.first()}));
    EXPECT_EQ(events.launched, (QList<qint32>{running.first().processIdentifier, pid}));
}
