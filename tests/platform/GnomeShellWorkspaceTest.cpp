#include "platform/linux/GnomeShellWorkspace.h"

#include "platform/linux/GnomeShellExtension.h"
#include "platform/linux/ShellWindowReports.h"

#include "DesktopShellFixture.h"

#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <ostream>

#include <unistd.h>

using namespace vesper::platform;
using vesper::test::runEventsUntil;
using vesper::test::WorkspaceEvents;

namespace {

/// Answers as Vesperan's GNOME Shell extension does, with the windows the test sets.
class FakeShellExtension : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vesper.ShellWindows")

public:
    // What the next GetWindows call returns. Setting it tells the workspace nothing: a
    // WindowsChanged signal or the arrival of the service name has to follow.
    QList<ShellWindowRow> rows;
    // Counts the calls to GetWindows, so that a test can tell whether a signal led to a read.
    int reads = 0;
    QList<quint32> closeRequests;

public Q_SLOTS:
    // The slot's name and signature are what callers see on the bus, so they must stay as the
    // workspace calls them. The returned type can be sent only once SetUp has registered it with
    // Qt D-Bus.
    QList<ShellWindowRow> GetWindows()
    {
        ++reads;
        return rows;
    }
    // Answers 1 whatever the pid, so the answer proves nothing; tests look at closeRequests to
    // learn which processes were asked for, in order of arrival.
    uint CloseWindows(uint pid)
    {
        closeRequests.append(pid);
        return 1;
    }
};

// Takes the signed pid that startProcess returns and casts it to the unsigned one a row carries. A
// list in which no row passes true for focused means that nothing has the focus.
ShellWindowRow row(quint32 id, const QString& applicationId, qint32 pid, bool focused = false)
{
    return {id, applicationId, static_cast<quint32>(pid), focused};
}

} // namespace

// Exports the fake extension's object but leaves its service name unclaimed, so that each test
// chooses whether the extension is there before the workspace or comes later.
class GnomeShellWorkspaceTestOnABus : public vesper::test::DesktopShellFixture
{
protected:
    void SetUp() override
    {
        DesktopShellFixture::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the lines below would go on with a bus that may never have been set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Qt D-Bus cannot marshal a custom type before it is registered, and the list needs a
        // registration of its own besides the row's.
        qDBusRegisterMetaType<ShellWindowRow>();
        qDBusRegisterMetaType<QList<ShellWindowRow>>();
        // The object goes up before any test claims the service name, so whoever reacts to the
        // name appearing finds the object already answering.
        ASSERT_TRUE(
            shell().registerObject(GnomeShellWorkspace::kObjectPath, &m_extension, QDBusConnection::ExportAllSlots));
    }

    bool enableExtension() { return shell().registerService(GnomeShellWorkspace::kServiceName); }
    // Gives up the name only. The object stays exported, so a later enableExtension() brings back
    // the same fake with its rows and counters.
    bool disableExtension() { return shell().unregisterService(GnomeShellWorkspace::kServiceName); }

    /// The extension's signal, sent from this connection.
    static void signalChange(QDBusConnection& from)
    {
        // The signal carries no windows, so the receiver has to call GetWindows to learn what
        // changed. The sending connection is a parameter so that a stranger can send exactly the
        // same signal.
        from.send(QDBusMessage::createSignal(GnomeShellWorkspace::kObjectPath, GnomeShellWorkspace::kInterfaceName,
                                             QStringLiteral("WindowsChanged")));
    }

    // googletest builds a new fixture object for each test, so the rows, the read count and the
    // close requests start empty every time.
    FakeShellExtension m_extension;
};

