/*
 * Checks how a process is recognised again before it is signalled. The parsers are fed text in the
 * format of Linux's /proc files, and the readers are tried on this test process. killProcess takes
 * a process id with the identity read earlier, a start time and an executable, and signals only if
 * both still match. A mismatch is reported as terminated, because the process that was seen is
 * gone; a process that must not be signalled is reported as denied with EPERM.
 */
#include "platform/linux/ProcessIdentity.h"

#include "support/ChildProcesses.h"
#include "support/TimeScale.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

using namespace vesper::platform;
using Result = Workspace::KillOutcome::Result;

namespace {

// Blocks for the whole wait when the process lives on. waitForFinished also returns false for a
// process that had already finished, so the state is needed to tell the two apart.
bool isStillRunning(QProcess& process)
{
    // A signal sent would have ended the process well within this time.
    return !process.waitForFinished(vesper::test::scaledMilliseconds(200)) && process.state() == QProcess::Running;
}

} // namespace

TEST(ProcessIdentity, ReadsTheStartTimeAfterACommandNameWithParentheses)
{
    // The name is field 2 and S is field 3. Counting from the first closing parenthesis would take
    // "name)" for the state, shift everything by one and read 21 instead of 22.
    QByteArray stat = "4242 (my (odd) name) S";
    // Fields 4 to 52, each holding its own number, so that field 22 reads 22.
    for (int field = 4; field <= 52; ++field)
        stat += ' ' + QByteArray::number(field);
    stat += '\n';
    EXPECT_EQ(parseProcessStartTime(stat), 22u);
    // This line ends at field 6, so there is no field 22 to read.
    EXPECT_FALSE(parseProcessStartTime("4242 (short) S 1 2 3").has_value());
    EXPECT_FALSE(parseProcessStartTime("no parenthesis").has_value());
}

TEST(ProcessIdentity, ALaunchedProcessIsOnItsWayToAProgramWhileALauncherOrAnExecIsUnderWay)
{
    const struct
    {
        const char* what;
        QString executable;
        QStringList arguments;
        // True while the process is expected to turn into another program, so its present
        // executable is not yet the one to remember.
        bool onItsWay;
    } cases[] = {
        {"GLib's launch helper",
         QStringLiteral("/usr/libexec/gio-launch-desktop"),
         {QStringLiteral("/usr/libexec/gio-launch-desktop"), QStringLiteral("/usr/bin/sleep")},
         true},
        {"env, as a script's first line has it",
         QStringLiteral("/usr/bin/env"),
         {QStringLiteral("/usr/bin/env"), QStringLiteral("python3"), QStringLiteral("/opt/tool")},
         true},
        {"an exec under way: the new executable, no arguments yet", QStringLiteral("/usr/bin/python3.11"), {}, true},
        {"the program", QStringLiteral("/usr/bin/sleep"), {QStringLiteral("sleep"), QStringLiteral("120")}, false},
        {"a script's interpreter with the script",
         QStringLiteral("/usr/bin/python3.11"),
         {QStringLiteral("/usr/bin/python3"), QStringLiteral("/opt/tool")},
         false},
        {"a program whose name only ends like a launcher",
         QStringLiteral("/usr/bin/xenv"),
         {QStringLiteral("xenv")},
         false},
    };
    for (const auto& item : cases)
        EXPECT_EQ(isOnItsWayToAProgram(item.executable, item.arguments), item.onItsWay) << item.what;
}

TEST(ProcessIdentity, ReadsTheRealUserId)
{
    // The four numbers are the real, effective, saved and file system user ids; the real one comes
    // first.
    EXPECT_EQ(parseRealUserId("Name:\tx\nUmask:\t0022\nUid:\t1000\t1001\t1002\t1003\nGid:\t5\t5\t5\t5\n"), 1000u);
    EXPECT_FALSE(parseRealUserId("Name:\tx\n").has_value());
}

