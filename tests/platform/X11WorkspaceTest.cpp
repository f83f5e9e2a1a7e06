#include "platform/linux/X11Workspace.h"
#include "TestApplicationEntries.h"
#include "XConnectionPrograms.h"
#include "support/SavedVariable.h"

#include "platform/linux/ProcessIdentity.h"
#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/HandedOverXClient.h"
#include "support/PrivateMessageBus.h"
#include "support/ReusedProcessIdentifier.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"
#include "support/WorkspaceEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

using namespace vesper::platform;
using Result = Workspace::KillOutcome::Result;
using vesper::test::canonicalExecutable;
using vesper::test::kXProgram;
using vesper::test::printedProcess;
using vesper::test::ProgramUnderNumber;
using vesper::test::SavedVariable;
using vesper::test::WorkspaceEvents;

/// A virtual desktop of the test's own, and desktop entries in a temporary home.
class X11WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = vesper::test::VirtualDesktop::missingTool())
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        ASSERT_TRUE(vesper::test::writeAlphaAndBetaEntries(m_home.path(), QStringLiteral("vesperalpha")));
        ASSERT_TRUE(m_desktop.start()) << "no virtual display could be started";
        m_display = m_desktop.display();
    }

    QProcess* startClient(const QString& name) { return m_desktop.startClient(name); }
    bool activate(const QString& name) { return m_desktop.activate(name); }

    RunningApplication expected(qint32 pid, const QString& id, const QString& name, const QString& entryFile) const
    {
        return vesper::test::expectedApplication(m_home.path(), pid, id, name, entryFile, QStringLiteral("xmessage"));
    }

    vesper::test::TemporaryHome m_home;
    SavedVariable m_dataDirs{"XDG_DATA_DIRS"};
    vesper::test::VirtualDesktop m_desktop;
    vesper::test::ChildProcesses& m_processes = m_desktop.processes();
    QString m_display;
};

TEST_F(X11WorkspaceTest, FollowsTheFrontAndRunningApplicationsAndEndsThem)
{
    X11Workspace workspace(m_display);
    ASSERT_TRUE(workspace.isConnected());
    WorkspaceEvents events(workspace);

    QProcess* alpha = startClient(QStringLiteral("vesperalpha"));
    QProcess* beta = startClient(QStringLiteral("vesperbeta"));
    ASSERT_TRUE(alpha && beta);
    const auto alphaPid = static_cast<qint32>(alpha->processId());
    const auto betaPid = static_cast<qint32>(beta->processId());
    ASSERT_TRUE(vesper::test::runEventsUntil(
        [&] { return workspace.runningApplication(alphaPid) && workspace.runningApplication(betaPid); }));

    const RunningApplication alphaApp =
        expected(alphaPid, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                 QStringLiteral("org.example.Alpha.desktop"));
    const RunningApplication betaApp = expected(betaPid, QStringLiteral("example-beta"), QStringLiteral("Beta Board"),
                                                QStringLiteral("example/beta.desktop"));
    EXPECT_EQ(workspace.runningApplication(alphaPid), alphaApp);
    EXPECT_EQ(workspace.runningApplication(betaPid), betaApp);
    const QList<RunningApplication> running = workspace.runningApplications();
    EXPECT_EQ(running.size(), 2);
    EXPECT_TRUE(running.contains(alphaApp) && running.contains(betaApp));
    EXPECT_EQ(events.launched.count(alphaPid), 1);
    EXPECT_EQ(events.launched.count(betaPid), 1);

    // A kill for an application that is not the one reported reaches nobody; alpha can still take the focus.
    RunningApplication impostor = alphaApp;
    impostor.executablePath = QStringLiteral("/usr/bin/something-else");
    EXPECT_EQ(workspace.sendKillSignal(impostor).result, Result::terminated);
    RunningApplication self = alphaApp;
    self.processIdentifier = ::getpid();
    EXPECT_EQ(workspace.sendKillSignal(self).result, Result::denied);

    ASSERT_TRUE(activate(QStringLiteral("vesperalpha")));
    ASSERT_TRUE(vesper::test::runEventsUntil(
        [&] { return !events.activated.isEmpty() && events.activated.last() == alphaPid; }));
    EXPECT_EQ(workspace.frontmostApplication(), alphaApp);

    ASSERT_TRUE(activate(QStringLiteral("vesperbeta")));
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return events.activated.last() == betaPid; }));
    EXPECT_EQ(workspace.frontmostApplication(), betaApp);

    const Workspace::KillOutcome killed = workspace.sendKillSignal(alphaApp);
    EXPECT_EQ(killed.result, Result::terminated);
    ASSERT_TRUE(alpha->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    EXPECT_EQ(alpha->exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !workspace.runningApplication(alphaPid); }));
    EXPECT_EQ(workspace.runningApplications(), QList<RunningApplication>{betaApp});

    // Asking the window manager to close beta's windows ends xmessage.
    EXPECT_TRUE(workspace.forceTerminate(betaApp));
    ASSERT_TRUE(beta->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    // Openbox may leave the property naming the closed window: nothing is in front all the same.
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplications().isEmpty(); }));
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_EQ(events.activated.last(), Workspace::kUnknownProcess);
    EXPECT_FALSE(workspace.forceTerminate(betaApp));
    EXPECT_EQ(workspace.sendKillSignal(betaApp).result, Result::terminated);
    EXPECT_EQ(events.launched.size(), 2);
}