TEST_F(GnomeShellWorkspaceTestOnABus, FollowsTheExtensionsWindowsAndFocus)
{
    const qint32 alpha = startProcess();
    const qint32 beta = startProcess();
    const qint32 other = startProcess();
    const RunningApplication alphaApp =
        expected(alpha, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                 QStringLiteral("org.example.Alpha.desktop"));
    const RunningApplication betaApp = expected(beta, QStringLiteral("example-beta"), QStringLiteral("Beta Board"),
                                                QStringLiteral("example/beta.desktop"));
    // What runs when the workspace starts was not launched now.
    m_extension.rows = {row(7, QStringLiteral("org.example.Alpha"), alpha, true)};
    // Claimed before the workspace exists: this is the start with the extension already on.
    // FollowsTheExtensionComingAndGoing covers the other order.
    ASSERT_TRUE(enableExtension());
    GnomeShellWorkspace workspace(vesper());
    // Attached before any events run, so the activation that comes with the first window list is
    // recorded as well.
    WorkspaceEvents events(workspace);
    ASSERT_TRUE(runEventsUntil([&] { return workspace.isConnected(); }));
    EXPECT_EQ(workspace.frontmostApplication(), alphaApp);
    EXPECT_EQ(workspace.runningApplications(), QList<RunningApplication>{alphaApp});
    // Whoever asked at start saw nothing in front: the first list announces the front application, no launch.
    EXPECT_EQ(events.activated, QList<qint32>{alpha});
    EXPECT_TRUE(events.launched.isEmpty());

    // A Wayland app id matches an entry by its StartupWMClass as well as by its id; no entry names the executable.
    m_extension.rows = {row(7, QStringLiteral("org.example.Alpha"), alpha), row(9, QStringLiteral("VesperBeta"), beta),
                        row(12, QStringLiteral("unknown-app"), other, true)};
    signalChange(shell());
    // last() needs a list that is not empty; the activation of alpha from the first window list
    // provides the entry. Waiting for other's activation also means that the new rows have been
    // taken in.
    ASSERT_TRUE(runEventsUntil([&] { return events.activated.last() == other; }));
    // Launches come in the order of the rows, not of the focus: beta is announced before other,
    // although other is in front. Alpha was in the first list and so is absent.
    EXPECT_EQ(events.launched, (QList<qint32>{beta, other}));
    EXPECT_EQ(workspace.frontmostApplication(), unlisted(other));
    // Beta's window says VesperBeta, yet its entry is example/beta.desktop, found by the
    // StartupWMClass. Nothing matches unknown-app, so other appears as an unlisted process.
    EXPECT_EQ(workspace.runningApplications(), (QList<RunningApplication>{alphaApp, betaApp, unlisted(other)}));

    // Focus switches; a second window of a process is no launch; a window that closes takes its process along.
    const struct
    {
        const char* name;
        // The whole window list after the change, not a difference: a window that is left out
        // counts as closed.
        QList<ShellWindowRow> rows;
        qint32 front;
        QList<RunningApplication> running;
    } switches[] = {
        {"beta",
         {row(7, "org.example.Alpha", alpha), row(9, "VesperBeta", beta, true), row(12, "unknown-app", other)},
         beta,
         {alphaApp, betaApp, unlisted(other)}},
        {"alpha's second window",
         {row(7, "org.example.Alpha", alpha), row(9, "VesperBeta", beta), row(12, "unknown-app", other),
          row(13, "org.example.Alpha", alpha, true)},
         alpha,
         {alphaApp, betaApp, unlisted(other)}},
        {"other closed, nothing focused",
         {row(7, "org.example.Alpha", alpha), row(9, "VesperBeta", beta)},
         Workspace::kUnknownProcess,
         {alphaApp, betaApp}},
    };
    // The cases build on each other and must keep their order. Each one must also move the front
    // to a process other than the one before (other, beta, alpha, none), or the wait would be met
    // by the old activation before the new rows were read.
    for (const auto& change : switches) {
        m_extension.rows = change.rows;
        signalChange(shell());
        ASSERT_TRUE(runEventsUntil([&] { return events.activated.last() == change.front; })) << change.name;
        // Windows 7 and 13 share alpha's pid, so the four rows of the second case still make three
        // applications, with alpha in its old place.
        EXPECT_EQ(workspace.runningApplications(), change.running) << change.name;
    }
    // Five entries: alpha from the first list, other from the second, then one for each case
    // above. Losing the focus altogether is announced too, as kUnknownProcess.
    EXPECT_EQ(events.activated, (QList<qint32>{alpha, other, beta, alpha, Workspace::kUnknownProcess}));
    EXPECT_EQ(events.launched, (QList<qint32>{beta, other}));

    // The list changes without a launch when a process that lost its windows shows one again, in the background.
    const int changes = events.runningChanges;
    // Beta's only window goes while nothing has the focus, before or after. Neither an activation
    // nor a launch follows, so the count of running changes is what the test can wait for.
    m_extension.rows = {row(7, "org.example.Alpha", alpha)};
    signalChange(shell());
    ASSERT_TRUE(runEventsUntil([&] { return events.runningChanges == changes + 1; }));
    EXPECT_EQ(workspace.runningApplications(), QList<RunningApplication>{alphaApp});
    // Beta returns under a new window id, 21 instead of 9, but with the same pid. A launch belongs
    // to a process seen for the first time, not to a window, so the launches stay as they were.
    m_extension.rows = {row(7, "org.example.Alpha", alpha), row(21, "VesperBeta", beta)};
    signalChange(shell());
    ASSERT_TRUE(runEventsUntil([&] { return events.runningChanges == changes + 2; }));
    EXPECT_EQ(workspace.runningApplications(), (QList<RunningApplication>{alphaApp, betaApp}));
    EXPECT_EQ(events.launched, (QList<qint32>{beta, other}));
    EXPECT_EQ(events.activated.last(), Workspace::kUnknownProcess);
}

TEST_F(GnomeShellWorkspaceTestOnABus, ListensToTheExtensionOnly)
{
    const qint32 alpha = startProcess();
    const qint32 beta = startProcess();
    m_extension.rows = {row(1, QStringLiteral("org.example.Alpha"), alpha, true)};
    ASSERT_TRUE(enableExtension());
    GnomeShellWorkspace workspace(vesper());
    WorkspaceEvents events(workspace);
    ASSERT_TRUE(runEventsUntil([&] { return workspace.isConnected(); }));
    // Connecting costs exactly one read. The counts below start from this one, so a different
    // number here would make them meaningless.
    ASSERT_EQ(m_extension.reads, 1);

    // A stranger's signal reaches the bus before the extension's own; only the extension's leads to a read.
    m_extension.rows = {row(1, QStringLiteral("org.example.Alpha"), alpha), row(2, QStringLiteral("beta"), beta, true)};
    signalChange(stranger());
    // The bus keeps the order of messages from one connection, not between two. Flushing the
    // stranger's connection before the Shell sends makes sure that the stranger's signal is not
    // overtaken.
    flush(stranger());
    signalChange(shell());
    ASSERT_TRUE(runEventsUntil([&] { return workspace.frontmostApplication() == unlisted(beta); }));
    // Passes by running out of time: a read caused by the stranger's signal gets a while to show
    // up before the count is checked.
    EXPECT_FALSE(runEventsUntil([&] { return m_extension.reads > 2; }, 300));
    // One read on connecting and one for the extension's own signal. Had the stranger's signal
    // been heeded too, there would be three.
    EXPECT_EQ(m_extension.reads, 2);
    EXPECT_EQ(events.launched, QList<qint32>{beta});
}

