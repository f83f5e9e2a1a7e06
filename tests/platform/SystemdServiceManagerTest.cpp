/*
 * Checks how the relaunch agent, a systemd service and the timer that starts it, is installed,
 * detected and removed for the user. The fixture points the manager at a temporary home, a
 * temporary runtime folder and a shell script in place of systemctl, so tests can read the unit
 * files, the logged calls and the returned failure text side by side. Files drive the script: one
 * named after a verb makes that verb fail, and the log grows until a test deletes it. Installing
 * and removing return no value on success and a message for the user on failure.
 */
#include "platform/linux/SystemdServiceManager.h"
#include "support/PrivateMessageBus.h"
#include "support/TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesper::platform;

namespace {

// These names must match the files the manager writes as well as the unit names in the expected
// systemctl calls.
const QString kService = QStringLiteral("com.vesper.hardlock.relaunch.service");
const QString kTimer = QStringLiteral("com.vesper.hardlock.relaunch.timer");

// Stands in for systemctl: records each call's arguments and fails a verb when the test left a file named
// fail-<verb>, whose content goes to standard error.
const char kFakeSystemctl[] = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$*" >> "$here/calls.log"
if [ -f "$here/fail-$2" ]; then
    cat "$here/fail-$2" >&2
    exit 1
fi
exit 0
)";

// A file that cannot be opened reads as empty, so a missing call log means no calls, and a missing
// unit file cannot match an expected text.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. Missing parent folders are made first, and an
// existing file is replaced, not appended to.
void writeFile(const QString& path, const QByteArray& contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// Each test gets fresh folders, but the environment variable belongs to the whole process and has
// to be put back afterwards.
class SystemdServiceManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fakeFolder.isValid());
        // The session's user manager runs, unless a test says otherwise.
        savedRuntimeFolder = qgetenv("XDG_RUNTIME_DIR");
        // Asked before the variable is overwritten, so that TearDown() can tell an unset variable
        // from an empty one.
        runtimeWasSet = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        // An ordinary empty file takes the socket's place. Tests delete it to act out a session
        // without a user manager.
        writeFile(userManagerSocket(), "");
        writeFile(systemctlPath(), kFakeSystemctl);
        // writeFile() does not make the script executable, and without that permission it could
        // not be started as a program.
        QFile::setPermissions(systemctlPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        if (runtimeWasSet)
            qputenv("XDG_RUNTIME_DIR", savedRuntimeFolder);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

    QString systemctlPath() const { return fakeFolder.filePath(QStringLiteral("systemctl")); }
    QString userManagerSocket() const { return runtime.filePath(QStringLiteral("systemd/private")); }

    /// The calls the fake received, one line of space-joined arguments each.
    QStringList calls() const
    {
        // Skipping empty parts drops the piece after the last line break. As the arguments are
        // joined by spaces, the log cannot show whether a space lay inside an argument or between
        // two.
        return QString::fromUtf8(readFile(fakeFolder.filePath(QStringLiteral("calls.log"))))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // The script looks at its second argument, since the first is --user. The file's presence
    // alone makes the verb fail, so empty text gives a failure without any message, and it goes on
    // failing until the file is deleted.
    void failVerb(const QString& verb, const QByteArray& standardError)
    {
        writeFile(fakeFolder.filePath(QStringLiteral("fail-") + verb), standardError);
    }

    // Covers the verbs of both installing and removing, so no call in either sequence can succeed.
    void failEveryVerb()
    {
        for (const char* verb : {"stop", "reset-failed", "daemon-reload", "enable", "disable"})
            failVerb(QString::fromLatin1(verb), "Failed to connect to bus: No medium found\n");
    }

    vesper::test::TemporaryHome home;
    QTemporaryDir fakeFolder;
    QTemporaryDir runtime;
    QByteArray savedRuntimeFolder;
    bool runtimeWasSet = false;
    // Must follow fakeFolder, which systemctlPath() reads here. The manager is built before
    // SetUp() has written the script, so the script need not exist at that point. The path holds a
    // space, a percent sign and a dollar sign to exercise the escaping of the service file.
    SystemdServiceManager manager{QStringLiteral("/opt/my apps/100%/$vesperan"), systemctlPath()};
};

// The order is part of the check: units are reloaded before the timer is touched, and old state is
// stopped and reset before the timer is enabled. Tests also cut this list or add to it, so a
// change here reaches the failure cases.
const QStringList kInstallCalls = {
    QStringLiteral("--user daemon-reload"),
    QStringLiteral("--user stop com.vesper.hardlock.relaunch.timer"),
    QStringLiteral("--user reset-failed com.vesper.hardlock.relaunch.service com.vesper.hardlock.relaunch.timer"),
    QStringLiteral("--user enable --now com.vesper.hardlock.relaunch.timer"),
};

} // namespace