TEST_F(X11WorkspaceTest, SwitchesInQuickSuccessionEndOnTheLastWindow)
{
    QProcess* alpha = startClient(QStringLiteral("vesperalpha"));
    QProcess* beta = startClient(QStringLiteral("vesperbeta"));
    ASSERT_TRUE(alpha && beta);
    X11Workspace workspace(m_display);
    ASSERT_TRUE(workspace.isConnected());
    WorkspaceEvents events(workspace);
    const auto frontIs = [&](const QProcess* client) {
        return vesper::test::runEventsUntil([&] {
            const std::optional<RunningApplication> front = workspace.frontmostApplication();
            return front && front->processIdentifier == static_cast<qint32>(client->processId());
        });
    };

    // The changes reach the workspace together, some before and some after it asks for the active window: the
    // answer it keeps is the last one either way.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(activate(QStringLiteral("vesperalpha")));
        ASSERT_TRUE(activate(QStringLiteral("vesperbeta")));
        ASSERT_TRUE(activate(QStringLiteral("vesperalpha")));
        ASSERT_TRUE(frontIs(alpha)) << "round " << round;
        ASSERT_TRUE(activate(QStringLiteral("vesperbeta")));
        ASSERT_TRUE(frontIs(beta)) << "round " << round;
    }
    EXPECT_EQ(events.activated.last(), static_cast<qint32>(beta->processId()));
}

namespace {

/// Debian's own Python, with GLib's introspection.
const QString kSystemPython = QStringLiteral("/usr/bin/python3");

/// The window manager's list of windows, read on a connection of the test's own that stays open, so that no client
/// comes and goes on the display while the test reads it.
class ListedWindows
{
public:
    explicit ListedWindows(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    {
        const QByteArray name("_NET_CLIENT_LIST");
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (atom)
            m_clientList = atom->atom;
        std::free(atom);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~ListedWindows() { xcb_disconnect(m_connection); }

    /// The connection's descriptor.
    int descriptor() const { return xcb_get_file_descriptor(m_connection); }

    /// Waits for the list to satisfy the condition without running this thread's event loop, so that what the
    /// workspace is told meanwhile waits, unread, as on a busy machine. The list, or nothing when the time is up.
    std::optional<QList<quint32>> waitUnheard(const std::function<bool(const QList<quint32>&)>& condition) const
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < vesper::test::scaledMilliseconds(10000)) {
            const QList<quint32> windows = read();
            if (condition(windows))
                return windows;
            QThread::msleep(20);
        }
        return std::nullopt;
    }

private:
    QList<quint32> read() const
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, m_clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        QList<quint32> windows;
        if (reply && reply->format == 32) {
            const auto* values = static_cast<const quint32*>(xcb_get_property_value(reply));
            windows = QList<quint32>(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return windows;
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_clientList = XCB_NONE;
    xcb_window_t m_root = XCB_NONE;
};

bool nonEmpty(const QList<quint32>& windows)
{
    return !windows.isEmpty();
}

} // namespace

TEST_F(X11WorkspaceTest, AWindowIdentifierThatComesBackNamesTheNewProgram)
{
    // The X server hands a freed client's identifiers to the next client, so that a program started as the last one
    // ended shows the same window identifier. The end and the new window reach a busy workspace in one batch.
    X11Workspace workspace(m_display);
    WorkspaceEvents events(workspace);
    const ListedWindows listedWindows(m_display);
    QProcess* first = startClient(QStringLiteral("vesperalpha"));
    ASSERT_TRUE(first);
    const auto firstPid = static_cast<qint32>(first->processId());
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplication(firstPid).has_value(); }));
    const std::optional<QList<quint32>> listed = listedWindows.waitUnheard(nonEmpty);
    ASSERT_TRUE(listed);

    first->kill();
    ASSERT_TRUE(first->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    ASSERT_TRUE(listedWindows.waitUnheard([](const QList<quint32>& windows) { return windows.isEmpty(); }));
    QProcess* second = startClient(QStringLiteral("vesperalpha"));
    ASSERT_TRUE(second);
    const auto secondPid = static_cast<qint32>(second->processId());
    ASSERT_EQ(listedWindows.waitUnheard(nonEmpty), listed)
        << "the server gave the new program another window identifier";

    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplication(secondPid).has_value(); }));
    EXPECT_FALSE(workspace.runningApplication(firstPid).has_value());
    EXPECT_EQ(events.launched, (QList<qint32>{firstPid, secondPid}));
    EXPECT_EQ(workspace.sendKillSignal(*workspace.runningApplication(secondPid)).result, Result::terminated);
    EXPECT_TRUE(second->waitForFinished(vesper::test::scaledMilliseconds(5000)));
}