// Covers what forceTerminate refuses by itself, before the extension is asked: a process without a
// shown window, a mismatched executable, and the workspace's own process.
TEST_F(GnomeShellWorkspaceTestOnABus, AsksTheExtensionToCloseOnlyTheWindowsItShows)
{
    const qint32 alpha = startProcess();
    const qint32 hidden = startProcess();
    m_extension.rows = {row(1, QStringLiteral("org.example.Alpha"), alpha, true)};
    ASSERT_TRUE(enableExtension());
    GnomeShellWorkspace workspace(vesper());
    ASSERT_TRUE(runEventsUntil([&] { return workspace.isConnected(); }));
    const RunningApplication alphaApp = *workspace.runningApplication(alpha);

    // Has the pid of a shown application but another executable, so a matching pid alone is not
    // enough to have its windows closed.
    RunningApplication impostor = alphaApp;
    impostor.executablePath = QStringLiteral("/usr/bin/something-else");
    RunningApplication self = alphaApp;
    // The workspace runs inside the test, so this is its own pid. The row list does not hold it
    // either.
    self.processIdentifier = ::getpid();
    for (const RunningApplication& refused : {unlisted(hidden), impostor, self})
        EXPECT_FALSE(workspace.forceTerminate(refused)) << refused.processIdentifier;

    EXPECT_TRUE(workspace.forceTerminate(alphaApp));
    // forceTerminate returns true before the fake has seen the request; the call is delivered only
    // while events run.
    ASSERT_TRUE(runEventsUntil([&] { return !m_extension.closeRequests.isEmpty(); }));
    // Exactly one request also proves the three refusals: they came first on the same connection,
    // so anything they had sent would stand ahead of alpha here.
    EXPECT_EQ(m_extension.closeRequests, QList<quint32>{static_cast<quint32>(alpha)});
}

// Starts the workspace with no extension on the bus, then lets the extension come, go and come
// again, checking each time what is seen, announced and said about it.
TEST_F(GnomeShellWorkspaceTestOnABus, FollowsTheExtensionComingAndGoing)
{
    const qint32 alpha = startProcess();
    const qint32 beta = startProcess();
    GnomeShellWorkspace workspace(vesper());
    WorkspaceEvents events(workspace);
    // Without the extension nothing is known and nothing can be closed, and the workspace says so with the steps
    // that turn the extension on.
    const QString missing = QStringLiteral(
        "Applications are neither followed nor blocked: Vesperan's GNOME Shell extension is not on (log out and in "
        "again once, so that GNOME Shell finds it, then turn it on with `gnome-extensions enable "
        "vesperan-windows@vesperan.app`).");
    // Nothing answers for the Shell's extension service in this test, so the text carries the
    // longer steps, those for an extension the Shell does not know yet: log out and in, then
    // enable.
    ASSERT_TRUE(runEventsUntil([&] { return workspace.blindness() == missing; }))
        << workspace.blindness().value_or(QStringLiteral("(not blind)")).toStdString();
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
    // Alpha is a live process, but without a window list there is no evidence that it is shown, so
    // the request is refused.
    EXPECT_FALSE(workspace.forceTerminate(unlisted(alpha)));

    // The rows must be in place before the name is claimed, because the name's arrival is what
    // makes the workspace read them.
    m_extension.rows = {row(1, QStringLiteral("org.example.Alpha"), alpha, true)};
    ASSERT_TRUE(enableExtension());
    ASSERT_TRUE(runEventsUntil([&] { return workspace.isConnected(); }));
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, alpha);
    EXPECT_EQ(events.activated, QList<qint32>{alpha});
    EXPECT_TRUE(events.launched.isEmpty());
    EXPECT_EQ(workspace.blindness(), std::nullopt);
    // Taken as a baseline, so the checks below do not depend on how many changes of sight the
    // start itself announced.
    const int sightChanges = events.sightChanges;

    // The Shell restarting, or the extension turned off: out of sight until it is back.
    ASSERT_TRUE(disableExtension());
    // Losing the extension drops all that was known: the front becomes unknown, with an activation
    // to say so, and the running list becomes empty instead of keeping stale entries.
    ASSERT_TRUE(runEventsUntil([&] { return !workspace.isConnected(); }));
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
    EXPECT_EQ(events.activated, (QList<qint32>{alpha, Workspace::kUnknownProcess}));
    EXPECT_EQ(workspace.blindness(),
              QStringLiteral("Applications are neither followed nor blocked: Vesperan's GNOME Shell extension left "
                             "the session bus (GNOME Shell is restarting, or the extension was turned off)."));
    EXPECT_EQ(events.sightChanges, sightChanges + 1);

    // Back again, with what opened meanwhile: it ran before the extension returned, so it is no launch.
    m_extension.rows = {row(1, QStringLiteral("org.example.Alpha"), alpha), row(2, QStringLiteral("beta"), beta, true)};
    ASSERT_TRUE(enableExtension());
    ASSERT_TRUE(runEventsUntil([&] { return workspace.isConnected(); }));
    EXPECT_EQ(workspace.frontmostApplication(), unlisted(beta));
    EXPECT_EQ(events.activated, (QList<qint32>{alpha, Workspace::kUnknownProcess, beta}));
    // The first list after a reconnect is a new starting point, just as at the start. Beta is new
    // to the workspace and even in front, yet only its activation is announced.
    EXPECT_TRUE(events.launched.isEmpty());
    EXPECT_EQ(workspace.blindness(), std::nullopt);
    // One change when the extension left and one when it came back.
    EXPECT_EQ(events.sightChanges, sightChanges + 2);
}