// Checks the escaping on its own, without a fixture or files. A path either comes back in a form
// that names the same program or is refused with no value.
TEST(SystemdServiceManager, KeepsThePathWholeOrRefusesIt)
{
    struct Case
    {
        const char* name;
        QString path;
        std::optional<QString> program;
    };
    // Only a space brings quotation marks around the path. A percent sign is doubled, so
    // /opt/100%/ becomes /opt/100%%/, while ${HOME} stays as it is. Quotes, backslashes and
    // control characters are refused rather than escaped.
    const Case cases[] = {
        {"plain path", QStringLiteral("/usr/bin/vesperan"), QStringLiteral("/usr/bin/vesperan")},
        {"space", QStringLiteral("/opt/my apps/vesperan"), QStringLiteral("\"/opt/my apps/vesperan\"")},
        // systemd expands specifiers in the program's path but no variables.
        {"specifier and variable", QStringLiteral("/opt/100%/${HOME}/v"), QStringLiteral("/opt/100%%/${HOME}/v")},
        {"double quote", QStringLiteral("/a\"b"), std::nullopt},
        {"single quote", QStringLiteral("/it's/v"), std::nullopt},
        {"backslash", QStringLiteral("/a\\b"), std::nullopt},
        {"line break", QStringLiteral("/a\nb"), std::nullopt},
        {"tab", QStringLiteral("/a\tb"), std::nullopt},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(systemdExecStartProgram(testCase.path), testCase.program) << testCase.name;
}

TEST_F(SystemdServiceManagerTest, InstallWritesBothUnitsAndStartsTheTimer)
{
    // No folder was given to the manager, so this is its default, and it lies inside the temporary
    // home.
    EXPECT_EQ(manager.unitFolder(), home.path() + QStringLiteral("/.config/systemd/user"));
    EXPECT_FALSE(manager.relaunchAgentExists());

    EXPECT_EQ(manager.installRelaunchAgent(), std::nullopt);

    // Compared byte for byte. The fixture's path shows both rules at once: the space brings the
    // quotes, 100% becomes 100%%, and $vesperan is left alone. The argument stands outside the
    // quotes, or it would become part of the program's path.
    EXPECT_EQ(readFile(manager.servicePath()), QByteArray("[Unit]\n"
                                                          "Description=Vesperan hard-lock relaunch\n"
                                                          "StartLimitIntervalSec=0\n"
                                                          "\n"
                                                          "[Service]\n"
                                                          "Type=oneshot\n"
                                                          "ExecStart=\"/opt/my apps/100%%/$vesperan\" "
                                                          "--relaunch-agent\n"));
    // The timer names its service, so this text and kService have to change together.
    EXPECT_EQ(readFile(manager.timerPath()), QByteArray("[Unit]\n"
                                                        "Description=Vesperan hard-lock relaunch\n"
                                                        "\n"
                                                        "[Timer]\n"
                                                        "OnActiveSec=0\n"
                                                        "OnUnitActiveSec=3s\n"
                                                        "AccuracySec=1s\n"
                                                        "Unit=com.vesper.hardlock.relaunch.service\n"
                                                        "\n"
                                                        "[Install]\n"
                                                        "WantedBy=timers.target\n"));
    EXPECT_EQ(manager.servicePath(), manager.unitFolder() + u'/' + kService);
    EXPECT_EQ(manager.timerPath(), manager.unitFolder() + u'/' + kTimer);
    EXPECT_EQ(calls(), kInstallCalls);
    EXPECT_TRUE(manager.relaunchAgentExists());
}

// The timer and the service may not be loaded on a first install, so failures of stop and
// reset-failed are passed over. The full call list shows that neither cut the sequence short.
TEST_F(SystemdServiceManagerTest, InstallIgnoresFailedPreparationsOnly)
{
    failVerb(QStringLiteral("stop"), "Unit com.vesper.hardlock.relaunch.timer not loaded.\n");
    failVerb(QStringLiteral("reset-failed"), "Unit com.vesper.hardlock.relaunch.service not loaded.\n");
    EXPECT_EQ(manager.installRelaunchAgent(), std::nullopt);
    EXPECT_EQ(calls(), kInstallCalls);
    EXPECT_TRUE(manager.relaunchAgentExists());
}

TEST_F(SystemdServiceManagerTest, FailedLoadReportsAndLeavesNoUnitBehind)
{
    struct Case
    {
        const char* name;
        QString verb;
        QByteArray standardError;
        QString failure;
        QStringList calls;
    };
    // Expected once enable has been tried, because the timer may be partly set up by then. The
    // reload comes last so that systemd forgets the deleted files.
    const QStringList rollback = {QStringLiteral("--user disable --now com.vesper.hardlock.relaunch.timer"),
                                  QStringLiteral("--user daemon-reload")};
    // What follows "failed: " is the trimmed error output. With empty or undecodable output the
    // message ends in "failed." instead. A failing daemon-reload is the first call, so nothing has
    // been enabled, and the expected list is that one call with no rollback.
    const Case cases[] = {
        {"enable with standard error", QStringLiteral("enable"), "\n  Failed to connect to bus: No medium found\n",
         QStringLiteral("systemctl --user enable --now com.vesper.hardlock.relaunch.timer failed: Failed to connect "
                        "to bus: No medium found"),
         kInstallCalls + rollback},
        {"enable without standard error", QStringLiteral("enable"), "",
         QStringLiteral("systemctl --user enable --now com.vesper.hardlock.relaunch.timer failed."),
         kInstallCalls + rollback},
        {"enable with undecodable standard error", QStringLiteral("enable"), "\xff\xfe",
         QStringLiteral("systemctl --user enable --now com.vesper.hardlock.relaunch.timer failed."),
         kInstallCalls + rollback},
        {"daemon-reload", QStringLiteral("daemon-reload"), "Access denied\n",
         QStringLiteral("systemctl --user daemon-reload failed: Access denied"), kInstallCalls.mid(0, 1)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The script appends to its log, so calls of the previous case would otherwise be counted
        // in this one.
        QFile::remove(fakeFolder.filePath(QStringLiteral("calls.log")));
        failVerb(testCase.verb, testCase.standardError);

        EXPECT_EQ(manager.installRelaunchAgent(), testCase.failure);
        EXPECT_EQ(calls(), testCase.calls);
        // Both files were written before the first systemctl call, so a failed install has to
        // delete them again, even when it makes no rollback calls.
        EXPECT_FALSE(QFileInfo::exists(manager.servicePath()));
        EXPECT_FALSE(QFileInfo::exists(manager.timerPath()));
        EXPECT_FALSE(manager.relaunchAgentExists());

        // Each case is to have a single failing verb; a file left behind would carry its failure
        // into later cases.
        QFile::remove(fakeFolder.filePath(QStringLiteral("fail-") + testCase.verb));
    }
}

TEST_F(SystemdServiceManagerTest, WithoutAUserManagerInstallRunsSystemctlOnceAndSaysWhatCannotBe)
{
    // No systemd user session: every call fails alike, so after the first there is nothing to learn or undo, and
    // what systemctl says of it tells the user nothing.
    failEveryVerb();
    // With this file in place a failing daemon-reload is reported in systemctl's own words;
    // without it the same failure gives the plain text below.
    ASSERT_TRUE(QFile::remove(userManagerSocket()));
    EXPECT_EQ(manager.installRelaunchAgent(),
              QStringLiteral("Vesperan cannot restart itself after it is ended on this desktop: it needs a systemd "
                             "user session."));
    // The one logged call shows that the install gave up after its first failure and ran no
    // rollback.
    EXPECT_EQ(calls(), QStringList{QStringLiteral("--user daemon-reload")});
    EXPECT_FALSE(QFileInfo::exists(manager.servicePath()));
    EXPECT_FALSE(manager.relaunchAgentExists());

    // Without a runtime folder there is no user manager either.
    qunsetenv("XDG_RUNTIME_DIR");
    // The verbs still fail here, as their files were not removed. TearDown() restores the
    // variable.
    EXPECT_EQ(manager.installRelaunchAgent(), noUserServiceManagerText());
}

/// This machine's own systemctl, in a session without a user manager (as in many containers).
TEST_F(SystemdServiceManagerTest, TheRealSystemctlWithoutAUserManagerGivesThePlainText)
{
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty())
        GTEST_SKIP() << "systemctl is not installed (Debian package: systemd)";
    // The real systemctl inherits the temporary runtime folder, which now has no manager's socket
    // to connect to.
    ASSERT_TRUE(QFile::remove(userManagerSocket()));
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Replaced as well, so that systemctl cannot reach the user's own session through the message
    // bus and change its units.
    qputenv("DBUS_SESSION_BUS_ADDRESS", vesper::test::kNoSessionBus);
    SystemdServiceManager real(QStringLiteral("/opt/vesperan/vesperan"), systemctl);
    EXPECT_EQ(real.installRelaunchAgent(), noUserServiceManagerText());
    EXPECT_FALSE(real.relaunchAgentExists());
    if (!bus.isNull())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

TEST_F(SystemdServiceManagerTest, UnwritableAgentRunsNothing)
{
    const QString prefix = QStringLiteral("Unable to write hard-lock relaunch agent: ");
    {
        SCOPED_TRACE("a path systemd cannot start");
        // The single quote makes the path one that cannot be written into a service file, so the
        // install must fail before it creates anything.
        SystemdServiceManager quoted(QStringLiteral("/opt/it's/vesperan"), systemctlPath());
        EXPECT_EQ(quoted.installRelaunchAgent(),
                  prefix + QStringLiteral("systemd cannot start a program whose path holds quotes, backslashes or "
                                          "control characters."));
        EXPECT_FALSE(QFileInfo::exists(quoted.servicePath()));
    }
    {
        SCOPED_TRACE("a file where the unit folder should be");
        // An ordinary file at .config/systemd keeps the folder .config/systemd/user from being
        // made below it.
        writeFile(home.path() + QStringLiteral("/.config/systemd"), "not a folder");
        const std::optional<QString> failure = manager.installRelaunchAgent();
        ASSERT_TRUE(failure.has_value());
        // The reason after the prefix is not fixed by this test, so it only has to be there.
        EXPECT_TRUE(failure->startsWith(prefix) && failure->size() > prefix.size()) << failure->toStdString();
    }
    // Covers both blocks above: neither failure got as far as daemon-reload.
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_FALSE(manager.relaunchAgentExists());
}

TEST_F(SystemdServiceManagerTest, RemovalDeletesTheUnitsWhateverSystemctlSays)
{
    ASSERT_EQ(manager.installRelaunchAgent(), std::nullopt);
    // Drops the calls of the install, leaving those of the removal to compare.
    QFile::remove(fakeFolder.filePath(QStringLiteral("calls.log")));
    failEveryVerb();

    // Both systemctl calls fail here, yet the removal counts as done because the files are gone.
    EXPECT_EQ(manager.removeRelaunchAgent(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(manager.servicePath()));
    EXPECT_FALSE(QFileInfo::exists(manager.timerPath()));
    EXPECT_FALSE(manager.relaunchAgentExists());
    // The service is never stopped: its process may be the application asking for the removal.
    EXPECT_EQ(calls(), QStringList({QStringLiteral("--user disable --now com.vesper.hardlock.relaunch.timer"),
                                    QStringLiteral("--user daemon-reload")}));

    // Nothing left to remove is no failure either.
    EXPECT_EQ(manager.removeRelaunchAgent(), std::nullopt);
}

TEST_F(SystemdServiceManagerTest, UndeletableUnitGivesTheRemovalText)
{
    ASSERT_EQ(manager.installRelaunchAgent(), std::nullopt);
    // A non-empty folder in the timer's place cannot be removed as a file, even by root.
    QFile::remove(manager.timerPath());
    // writeFile() makes the parent folders of the path it is given, so the timer's own name
    // becomes a folder with a file inside.
    writeFile(manager.timerPath() + QStringLiteral("/keep"), "x");

    const std::optional<QString> failure = manager.removeRelaunchAgent();
    ASSERT_TRUE(failure.has_value());
    const QString prefix = QStringLiteral("Unable to remove hard-lock relaunch agent: ");
    EXPECT_TRUE(failure->startsWith(prefix) && failure->size() > prefix.size()) << failure->toStdString();
    // Something still stands at the timer's path, so the agent goes on counting as present after
    // the failed removal.
    EXPECT_TRUE(manager.relaunchAgentExists());
    // One undeletable unit must not keep the other from being deleted, nor stop the reload checked
    // next.
    EXPECT_FALSE(QFileInfo::exists(manager.servicePath()));
    EXPECT_EQ(calls().last(), QStringLiteral("--user daemon-reload"));
}

TEST_F(SystemdServiceManagerTest, MissingSystemctlFailsToStart)
{
    // The third argument replaces the default unit folder. The named program does not exist, so
    // each attempt to run it fails before there is any exit code or error output.
    SystemdServiceManager missing(QStringLiteral("/usr/bin/vesperan"), fakeFolder.filePath(QStringLiteral("absent")),
                                  home.path() + QStringLiteral("/units"));
    EXPECT_EQ(missing.unitFolder(), home.path() + QStringLiteral("/units"));

    const std::optional<QString> failure = missing.installRelaunchAgent();
    ASSERT_TRUE(failure.has_value());
    // Differs from the text for a command that ran and failed, which names the command's
    // arguments.
    const QString prefix = QStringLiteral("systemctl failed to start: ");
    EXPECT_TRUE(failure->startsWith(prefix) && failure->size() > prefix.size()) << failure->toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing.servicePath()));
    EXPECT_FALSE(missing.relaunchAgentExists());

    // The failed install left nothing behind, so a timer is placed by hand to give the removal
    // something to delete. It must succeed without a working systemctl.
    writeFile(missing.timerPath(), relaunchTimerUnit());
    EXPECT_EQ(missing.removeRelaunchAgent(), std::nullopt);
    EXPECT_FALSE(missing.relaunchAgentExists());
}

TEST_F(SystemdServiceManagerTest, ExistenceFollowsTheTimerFile)
{
    // The dereference relies on this path being acceptable; for a refused path there would be no
    // value to read.
    writeFile(manager.servicePath(), *relaunchServiceUnit(QStringLiteral("/usr/bin/vesperan")));
    EXPECT_FALSE(manager.relaunchAgentExists());
    writeFile(manager.timerPath(), relaunchTimerUnit());
    EXPECT_TRUE(manager.relaunchAgentExists());
    // The service file is still there, which shows again that it does not count by itself.
    QFile::remove(manager.timerPath());
    EXPECT_FALSE(manager.relaunchAgentExists());
}