TEST_F(X11WorkspaceTest, AProgramThatTheDesktopAnnouncesIsLaunchedBeforeAnyWindow)
{
    if (!vesper::test::canStartPrivateMessageBus() || !QFileInfo::exists(kSystemPython) ||
        QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || ::getuid() != 0)
        GTEST_SKIP() << "needs dbus-daemon, python3, setpriv and root";
    const std::optional<QString> address = vesper::test::startPrivateMessageBus(m_processes);
    ASSERT_TRUE(address);
    const QString entryPath = m_home.path() + QStringLiteral("/.local/share/applications/org.example.Gamma.desktop");
    // A program that never shows a window: only the announcement can tell of it.
    ASSERT_TRUE(vesper::test::writeTextFile(
        entryPath, QStringLiteral("[Desktop Entry]\nType=Application\nName=Gamma Game\nExec=sleep 120\n")));
    // Programs that are scripts run as their interpreter, the script named after it (through `env` one exec later).
    const struct
    {
        QString name;
        QString interpreter;
        QString id;
        QString title;
    } scripts[] = {
        {QStringLiteral("delta-tool"), kSystemPython, QStringLiteral("org.example.Delta"),
         QStringLiteral("Delta Tool")},
        {QStringLiteral("epsilon-tool"), QStringLiteral("/usr/bin/env python3"), QStringLiteral("org.example.Epsilon"),
         QStringLiteral("Epsilon Tool")},
    };
    // All written before the workspace first reads the installed entries, so that it never reads them before the
    // change of a folder reaches it.
    for (const auto& script : scripts) {
        const QString path = m_home.path() + QStringLiteral("/bin/") + script.name;
        ASSERT_TRUE(vesper::test::writeTextFile(path, QStringLiteral("#!") + script.interpreter +
                                                          QStringLiteral("\nimport time\ntime.sleep(120)\n")));
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(vesper::test::writeTextFile(m_home.path() + QStringLiteral("/.local/share/applications/") +
                                                    script.id + QStringLiteral(".desktop"),
                                                QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                                                    script.title + QStringLiteral("\nExec=") + path + u'\n'));
    }
    // Named connections outlive the test unless ended, and a repeated test would find them closed.
    const struct Connections
    {
        ~Connections()
        {
            QDBusConnection::disconnectFromBus(QStringLiteral("vesper-launches"));
            QDBusConnection::disconnectFromBus(QStringLiteral("vesper-launches-stranger"));
        }
    } connections;
    X11Workspace workspace(m_display);
    WorkspaceEvents events(workspace);
    workspace.followLaunchAnnouncements(QDBusConnection::connectToBus(*address, QStringLiteral("vesper-launches")));
    QDBusConnection stranger = QDBusConnection::connectToBus(*address, QStringLiteral("vesper-launches-stranger"));
    ASSERT_TRUE(stranger.isConnected());

    // Anyone on the bus may announce any process under any entry: what the process is, /proc says.
    QProcess* unrelated = m_processes.start(QStringLiteral("cat"), {});
    QProcess* foreign = m_processes.start(
        QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), QStringLiteral("sleep"), QStringLiteral("60")});
    QProcess* ended = m_processes.start(QStringLiteral("true"), {});
    ASSERT_TRUE(unrelated && foreign && ended);
    const qint64 endedPid = ended->processId();
    ASSERT_TRUE(ended->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    const auto unrelatedPid = static_cast<qint32>(unrelated->processId());
    // No event tells when setpriv has become nobody's.
    ASSERT_TRUE(
        vesper::test::pollUntil([&] { return readRealUserId(static_cast<qint32>(foreign->processId())) == 65534U; }));
    const struct
    {
        qint64 pid;
        const char* what;
    } announcements[] = {
        {unrelatedPid, "a process of the user's that runs another program"},
        {foreign->processId(), "another user's process"},
        {endedPid, "a process that is gone"},
        {::getpid(), "this process"},
        {1, "the system's first process"},
        {-5, "no process"},
    };
    for (const auto& announcement : announcements) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/gtk/gio/DesktopAppInfo"),
                                       QStringLiteral("org.gtk.gio.DesktopAppInfo"), QStringLiteral("Launched"));
        signal << entryPath.toLocal8Bit() << QString() << announcement.pid << QStringList() << QVariantMap();
        ASSERT_TRUE(stranger.send(signal)) << announcement.what;
    }
    // Taken in by the bus before the real announcement is sent.
    stranger.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));

    QProcessEnvironment environment = m_desktop.environment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *address);
    // `env` finds Debian's own Python, not a version manager's wrapper script that would start it later.
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    // GLib's own launch, which announces it; the launcher waits until the announcement is out, as a menu or dock that
    // goes on running has it sent (`gio launch` may exit before it is).
    const auto launch = [&](const QString& entry) {
        return m_processes.start(kSystemPython,
                                 {QStringLiteral("-c"),
                                  QStringLiteral("import sys\n"
                                                 "from gi.repository import Gio\n"
                                                 "Gio.DesktopAppInfo.new_from_filename(sys.argv[1]).launch([], None)\n"
                                                 "Gio.bus_get_sync(Gio.BusType.SESSION).flush_sync()\n"),
                                  entry},
                                 environment);
    };
    ASSERT_TRUE(launch(entryPath));
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return events.launched.size() == 2; }))
        << "waited for the unrelated process and Gamma to be announced as launched; launched: "
        << testing::PrintToString(events.launched.toList());
    const qint32 launched = events.launched.last();
    EXPECT_EQ(events.launched.first(), unrelatedPid);
    EXPECT_EQ(readProcessCommandName(launched), QStringLiteral("sleep"));
    const std::optional<ProcessIdentity> identity = readProcessIdentity(launched);

    EXPECT_EQ(workspace.runningApplication(unrelatedPid)->bundleIdentifier, QStringLiteral("cat"));
    const std::optional<RunningApplication> gamma = workspace.runningApplication(launched);
    ASSERT_TRUE(gamma);
    EXPECT_EQ(gamma->bundleIdentifier, QStringLiteral("org.example.Gamma"));
    EXPECT_EQ(gamma->localizedName, QStringLiteral("Gamma Game"));
    // Without a window it is no running application of the desktop's, but it can be ended.
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
    EXPECT_EQ(workspace.sendKillSignal(*gamma).result, Result::terminated);
    ASSERT_TRUE(vesper::test::pollUntil([&] { return readProcessIdentity(launched) != identity; }));
    EXPECT_FALSE(workspace.runningApplication(launched).has_value());

    // A program that is a script is named after the script's entry, whatever its process was when announced.
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name.toStdString());
        const qsizetype launchesBefore = events.launched.size();
        ASSERT_TRUE(launch(m_home.path() + QStringLiteral("/.local/share/applications/") + script.id +
                           QStringLiteral(".desktop")));
        ASSERT_TRUE(vesper::test::runEventsUntil([&] { return events.launched.size() > launchesBefore; }))
            << "waited for the launch of " << script.name.toStdString()
            << " to be announced; launched: " << testing::PrintToString(events.launched.toList());
        const qint32 scriptPid = events.launched.last();
        const auto runs = [&] { return readProcessArguments(scriptPid).join(u' ').toStdString(); };
        const std::optional<RunningApplication> tool = workspace.runningApplication(scriptPid);
        ASSERT_TRUE(tool) << "announced " << scriptPid << " no longer counts as running; it runs: " << runs();
        EXPECT_EQ(tool->bundleIdentifier, script.id)
            << "launched: " << testing::PrintToString(events.launched.toList()) << "; the last runs: " << runs();
        EXPECT_EQ(tool->localizedName, script.title);
        const std::optional<ProcessIdentity> scriptIdentity = readProcessIdentity(scriptPid);
        EXPECT_EQ(workspace.sendKillSignal(*tool).result, Result::terminated);
        ASSERT_TRUE(vesper::test::pollUntil([&] { return readProcessIdentity(scriptPid) != scriptIdentity; }))
            << "waited for " << scriptPid << " to end; it runs: " << runs();
    }
    EXPECT_EQ(events.launched.size(), 4) << testing::PrintToString(events.launched.toList());
}