namespace vesper::platform {

// googletest finds this overload through the argument's type, so it has to stand in the enum's own
// namespace. It makes failures and parameter listings show the Shell versions of a form instead of
// a bare value.
void PrintTo(GnomeShellExtensionForm form, std::ostream* out)
{
    *out << gnomeShellExtensionFormVersions(form).toStdString();
}

} // namespace vesper::platform

/// Each form of the extension, as installed for the user, run in gjs over stand-in windows that the test opens through
/// stdin; the workspace follows it and closes through it, and a stranger may not.
class GnomeShellWorkspaceTestInGjs : public GnomeShellWorkspaceTestOnABus,
                                     public ::testing::WithParamInterface<GnomeShellExtensionForm>
{
};

// Runs the installed extension files instead of the fake, on a bus name that the gjs process
// claims. The inherited fake object stays exported, but the test never claims the service name for
// it.
TEST_P(GnomeShellWorkspaceTestInGjs, WorksWithTheExtensionsOwnService)
{
    const QString gjs = QStandardPaths::findExecutable(QStringLiteral("gjs"));
    if (gjs.isEmpty())
        GTEST_SKIP() << "gjs is not installed";
    const QString data = m_home.path() + QStringLiteral("/.local/share");
    ASSERT_EQ(installGnomeShellExtension(data, GetParam()), std::nullopt);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    QProcess* standIn = m_processes.start(
        gjs, {QStringLiteral("-m"), QStringLiteral(VESPER_STAND_IN_SHELL), gnomeShellExtensionFolder(data)},
        environment);
    ASSERT_TRUE(standIn);
    QList<QByteArray> said;
    const auto read = [&] {
        // Takes whole lines only; a line that has arrived in part stays buffered until the rest
        // follows.
        while (standIn->canReadLine())
            said.append(standIn->readLine().trimmed());
    };
    QObject::connect(standIn, &QProcess::readyReadStandardOutput, read);
    // Output that came before the connection was made announces itself no more, so it is fetched
    // once by hand. Otherwise an early ready line could be missed and the wait below would run
    // out.
    read();
    ASSERT_TRUE(runEventsUntil([&] { return said.contains("ready"); }, 30000));

    const qint32 alpha = startProcess();
    const qint32 beta = startProcess();
    const RunningApplication alphaApp =
        expected(alpha, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                 QStringLiteral("org.example.Alpha.desktop"));
    const RunningApplication betaApp = expected(beta, QStringLiteral("example-beta"), QStringLiteral("Beta Board"),
                                                QStringLiteral("example/beta.desktop"));
    GnomeShellWorkspace workspace(vesper());
    WorkspaceEvents events(workspace);
    ASSERT_TRUE(runEventsUntil([&] { return workspace.isConnected(); }));
    // The workspace connects while no window is open, so its first list is empty. That is why both
    // alpha and beta count as launches below, unlike applications already there at the connection.
    EXPECT_TRUE(workspace.runningApplications().isEmpty());

    // Commands go one to a line: open takes a window id, an application id and a pid, and focus
    // takes a window id.
    standIn->write(QStringLiteral("open 1 org.example.Alpha %1\nfocus 1\n").arg(alpha).toUtf8());
    ASSERT_TRUE(runEventsUntil([&] { return workspace.frontmostApplication() == alphaApp; }));
    standIn->write(QStringLiteral("open 2 VesperBeta %1\nfocus 2\n").arg(beta).toUtf8());
    ASSERT_TRUE(runEventsUntil([&] { return workspace.frontmostApplication() == betaApp; }));
    EXPECT_EQ(events.launched, (QList<qint32>{alpha, beta}));
    EXPECT_EQ(workspace.runningApplications(), (QList<RunningApplication>{alphaApp, betaApp}));

    // Anybody else on the bus is refused, even for a shown process.
    QDBusMessage strangerRequest =
        QDBusMessage::createMethodCall(GnomeShellWorkspace::kServiceName, GnomeShellWorkspace::kObjectPath,
                                       GnomeShellWorkspace::kInterfaceName, QStringLiteral("CloseWindows"));
    // The method takes an unsigned 32-bit number and D-Bus signatures are strict, so the cast
    // keeps the refusal from being about the argument's type.
    strangerRequest << static_cast<quint32>(beta);
    const QDBusMessage refused = callAndWait(stranger(), strangerRequest);
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    // The error name is checked because an unknown method or object would be an error as well. It
    // is the caller that is refused, not the pid: the workspace asks for the same process next and
    // succeeds.
    EXPECT_EQ(refused.errorName(), QStringLiteral("com.vesper.ShellWindows.Error.AccessDenied"));

    // The first close the stand-in sees is the workspace's, at the stand-in shell's first time.
    EXPECT_TRUE(workspace.forceTerminate(betaApp));
    ASSERT_TRUE(runEventsUntil([&] {
        return std::any_of(said.cbegin(), said.cend(),
                           [](const QByteArray& line) { return line.startsWith("closed"); });
    }));
    EXPECT_TRUE(said.contains("closed 2 1001"));
    // Alpha's window 1 was open too, so this shows that only the windows of the given pid are
    // closed.
    EXPECT_FALSE(said.contains("closed 1 1001"));

    standIn->write("close 2\n");
    ASSERT_TRUE(runEventsUntil([&] { return events.activated.last() == Workspace::kUnknownProcess; }));
    EXPECT_EQ(workspace.runningApplications(), QList<RunningApplication>{alphaApp});
    EXPECT_EQ(events.activated, (QList<qint32>{alpha, beta, Workspace::kUnknownProcess}));

    // The Shell going away takes the extension with it: nothing is seen, and the workspace says so.
    EXPECT_EQ(workspace.blindness(), std::nullopt);
    // A kill leaves the extension no chance to tidy up after itself. The bus drops the name with
    // the connection, and that alone must be enough for the workspace to notice.
    standIn->kill();
    ASSERT_TRUE(runEventsUntil([&] { return workspace.blindness().has_value(); }));
    EXPECT_TRUE(workspace.blindness()->contains(QStringLiteral("extension left the session bus")));
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(GnomeShellWorkspaceTestForms, GnomeShellWorkspaceTestInGjs,
                         ::testing::Values(GnomeShellExtensionForm::scripts, GnomeShellExtensionForm::modules),
                         [](const ::testing::TestParamInfo<GnomeShellExtensionForm>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // two forms get names of their own instead of their printed versions.
                             return info.param == GnomeShellExtensionForm::scripts ? "Shell43To44" : "Shell45On";
                         });

TEST(GnomeShellWorkspaceTest, IsWrittenIntoTheUsersExtensionsOnlyWhenChanged)
{
    // A temporary home keeps the test away from the extensions of the user who runs it.
    vesper::test::TemporaryHome home;
    const QString data = home.path() + QStringLiteral("/.local/share");
    const QString folder = gnomeShellExtensionFolder(data);
    EXPECT_EQ(folder, data + QStringLiteral("/gnome-shell/extensions/vesperan-windows@vesperan.app"));

    // Either form is the whole extension: writing one over the other leaves nothing of the other behind.
    const QStringList files{QStringLiteral("extension.js"), QStringLiteral("metadata.json"),
                            QStringLiteral("windows.js")};
    // The order matters twice: the second form is written over the first, which shows that nothing
    // of the other remains, and the scripts form is left in place for the checks on unchanged
    // files after the loop.
    const struct
    {
        GnomeShellExtensionForm form;
        const char* shipped;
        const char* shellVersion;
    } forms[] = {{GnomeShellExtensionForm::modules, ":/desktop-shell/gnome-45/", "\"45\", \"46\""},
                 {GnomeShellExtensionForm::scripts, ":/desktop-shell/gnome-43/", "[\"43\", \"44\"]"}};
    for (const auto& item : forms) {
        ASSERT_EQ(installGnomeShellExtension(data, item.form), std::nullopt) << item.shipped;
        // Compares the whole folder, sorted by name like the list above, so a leftover or extra
        // file fails as well as a missing one.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name), files);
        for (const QString& name : files) {
            QFile shipped(QLatin1String(item.shipped) + name);
            QFile written(folder + u'/' + name);
            ASSERT_TRUE(shipped.open(QIODevice::ReadOnly) && written.open(QIODevice::ReadOnly))
                << item.shipped << name.toStdString();
            EXPECT_EQ(written.readAll(), shipped.readAll()) << item.shipped << name.toStdString();
        }
        QFile metadata(folder + QStringLiteral("/metadata.json"));
        ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
        const QByteArray metadataText = metadata.readAll();
        // GNOME Shell loads an extension only if the uuid in its metadata equals the name of its
        // folder, checked above.
        EXPECT_TRUE(metadataText.contains("\"uuid\": \"vesperan-windows@vesperan.app\"")) << item.shipped;
        // The scripts entry is the complete bracketed list, so no further version may slip in. The
        // modules entry is only the start of a longer list.
        EXPECT_TRUE(metadataText.contains(item.shellVersion)) << item.shipped;
    }

    // An unchanged file is left alone; an edited one is put back.
    const QString windows = folder + QStringLiteral("/windows.js");
    const QString extension = folder + QStringLiteral("/extension.js");
    const QDateTime unchangedTime = QFileInfo(windows).lastModified();
    ASSERT_TRUE(vesper::test::writeTextFile(extension, QStringLiteral("// edited")));
    QFile aged(windows);
    ASSERT_TRUE(aged.open(QIODevice::ReadOnly));
    // Moves the time a minute back, because a rewrite right after the first one could otherwise
    // carry the same time stamp and go unseen. An open file is needed to set the time, and reading
    // is enough, so the content stays untouched.
    ASSERT_TRUE(aged.setFileTime(unchangedTime.addSecs(-60), QFileDevice::FileModificationTime));
    aged.close();
    ASSERT_EQ(installGnomeShellExtension(data, GnomeShellExtensionForm::scripts), std::nullopt);
    // A new QFileInfo is used because an existing one may hold cached times. A rewrite would have
    // brought the time back to the present.
    EXPECT_EQ(QFileInfo(windows).lastModified(), unchangedTime.addSecs(-60));
    QFile restored(extension);
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_FALSE(restored.readAll().contains("// edited"));

    // A data folder that cannot hold it is reported.
    const QString blocked = home.path() + QStringLiteral("/blocked");
    // A plain file where the data folder should be stops the folders from being created whatever
    // rights the tests run with; taking away permissions would not stop root.
    ASSERT_TRUE(vesper::test::writeTextFile(blocked, QStringLiteral("a file, not a folder")));
    EXPECT_NE(installGnomeShellExtension(blocked, GnomeShellExtensionForm::modules), std::nullopt);
}

TEST(GnomeShellWorkspaceTest, TheShellsVersionChoosesTheForm)
{
    using Form = GnomeShellExtensionForm;
    // The major number decides, not a decimal comparison: 44.10 is 44 and gets scripts, 45.0 is 45
    // and gets modules. What follows the first dot may be text, as in 47.rc, but the part before
    // it must be a plain number, so 4x.1 and 46 beta choose nothing.
    const struct
    {
        const char* version;
        std::optional<Form> form;
    } cases[] = {
        {"43", Form::scripts},
        {"43.9", Form::scripts},
        {"44.10", Form::scripts},
        {"45.0", Form::modules},
        {"46.2", Form::modules},
        {"47.rc", Form::modules},
        {"48.alpha.1", Form::modules},
        {"49", Form::modules},
        // `gnome-shell --version` says it so.
        {"GNOME Shell 44.3\n", Form::scripts},
        {"GNOME Shell 46.0\n", Form::modules},
        // Older Shells load neither form; what names no version chooses nothing.
        {"42.9", std::nullopt},
        {"3.38.6", std::nullopt},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"4x.1", std::nullopt},
        {"46 beta", std::nullopt},
        {"GNOME Shell", std::nullopt},
        {"-46", std::nullopt},
    };
    for (const auto& item : cases)
        EXPECT_EQ(gnomeShellExtensionFormFor(QString::fromUtf8(item.version)), item.form) << item.version;
}