TEST(ProcessIdentity, DescribesThisProcess)
{
    const std::optional<ProcessIdentity> identity = readProcessIdentity(::getpid());
    ASSERT_TRUE(identity.has_value());
    EXPECT_GT(identity->startTime, 0u);
    // The kernel's link to the executable has symbolic links resolved, so the application's own
    // path must be made canonical before comparing.
    EXPECT_EQ(identity->executableTarget, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    EXPECT_EQ(readRealUserId(::getpid()), ::getuid());
    // Its arguments as it was started (the test framework takes its own out of the application's).
    const QStringList arguments = readProcessArguments(::getpid());
    EXPECT_EQ(arguments.value(0), QCoreApplication::arguments().value(0));
    EXPECT_GE(arguments.size(), QCoreApplication::arguments().size());
    EXPECT_TRUE(readProcessArguments(0).isEmpty());
    EXPECT_FALSE(readProcessIdentity(0).has_value());
    // Linux appends " (deleted)" to the link's target once the running executable's file has been
    // removed or replaced.
    EXPECT_EQ(executablePathFromTarget(QStringLiteral("/usr/bin/app (deleted)")), QStringLiteral("/usr/bin/app"));
    EXPECT_EQ(executablePathFromTarget(QStringLiteral("/usr/bin/app")), QStringLiteral("/usr/bin/app"));
}

TEST(ProcessIdentity, KillsOnlyTheProcessThatWasSeen)
{
    vesper::test::ChildProcesses processes;
    QProcess* const child = processes.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child);
    const qint32 pid = static_cast<qint32>(child->processId());
    const std::optional<ProcessIdentity> identity = readProcessIdentity(pid);
    ASSERT_TRUE(identity.has_value());

    struct Case
    {
        const char* name;
        std::optional<ProcessIdentity> expected;
    };
    // Each copy differs from the true identity in one field only, which shows that either mismatch
    // alone is enough to hold the signal back.
    ProcessIdentity laterStart = *identity;
    laterStart.startTime += 1;
    ProcessIdentity otherProgram = *identity;
    otherProgram.executableTarget = QStringLiteral("/usr/bin/other");
    const Case untouched[] = {
        {"nothing was seen", std::nullopt},
        {"another start time: the identifier was reused", laterStart},
        {"another program", otherProgram},
    };
    for (const Case& testCase : untouched) {
        const Workspace::KillOutcome outcome = killProcess(pid, testCase.expected);
        // The result is the same as for a successful kill, so only the check that the child still
        // runs proves that no signal was sent.
        EXPECT_EQ(outcome.result, Result::terminated) << testCase.name;
        EXPECT_TRUE(isStillRunning(*child)) << testCase.name;
    }

    const Workspace::KillOutcome outcome = killProcess(pid, identity);
    EXPECT_EQ(outcome.result, Result::terminated);
    // Waiting also reaps the child; until then its process id would still exist as a zombie.
    ASSERT_TRUE(child->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    // Qt reports CrashExit for a process ended by a signal, while sleep running out would be a
    // normal exit.
    EXPECT_EQ(child->exitStatus(), QProcess::CrashExit);

    // Gone and reaped: there is nothing left to signal.
    EXPECT_EQ(killProcess(pid, identity).result, Result::terminated);
}

TEST(ProcessIdentity, NeverSignalsThisProcessOrNoProcess)
{
    const std::optional<ProcessIdentity> self = readProcessIdentity(::getpid());
    const Workspace::KillOutcome outcome = killProcess(::getpid(), self);
    EXPECT_EQ(outcome.result, Result::denied);
    EXPECT_EQ(outcome.errorNumber, EPERM);
    // To the system's kill call, 0 means the caller's whole process group and -1 every process it
    // may signal, so neither may ever be passed on.
    EXPECT_EQ(killProcess(0, self).result, Result::terminated);
    EXPECT_EQ(killProcess(-1, self).result, Result::terminated);
}

TEST(ProcessIdentity, NeverSignalsTheFirstProcess)
{
    // Only forms that reach no signal even where the refusal were missing: no expected identity, or one that
    // cannot match. Process 1 is not ours to disturb, even to prove the point.
    const struct
    {
        const char* name;
        std::optional<ProcessIdentity> expected;
    } cases[] = {
        {"nothing expected", std::nullopt},
        {"an identity that is not its own", ProcessIdentity{.startTime = ~quint64(0), .executableTarget = {}}},
    };
    for (const auto& testCase : cases) {
        const Workspace::KillOutcome outcome = killProcess(1, testCase.expected);
        // For an ordinary process these identities give terminated. Denied shows that the refusal
        // of process 1 takes precedence over the comparison.
        EXPECT_EQ(outcome.result, Result::denied) << testCase.name;
        EXPECT_EQ(outcome.errorNumber, EPERM) << testCase.name;
    }
}

TEST(ProcessIdentity, DeniesAnotherUsersProcess)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Only root can start a process under another user id, so the test is skipped elsewhere.
    if (::getuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to start a process of another user";
    vesper::test::ChildProcesses processes;
    // setpriv changes the ids and then replaces itself with sleep, so the process id stays the
    // same while the executable changes.
    QProcess* const child =
        processes.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                  QStringLiteral("--clear-groups"), QStringLiteral("sleep"), QStringLiteral("60")});
    ASSERT_TRUE(child);
    const qint32 pid = static_cast<qint32>(child->processId());
    // No event tells when setpriv has become sleep; its user is changed by then.
    std::optional<ProcessIdentity> identity;
    const QDeadlineTimer deadline(vesper::test::scaledMilliseconds(5000));
    while (!deadline.hasExpired()) {
        identity = readProcessIdentity(pid);
        // An identity read while setpriv was still the executable would no longer match once sleep
        // runs, and killProcess would answer terminated instead of denied.
        if (identity && QFileInfo(identity->executableTarget).fileName() == QStringLiteral("sleep"))
            break;
        QThread::msleep(10);
    }
    // The loop also ends when the deadline passes, so the condition is checked once more.
    ASSERT_TRUE(identity && QFileInfo(identity->executableTarget).fileName() == QStringLiteral("sleep"));

    const Workspace::KillOutcome outcome = killProcess(pid, identity);
    // Root may normally signal any user's process, so the refusal comes from killProcess comparing
    // users and not from the kernel.
    EXPECT_EQ(outcome.result, Result::denied);
    EXPECT_EQ(outcome.errorNumber, EPERM);
    EXPECT_TRUE(isStillRunning(*child));
}