TEST_F(X11WorkspaceTest, RecordsWhatRunsAlreadyWithoutAnnouncingALaunch)
{
    QProcess* alpha = startClient(QStringLiteral("vesperalpha"));
    ASSERT_TRUE(alpha);
    const auto alphaPid = static_cast<qint32>(alpha->processId());
    ASSERT_TRUE(activate(QStringLiteral("vesperalpha")));
    // On a busy machine the window manager may list the window a moment after activating it: what runs "already"
    // is what a workspace made now would see.
    ASSERT_TRUE(
        vesper::test::pollUntil([&] { return X11Workspace(m_display).frontmostApplication().has_value(); }, 10000));

    X11Workspace workspace(m_display);
    WorkspaceEvents events(workspace);
    EXPECT_EQ(workspace.frontmostApplication(),
              expected(alphaPid, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                       QStringLiteral("org.example.Alpha.desktop")));
    EXPECT_EQ(workspace.runningApplications().size(), 1);

    // A client that is not ours (no entry) is named after its executable.
    QProcess* other = startClient(QStringLiteral("unlisted"));
    ASSERT_TRUE(other);
    const auto otherPid = static_cast<qint32>(other->processId());
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplication(otherPid).has_value(); }));
    const RunningApplication unlisted = *workspace.runningApplication(otherPid);
    EXPECT_EQ(unlisted.bundleIdentifier, QStringLiteral("xmessage"));
    EXPECT_EQ(unlisted.localizedName, QStringLiteral("xmessage"));
    EXPECT_FALSE(unlisted.bundlePath.has_value());
    EXPECT_EQ(events.launched, QList<qint32>{otherPid});
}