namespace {

/// GNOME Shell's own object on the bus, as far as its version goes.
class FakeGnomeShell : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell")
    Q_PROPERTY(QString ShellVersion MEMBER version)

public:
    // Exported as the ShellVersion property. The test changes it between installs, so the
    // installer has to ask anew each time to get the right form.
    QString version;
};

} // namespace

class GnomeShellExtensionInstallTest : public vesper::test::DesktopShellFixture
{
protected:
    /// Installs for the Shell of this session bus, with `gnome-shell` found (or not) in this folder alone; the form
    /// written.
    std::optional<GnomeShellExtensionForm> installFor(QDBusConnection& bus, const QString& programs)
    {
        // The old value is saved before PATH is replaced. With the machine's own PATH, an
        // installed gnome-shell could answer, and the result would depend on where the tests run.
        vesper::test::SavedVariable path("PATH");
        qputenv("PATH", QFile::encodeName(programs));
        QObject context;
        // Kept apart from the result, because an empty form is a valid answer and could not show
        // that the callback has run.
        bool done = false;
        std::optional<GnomeShellExtensionForm> written;
        installGnomeShellExtensionForRunningShell(bus, data(), &context,
                                                  [&](std::optional<GnomeShellExtensionForm> form) {
                                                      done = true;
                                                      written = form;
                                                  });
        // If the callback never comes, the failure is recorded here and the function returns an
        // empty form, the same value as for a Shell that gets nothing.
        EXPECT_TRUE(runEventsUntil([&] { return done; }, 30000));
        return written;
    }