/// The start opens the display's connection on a thread of its own: what changes before and after the workspace goes
/// on from it is followed as by a workspace that connected itself.
TEST_F(X11WorkspaceTest, GoesOnFromAConnectionOpenedAheadOnAnotherThread)
{
    std::shared_ptr<X11DisplayConnection> opened;
    std::thread([&] { opened = X11Workspace::openConnection(m_display); }).join();
    ASSERT_TRUE(opened);
    QProcess* alpha = startClient(QStringLiteral("vesperalpha"));
    ASSERT_TRUE(alpha);
    const auto alphaPid = static_cast<qint32>(alpha->processId());
    ASSERT_TRUE(activate(QStringLiteral("vesperalpha")));

    X11Workspace workspace(std::move(opened));
    ASSERT_TRUE(workspace.isConnected());
    WorkspaceEvents events(workspace);
    const RunningApplication alphaApplication =
        expected(alphaPid, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                 QStringLiteral("org.example.Alpha.desktop"));
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.frontmostApplication() == alphaApplication; }));

    QProcess* other = startClient(QStringLiteral("unlisted"));
    ASSERT_TRUE(other);
    const auto otherPid = static_cast<qint32>(other->processId());
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplication(otherPid).has_value(); }));
    EXPECT_EQ(events.launched, QList<qint32>{otherPid});
}

namespace {

} // namespace

/// The X server names a window's client by the process that connected; that one may have ended and its number gone
/// to another program, which may hold X connections of its own, a second descriptor of one, or one it inherited or
/// was sent. The window is followed by itself, blocking it never kills that program, and still ends the window.
TEST_F(X11WorkspaceTest, AWindowWhoseConnectingProcessEndedEndsWithoutKillingWhoeverTookItsNumber)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a process a chosen number takes root";
    const QString env = QStandardPaths::findExecutable(QStringLiteral("env"));
    const QString display = QStringLiteral("DISPLAY=") + m_display;
    // The test's own connection, which a program it starts inherits through a descriptor without close-on-exec.
    const ListedWindows testsOwn(m_display);
    const struct
    {
        const char* name;
        bool declaresHolder;
        /// The innocent's command; empty for a number left free.
        QStringList innocent;
        /// What the innocent runs once ready.
        QString ready;
        /// Windows listed once it is ready, the blocked one's included.
        int windows;
        bool inheritsTestsConnection;
        /// A program that sends the innocent its connection, as `send` of kXProgram; empty for none.
        QString sender;
    } cases[] = {
        {"the number left free", false, {}, {}, 1, false, {}},
        {"the number given to a program without X",
         false,
         {QStringLiteral("sleep"), QStringLiteral("600")},
         canonicalExecutable(QStringLiteral("sleep")),
         1,
         false,
         {}},
        {"the window names its holder truthfully, the number given to a program without X",
         true,
         {QStringLiteral("sleep"), QStringLiteral("600")},
         canonicalExecutable(QStringLiteral("sleep")),
         1,
         false,
         {}},
        {"the number given to a program that shows a window of its own",
         false,
         {env, display, kSystemPython, QStringLiteral("-c"), kXProgram, QStringLiteral("window"),
          QStringLiteral("innocent")},
         {},
         2,
         false,
         {}},
        {"the number given to a program that holds its own connection through two descriptors",
         false,
         {env, display, kSystemPython, QStringLiteral("-c"), kXProgram, QStringLiteral("dup"),
          QStringLiteral("innocent")},
         {},
         2,
         false,
         {}},
        {"the number given to a program that inherited an X connection",
         false,
         {QStringLiteral("sleep"), QStringLiteral("600")},
         canonicalExecutable(QStringLiteral("sleep")),
         1,
         true,
         {}},
        {"the number given to a program that was sent an X connection",
         false,
         {kSystemPython, QStringLiteral("-c"), kXProgram, QStringLiteral("receive"),
          QStringLiteral("vesper-x-connection-%1").arg(::getpid())},
         {},
         2,
         false,
         QStringLiteral("vesper-x-connection-%1").arg(::getpid())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vesper::test::HandedOverXClient client(m_processes, QStringLiteral(VESPER_HANDED_OVER_X_CLIENT),
                                               m_desktop.environment(), QStringLiteral("vesperalpha"),
                                               c.declaresHolder);
        ASSERT_TRUE(client.isReady());
        std::optional<ProgramUnderNumber> innocent;
        if (!c.innocent.isEmpty()) {
            const int inherited = c.inheritsTestsConnection ? ::dup(testsOwn.descriptor()) : -1;
            innocent.emplace(client.connected(), c.innocent);
            if (inherited >= 0)
                ::close(inherited);
            if (!innocent->isStarted())
                GTEST_SKIP() << "the kernel does not give out chosen process numbers here (clone3 set_tid)";
            if (!c.ready.isEmpty()) {
                ASSERT_TRUE(vesper::test::pollUntil([&] { return innocent->executable() == c.ready; }, 10000));
            }
        }
        QProcess* sender = nullptr;
        if (!c.sender.isEmpty()) {
            sender = m_processes.start(
                kSystemPython,
                {QStringLiteral("-c"), kXProgram, QStringLiteral("send"), QStringLiteral("sender"), c.sender},
                m_desktop.environment());
            ASSERT_TRUE(sender && printedProcess(*sender) > 0);
        }
        ASSERT_TRUE(testsOwn.waitUnheard([&](const QList<quint32>& windows) { return windows.size() == c.windows; }));

        X11Workspace workspace(m_display);
        ASSERT_TRUE(workspace.isConnected());
        std::optional<RunningApplication> blocked;
        ASSERT_TRUE(vesper::test::runEventsUntil([&] {
            for (const RunningApplication& running : workspace.runningApplications()) {
                if (running.bundleIdentifier == QStringLiteral("org.example.Alpha"))
                    blocked = running;
            }
            return blocked.has_value() && workspace.runningApplications().size() == c.windows;
        }));
        // Neither the number the server names nor the window's own claim is taken for its process: the window is
        // named by itself, and whoever has the number is nobody's application here.
        EXPECT_TRUE(isWindowOnly(blocked->processIdentifier)) << blocked->processIdentifier;
        EXPECT_FALSE(workspace.runningApplication(client.connected()).has_value());
        EXPECT_FALSE(workspace.runningApplication(client.holder()).has_value());

        EXPECT_EQ(workspace.sendKillSignal(*blocked).result, Result::terminated);
        EXPECT_TRUE(vesper::test::pollUntil([&] { return client.holderEnded(); }));
        EXPECT_TRUE(
            vesper::test::runEventsUntil([&] { return workspace.runningApplications().size() == c.windows - 1; }));
        if (innocent) {
            EXPECT_TRUE(innocent->isAlive());
        }
        // The next case begins on an empty desktop.
        innocent.reset();
        if (sender) {
            sender->kill();
            sender->waitForFinished(vesper::test::scaledMilliseconds(5000));
        }
        ASSERT_TRUE(testsOwn.waitUnheard([](const QList<quint32>& windows) { return windows.isEmpty(); }));
    }
}