    QString data() const { return m_home.path() + QStringLiteral("/.local/share"); }

    /// The Shell versions of the form in the user's extensions folder, by its metadata; empty when none is there.
    QStringList writtenShellVersions() const
    {
        // Reads what is on disk instead of trusting the form reported by the callback, so tests
        // can also see that an earlier extension was left in place.
        QFile metadata(gnomeShellExtensionFolder(data()) + QStringLiteral("/metadata.json"));
        if (!metadata.open(QIODevice::ReadOnly))
            return {};
        // Metadata that is not valid JSON or has no version list gives an empty list too, since
        // each step of the chain falls back to an empty value.
        return QJsonDocument::fromJson(metadata.readAll())
            .object()
            .value(QStringLiteral("shell-version"))
            .toVariant()
            .toStringList();
    }
};

using GnomeShellWorkspaceTestExtensionInstall = GnomeShellExtensionInstallTest;

TEST_F(GnomeShellWorkspaceTestExtensionInstall, WritesTheFormThatTheRunningShellLoads)
{
    const QString programs = m_home.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(programs));
    // In the order of the metadata, since the lists are compared as they stand.
    const QStringList modules{"45", "46", "47", "48", "49"};
    const QStringList scripts{"43", "44"};

    // The Shell on the bus says its version.
    FakeGnomeShell gnomeShell;
    ASSERT_TRUE(
        shell().registerObject(QStringLiteral("/org/gnome/Shell"), &gnomeShell, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(shell().registerService(QStringLiteral("org.gnome.Shell")));
    gnomeShell.version = QStringLiteral("46.2");
    EXPECT_EQ(installFor(vesper(), programs), GnomeShellExtensionForm::modules);
    EXPECT_EQ(writtenShellVersions(), modules);
    gnomeShell.version = QStringLiteral("44.1");
    // The modules form from the step before is still there, so this also covers changing from one
    // form to the other through the installer's own choice.
    EXPECT_EQ(installFor(vesper(), programs), GnomeShellExtensionForm::scripts);
    EXPECT_EQ(writtenShellVersions(), scripts);
    // One too old for either form gets neither, and what was there stays.
    gnomeShell.version = QStringLiteral("42.9");
    EXPECT_EQ(installFor(vesper(), programs), std::nullopt);
    EXPECT_EQ(writtenShellVersions(), scripts);

    // Without the Shell on the bus, `gnome-shell --version` says it; without either, nothing is written.
    ASSERT_TRUE(shell().unregisterService(QStringLiteral("org.gnome.Shell")));
    // The programs folder is still empty, so there is no command to fall back on either.
    EXPECT_EQ(installFor(vesper(), programs), std::nullopt);
    EXPECT_EQ(writtenShellVersions(), scripts);
    // The script answers 47.1 while the fake object still holds 42.9, so getting the modules form
    // proves that the version came from the command. It works under the narrowed PATH because the
    // interpreter has a full path and echo is built into the shell.
    ASSERT_TRUE(vesper::test::writeTextFile(programs + QStringLiteral("/gnome-shell"),
                                            QStringLiteral("#!/bin/sh\necho 'GNOME Shell 47.1'\n")));
    // Without the execute permission the file would not be found as a program.
    ASSERT_TRUE(QFile::setPermissions(programs + QStringLiteral("/gnome-shell"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    EXPECT_EQ(installFor(vesper(), programs), GnomeShellExtensionForm::modules);
    EXPECT_EQ(writtenShellVersions(), modules);
}

// Checks the two steps behind both messages: from the Shell's information to a state, and from the
// state to the advice for the user.
TEST(GnomeShellWorkspaceTest, TheStepsFollowWhatTheShellKnows)
{
    const QString command = QStringLiteral("`gnome-extensions enable vesperan-windows@vesperan.app`");
    const struct
    {
        const char* name;
        // The information in the form the Shell's service returns it, with the state as a
        // floating-point number. An empty map stands for an extension the Shell does not know.
        QVariantMap info;
        GnomeShellExtensionState state;
        std::optional<QString> steps;
    } cases[] = {
        // A Shell that started before the folder was written does not know it: `gnome-extensions enable` fails
        // until the user has logged out and in once, and works at once after that.
        {"unknown to the Shell",
         {},
         GnomeShellExtensionState::unknownToShell,
         QStringLiteral("log out and in again once, so that GNOME Shell finds it, then turn it on with ") + command},
        {"known and off",
         {{QStringLiteral("state"), 2.0}, {QStringLiteral("enabled"), false}},
         GnomeShellExtensionState::off,
         QStringLiteral("turn it on with ") + command},
        {"known and off, by its state alone",
         {{QStringLiteral("state"), 6.0}},
         GnomeShellExtensionState::off,
         QStringLiteral("turn it on with ") + command},
        {"on",
         {{QStringLiteral("state"), 1.0}, {QStringLiteral("enabled"), true}},
         GnomeShellExtensionState::on,
         std::nullopt},
        {"on, by its state alone", {{QStringLiteral("state"), 1.0}}, GnomeShellExtensionState::on, std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(gnomeShellExtensionState(row.info), row.state);
        EXPECT_EQ(gnomeShellExtensionSteps(row.state), row.steps);
        // No step asks for a second logout.
        if (row.steps) {
            // Expects the words once for an extension unknown to the Shell and not at all for one
            // that is off. One that is on has no steps and does not reach this line.
            EXPECT_EQ(row.steps->count(QStringLiteral("log out")), row.state == GnomeShellExtensionState::off ? 0 : 1);
        }
    }
}

namespace {

/// The Shell's extension service, as far as one extension's info goes.
class FakeShellExtensions : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Shell.Extensions")

public:
    QVariantMap info;
    QStringList asked;

public slots:
    // Returns the same information for any uuid and notes which was asked for, so the test can
    // check afterwards that the right extension was meant.
    QVariantMap GetExtensionInfo(const QString& uuid)
    {
        asked.append(uuid);
        return info;
    }
};

/// Keeps the messages the code under test logs while it lives.
class LoggedMessages
{
public:
    // Qt has one message handler for the whole process and takes a plain function, hence the
    // static members. Only one of these objects may live at a time: a second one would save this
    // class's own handler as the previous one.
    LoggedMessages() { s_previous = qInstallMessageHandler(&LoggedMessages::keep); }
    ~LoggedMessages()
    {
        // The earlier handler goes back before the messages are cleared, so the next object starts
        // with an empty list.
        qInstallMessageHandler(s_previous);
        s_messages.clear();
    }
    static QStringList messages() { return s_messages; }

private:
    // Messages are kept whatever their type and are not passed on to the earlier handler, which is
    // why the checks print them when they fail.
    static void keep(QtMsgType, const QMessageLogContext&, const QString& message) { s_messages.append(message); }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QStringList s_messages;
};

} // namespace

/// Both things the application says of the extension (when it writes it, and when the Shell does not report the
/// windows) give the steps that work from what the running Shell knows of it.
TEST_F(GnomeShellWorkspaceTestExtensionInstall, BothMessagesGiveTheStepsThatWorkFromWhatTheShellKnows)
{
    const QString programs = m_home.path() + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(programs));
    FakeGnomeShell gnomeShell;
    gnomeShell.version = QStringLiteral("48.0");
    ASSERT_TRUE(
        shell().registerObject(QStringLiteral("/org/gnome/Shell"), &gnomeShell, QDBusConnection::ExportAllProperties));
    ASSERT_TRUE(shell().registerService(QStringLiteral("org.gnome.Shell")));
    FakeShellExtensions extensions;
    ASSERT_TRUE(shell().registerObject(QStringLiteral("/org/gnome/Shell/Extensions"), &extensions,
                                       QDBusConnection::ExportAllSlots));

    const QString command = QStringLiteral("`gnome-extensions enable vesperan-windows@vesperan.app`");
    const QString bothSteps =
        QStringLiteral("log out and in again once, so that GNOME Shell finds it, then turn it on with ") + command;
    const QString notReported = QStringLiteral("GNOME Shell: the Vesperan extension is not enabled, so front and "
                                               "running applications are not reported; ");
    // Version 48.0 selects the modules form, and the message names that form's range, 45 to 49,
    // beside the version that is running.
    const QString written = QStringLiteral("GNOME Shell 48.0: wrote Vesperan's extension for GNOME Shell 45 to 49 "
                                           "into ") +
                            gnomeShellExtensionFolder(data()) + QStringLiteral("; ");
    const struct
    {
        const char* name;
        bool serviceThere;
        QVariantMap info;
        QString steps;
    } cases[] = {
        {"the Shell does not answer", false, {}, bothSteps},
        {"the Shell does not know the extension yet", true, {}, bothSteps},
        {"the Shell knows it, and it is off",
         true,
         {{QStringLiteral("state"), 2.0}, {QStringLiteral("enabled"), false}},
         QStringLiteral("turn it on with ") + command},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        extensions.info = row.info;
        if (row.serviceThere) {
            // Claimed only for the cases in which the Shell answers, and given up at the end of
            // the round, so each case decides for itself whether the service is there.
            ASSERT_TRUE(shell().registerService(QStringLiteral("org.gnome.Shell.Extensions")));
        }
        {
            // The installer and the workspace each get a block and a log of their own, so a
            // message from one cannot satisfy the check on the other.
            LoggedMessages logged;
            EXPECT_EQ(installFor(vesper(), programs), GnomeShellExtensionForm::modules);
            // Matches the complete message, not a part of it. It is expected in every case,
            // although from the second one on the files are already in place.
            EXPECT_TRUE(logged.messages().contains(written + row.steps)) << qPrintable(logged.messages().join(u'\n'));
        }
        {
            LoggedMessages logged;
            // No test here claims the extension's own service name, so the workspace finds it
            // missing, asks the Shell about it and logs the steps.
            GnomeShellWorkspace workspace(vesper());
            EXPECT_TRUE(runEventsUntil([&] { return logged.messages().contains(notReported + row.steps); }, 30000))
                << qPrintable(logged.messages().join(u'\n'));
        }
        if (row.serviceThere) {
            ASSERT_TRUE(shell().unregisterService(QStringLiteral("org.gnome.Shell.Extensions")));
        }
    }
    EXPECT_TRUE(extensions.asked.contains(QStringLiteral("vesperan-windows@vesperan.app")));
}

TEST(GnomeShellWorkspaceTest, TurnTheExtensionsRowsIntoAWindowList)
{
    // 0x80000000 is 2147483648, one more than a signed 32-bit pid can hold, and 0 is no process
    // either. Both must become kUnknownProcess instead of a negative or meaningless pid.
    const WindowList list = windowListFromShellRows({{4, QStringLiteral("org.example.Alpha"), 31, false},
                                                     {5, QStringLiteral("beta"), 0x80000000u, true},
                                                     {6, QStringLiteral("gamma"), 0, false}});
    // Window ids become text, and the application id fills both text fields of a window. Beta has
    // the focus, but its pid is unusable, so the active process is unknown too.
    const WindowList expectedList{
        {{QStringLiteral("4"), {31, QStringLiteral("org.example.Alpha"), QStringLiteral("org.example.Alpha")}},
         {QStringLiteral("5"), {Workspace::kUnknownProcess, QStringLiteral("beta"), QStringLiteral("beta")}},
         {QStringLiteral("6"), {Workspace::kUnknownProcess, QStringLiteral("gamma"), QStringLiteral("gamma")}}},
        Workspace::kUnknownProcess};
    EXPECT_EQ(list, expectedList);
    // The same conversion with a usable pid: the focused row's process, 31, becomes the active
    // one.
    EXPECT_EQ(windowListFromShellRows({{4, QStringLiteral("a"), 31, true}}).activeProcess, 31);
}

#include "GnomeShellWorkspaceTest.moc"