/// A program that holds its own connection in ways that fool a count of descriptors or a window's own claim: a
/// second descriptor of it (still its own: it is killed), a fork without exec that keeps it in both processes (no
/// one process is shown: the window's client is ended through the server), a _NET_WM_PID that names another running
/// program (which lives on).
TEST_F(X11WorkspaceTest, EndsAWindowByItsOwnProgramWhateverItDeclaresOrShares)
{
    QProcess* other = m_processes.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(other);
    const auto otherPid = static_cast<qint32>(other->processId());
    const struct
    {
        const char* name;
        QStringList arguments;
        /// Whether the program is shown to hold its window, and so is killed.
        bool shown;
    } cases[] = {
        {"a second descriptor of its connection", {QStringLiteral("dup"), QStringLiteral("vesperalpha")}, true},
        {"a _NET_WM_PID naming another program",
         {QStringLiteral("window"), QStringLiteral("vesperalpha"), QString::number(otherPid)},
         true},
        {"a fork without exec that keeps the connection in both",
         {QStringLiteral("share"), QStringLiteral("vesperalpha")},
         false},
    };
    X11Workspace workspace(m_display);
    ASSERT_TRUE(workspace.isConnected());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess* program = m_processes.start(kSystemPython, QStringList{QStringLiteral("-c"), kXProgram} + c.arguments,
                                              m_desktop.environment());
        ASSERT_TRUE(program);
        const auto pid = static_cast<qint32>(program->processId());
        const qint32 printed = printedProcess(*program);
        ASSERT_GT(printed, 0);
        std::optional<RunningApplication> blocked;
        ASSERT_TRUE(vesper::test::runEventsUntil([&] {
            const QList<RunningApplication> running = workspace.runningApplications();
            if (running.size() == 1)
                blocked = running.first();
            return blocked.has_value();
        }));
        EXPECT_EQ(blocked->bundleIdentifier, QStringLiteral("org.example.Alpha"));
        if (c.shown) {
            EXPECT_EQ(blocked->processIdentifier, pid);
        } else {
            EXPECT_TRUE(isWindowOnly(blocked->processIdentifier)) << blocked->processIdentifier;
        }
        EXPECT_FALSE(workspace.runningApplication(otherPid).has_value());

        EXPECT_EQ(workspace.sendKillSignal(*blocked).result, Result::terminated);
        ASSERT_TRUE(program->waitForFinished(vesper::test::scaledMilliseconds(5000)));
        // Killed, or ended as its connection was closed.
        EXPECT_EQ(program->exitStatus(), c.shown ? QProcess::CrashExit : QProcess::NormalExit);
        EXPECT_TRUE(
            vesper::test::pollUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(printed)); }));
        EXPECT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplications().isEmpty(); }));
        EXPECT_EQ(other->state(), QProcess::Running);
    }
}

TEST_F(X11WorkspaceTest, SurvivesTheDisplayGoingAwayAndSaysSoInTheBanner)
{
    X11Workspace workspace(m_display);
    ASSERT_TRUE(workspace.isConnected());
    EXPECT_EQ(workspace.blindness(), std::nullopt);
    WorkspaceEvents events(workspace);
    m_processes.stopAll();
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !workspace.isConnected(); }));
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
    EXPECT_EQ(workspace.blindness(), blindBecause(QStringLiteral("the connection to the X11 display was lost")));
    EXPECT_EQ(events.sightChanges, 1);
}

namespace {

/// The name of a display that no X server answers.
QString displayNoServerAnswers()
{
    int missing = 200;
    while (!vesper::test::VirtualDesktop::isDisplayFree(missing))
        ++missing;
    return QStringLiteral(":%1").arg(missing);
}

} // namespace

TEST(X11Workspace, WithoutADisplayReportsNothingInFront)
{
    SavedVariable display("DISPLAY");
    qunsetenv("DISPLAY");
    const QString missingDisplay = displayNoServerAnswers();

    vesper::test::ChildProcesses processes;
    QProcess* child = processes.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child);
    for (const QString& name : {QString(), missingDisplay}) {
        X11Workspace workspace(name);
        EXPECT_FALSE(workspace.isConnected()) << name.toStdString();
        EXPECT_FALSE(workspace.frontmostApplication().has_value());
        EXPECT_TRUE(workspace.runningApplications().isEmpty());
        RunningApplication stranger;
        stranger.processIdentifier = static_cast<qint32>(child->processId());
        // Not an application this workspace reported: it gets no signal.
        EXPECT_EQ(workspace.sendKillSignal(stranger).result, Result::terminated);
        EXPECT_FALSE(workspace.forceTerminate(stranger));
        EXPECT_FALSE(child->waitForFinished(vesper::test::scaledMilliseconds(200)));
        EXPECT_EQ(child->state(), QProcess::Running);
    }
}

// "Why does it not see my windows": the answer is in the window's banner, as on every desktop, and among the
// platform's lines, where a rule for vesper.platform shows it.
TEST(X11Workspace, SaysWhyItSeesNoWindowsInTheBannerAndAmongThePlatformsLines)
{
    SavedVariable display("DISPLAY");
    qunsetenv("DISPLAY");
    const QString missingDisplay = displayNoServerAnswers();
    const struct
    {
        QString display;
        QStringList said;
        QString banner;
    } cases[] = {
        {QString(),
         {QStringLiteral("no X11 display"), QStringLiteral("not reported")},
         QStringLiteral("there is no X11 display (DISPLAY is not set)")},
        {missingDisplay,
         {QStringLiteral("cannot connect to the X11 display"), missingDisplay},
         QStringLiteral("Vesperan cannot connect to the X11 display ") + missingDisplay},
    };
    for (const auto& testCase : cases) {
        const vesper::test::CapturedLog log;
        const X11Workspace workspace(testCase.display);
        EXPECT_FALSE(workspace.isConnected());
        EXPECT_TRUE(log.holds(QStringLiteral("vesper.platform"), testCase.said)) << qPrintable(log.text());
        EXPECT_EQ(workspace.blindness(), blindBecause(testCase.banner));
        // Opened ahead on another thread, the connection carries the reason to the workspace.
        EXPECT_EQ(X11Workspace(X11Workspace::openConnection(testCase.display)).blindness(),
                  blindBecause(testCase.banner));
    }
}

TEST(X11Workspace, NamesTheIconOfAnInstalledApplication)
{
    vesper::test::TemporaryHome home;
    SavedVariable dataDirs("XDG_DATA_DIRS");
    SavedVariable display("DISPLAY");
    qunsetenv("DISPLAY");
    qputenv("XDG_DATA_DIRS", (home.path() + QStringLiteral("/no-system-data")).toUtf8());
    const QString applications = home.path() + QStringLiteral("/.local/share/applications");
    ASSERT_TRUE(vesper::test::writeTextFile(applications + QStringLiteral("/org.example.Alpha.desktop"),
                                            QStringLiteral("[Desktop Entry]\nType=Application\nName=Alpha\n"
                                                           "Exec=alpha\nIcon=org.example.Alpha\n")));
    ASSERT_TRUE(vesper::test::writeTextFile(applications + QStringLiteral("/beta.desktop"),
                                            QStringLiteral("[Desktop Entry]\nType=Application\nName=Beta\n"
                                                           "Exec=beta\n")));
    ASSERT_TRUE(vesper::test::writeTextFile(applications + QStringLiteral("/gone.desktop"),
                                            QStringLiteral("[Desktop Entry]\nType=Application\nName=Gone\n"
                                                           "Exec=gone\nIcon=/icons/gone.png\nHidden=true\n")));
    X11Workspace workspace(QString{});
    EXPECT_EQ(workspace.applicationIconName(QStringLiteral("org.example.Alpha")), QString("org.example.Alpha"));
    EXPECT_EQ(workspace.applicationIconName(QStringLiteral("beta")), std::nullopt);
    EXPECT_EQ(workspace.applicationIconName(QStringLiteral("gone")), std::nullopt);
    EXPECT_EQ(workspace.applicationIconName(QStringLiteral("org.unknown")), std::nullopt);
}
