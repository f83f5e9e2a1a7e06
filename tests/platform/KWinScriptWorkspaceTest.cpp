/*
 * Tests KWinScriptWorkspace from three sides. With a fake scripting service on a bus, the
 * workspace's load, run and unload calls are recorded, and the test sends the window reports
 * itself, then looks at the applications, events and blindness that follow. A table feeds report
 * text straight to the parser. Last, a real headless KWin with Xwayland shows which process or
 * window a kill ends. In the fake setting a report is accepted only from the connection that holds
 * the name org.kde.KWin, so KWin has to be started before a report can succeed.
 */
#include "platform/linux/KWinScriptWorkspace.h"

#include "platform/linux/ShellWindowReports.h"

#include "DesktopShellFixture.h"
#include "XConnectionPrograms.h"
#include "support/HandedOverXClient.h"
#include "support/KWinSession.h"

#include <QDBusError>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <iostream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesper::platform;
using vesper::test::runEventsUntil;
using vesper::test::WorkspaceEvents;

namespace {

/// A script KWin loaded, waiting to be run.
class FakeKWinScript : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Script")

public:
    // The list belongs to the scripting service, which is also the parent: load, run and unload
    // land in one list, so their order can be compared.
    explicit FakeKWinScript(QStringList* calls, QObject* parent) : QObject(parent), m_calls(calls) {}

public Q_SLOTS:
    // Runs no script at all; reports arrive only when a test sends them.
    void run() { m_calls->append(QStringLiteral("run")); }

private:
    QStringList* m_calls;
};

/// KWin's scripting service as Plasma 5 or 6 offers it: scripts are loaded from a file and then run at the path of
/// that Plasma version.
class FakeKWinScripting : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.kwin.Scripting")

public:
    // The connection is kept by reference and has to outlive this object.
    FakeKWinScripting(QDBusConnection& connection, bool plasma6) : m_connection(connection), m_plasma6(plasma6) {}

    // Every call in the order it came. Tests clear it before waiting for a further round, so that
    // an old "run" does not satisfy the wait.
    QStringList calls;
    // The file's bytes as they were at the moment of loading, for comparison with the shipped
    // script.
    QByteArray loadedScript;

public Q_SLOTS:
    // Notes the call before opening the file, so a failed load shows up as well. Failure gives -1
    // and uses up no number; success registers a script object and returns the number its path is
    // made from. The first load gives 1: /Scripting/Script1 on Plasma 6, /1 on Plasma 5.
    int loadScript(const QString& path, const QString& name)
    {
        calls.append(QStringLiteral("load %1 %2").arg(path, name));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        loadedScript = file.readAll();
        const int id = ++m_lastId;
        const QString objectPath =
            m_plasma6 ? QStringLiteral("/Scripting/Script%1").arg(id) : QStringLiteral("/%1").arg(id);
        // Registered before the number is returned, so the caller cannot ask for run at a path
        // that is not there yet.
        m_connection.registerObject(objectPath, new FakeKWinScript(&calls, this), QDBusConnection::ExportAllSlots);
        loaded.append(name);
        return id;
    }
    // Answers true even when no script of that name is loaded, as at the workspace's first call.
    // Only the name is dropped; the script object stays registered at its path.
    bool unloadScript(const QString& name)
    {
        calls.append(QStringLiteral("unload ") + name);
        loaded.removeAll(name);
        return true;
    }
    // Reads the public list, so a test that empties it makes the script look unloaded without an
    // unload call being recorded.
    bool isScriptLoaded(const QString& name) const { return loaded.contains(name); }

public:
    /// The names of the scripts that run; a test may take one away, as a user's unloadScript would.
    QStringList loaded;

private:
    QDBusConnection& m_connection;
    bool m_plasma6;
    // Raised before use, so numbers start at 1 and two loads into one fake never share a path.
    int m_lastId = 0;
};

// The four fields of an ordinary window; a test that needs an X11 id inserts it into the returned
// object.
QJsonObject window(const QString& id, const QString& instance, const QString& windowClass, qint32 pid)
{
    return {{"id", id}, {"instance", instance}, {"windowClass", windowClass}, {"pid", pid}};
}

// The active number is the process in front, 0 for none. An empty activeWindow leaves the key out
// altogether, which is the form of a report that names only the process.
QString report(const QJsonArray& windows, qint32 active, const QString& activeWindow = QString())
{
    QJsonObject object{{"windows", windows}, {"active", active}};
    if (!activeWindow.isEmpty())
        object.insert(QStringLiteral("activeWindow"), activeWindow);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Holds the fake KWin and the folder the workspace writes its script to. startKWin replaces the
// fake, so a reference from an earlier call must not be used afterwards.
class KWinScriptWorkspaceTestOnABus : public vesper::test::DesktopShellFixture
{
protected:
    void SetUp() override
    {
        DesktopShellFixture::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it has
        // to be asked for here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Only the path is set; the folder is left for the workspace to create, so that its
        // permissions can be tested.
        m_scriptFolder = m_home.path() + QStringLiteral("/runtime-kwin");
    }

    /// KWin appears on the bus, as Plasma 5 or 6.
    FakeKWinScripting& startKWin(bool plasma6)
    {
        m_kwin = std::make_unique<FakeKWinScripting>(shell(), plasma6);
        EXPECT_TRUE(
            shell().registerObject(QStringLiteral("/Scripting"), m_kwin.get(), QDBusConnection::ExportAllSlots));
        // The name is taken last, so a workspace that reacts to it finds the scripting object
        // already in place. The test of refused loads turns this order round on purpose.
        EXPECT_TRUE(shell().registerService(QStringLiteral("org.kde.KWin")));
        return *m_kwin;
    }

    /// Calls the workspace's service as the script does, from this connection; the error, if any.
    static QString sendReport(QDBusConnection& from, const QString& text)
    {
        // The address comes from the workspace's own constants. An empty result means the report
        // was accepted, otherwise it is the name of the D-Bus error.
        QDBusMessage call =
            QDBusMessage::createMethodCall(KWinScriptWorkspace::kServiceName, KWinScriptWorkspace::kObjectPath,
                                           KWinScriptWorkspace::kInterfaceName, QStringLiteral("Update"));
        call << text;
        const QDBusMessage reply = callAndWait(from, call);
        return reply.type() == QDBusMessage::ErrorMessage ? reply.errorName() : QString();
    }

    QString m_scriptFolder;
    // Null until a test brings KWin up.
    std::unique_ptr<FakeKWinScripting> m_kwin;
};

// Goes through a whole life for each Plasma version: load, first report, changes, unload. Each
// round ends by taking the fake off the bus, so that the next can register the same name and path.
TEST_F(KWinScriptWorkspaceTestOnABus, LoadsItsScriptIntoPlasma5And6AndFollowsItsReports)
{
    for (const bool plasma6 : {false, true}) {
        SCOPED_TRACE(plasma6 ? "Plasma 6" : "Plasma 5");
        const qint32 alpha = startProcess();
        const qint32 beta = startProcess();
        const RunningApplication alphaApp =
            expected(alpha, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                     QStringLiteral("org.example.Alpha.desktop"));
        // The desktop file lies in a subfolder, whose slash becomes a dash in the id:
        // example/beta.desktop gives example-beta. The windows below report the class VesperBeta
        // instead, so an equal name is not what joins them to this entry.
        const RunningApplication betaApp = expected(beta, QStringLiteral("example-beta"), QStringLiteral("Beta Board"),
                                                    QStringLiteral("example/beta.desktop"));
        FakeKWinScripting& kwin = startKWin(plasma6);
        {
            // Lives in a block of its own, because its destruction is what sends the unload
            // checked below.
            KWinScriptWorkspace workspace(vesper(), m_scriptFolder);
            WorkspaceEvents events(workspace);
            const QString script = m_scriptFolder + QStringLiteral("/main.js");
            // A copy an earlier run left loaded goes first.
            const QStringList started{QStringLiteral("unload vesperan-windows"),
                                      QStringLiteral("load %1 vesperan-windows").arg(script), QStringLiteral("run")};
            // Waits for the number of calls only; the comparison after it checks order and
            // content, so a wrong call shows up as a difference, not as a timeout.
            ASSERT_TRUE(runEventsUntil([&] { return kwin.calls.size() >= started.size(); }));
            EXPECT_EQ(kwin.calls, started);
            QFile shipped(QStringLiteral(":/desktop-shell/kwin/main.js"));
            ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
            // The file KWin was given must equal the built-in resource byte for byte.
            EXPECT_EQ(kwin.loadedScript, shipped.readAll());
            struct stat folder = {};
            ASSERT_EQ(::stat(QFile::encodeName(m_scriptFolder).constData(), &folder), 0);
            // The mask drops the file type bits; 0700 leaves the folder to its owner alone.
            EXPECT_EQ(folder.st_mode & 0777, 0700u);

            // The first report tells what ran already; X11 windows give instance and class, Wayland ones an app id.
            EXPECT_EQ(sendReport(shell(), report({window("1", "alpha-notes", "org.example.Alpha", alpha)}, alpha)),
                      QString());
            EXPECT_TRUE(workspace.isConnected());
            EXPECT_EQ(workspace.frontmostApplication(), alphaApp);
            // Alpha had its window before the first report, so it counts as activated but not as
            // launched.
            EXPECT_TRUE(events.launched.isEmpty());
            EXPECT_EQ(events.activated, QList<qint32>{alpha});

            // Each row is the full list of windows, not a difference, so openings and closings
            // follow from the report before. The rows build on each other and must keep their
            // order.
            const struct
            {
                const char* name;
                QJsonArray windows;
                qint32 active;
                QList<RunningApplication> running;
            } reports[] = {
                {"beta opens",
                 {window("1", "alpha-notes", "org.example.Alpha", alpha),
                  window("2", "vesperbeta", "VesperBeta", beta)},
                 beta,
                 {alphaApp, betaApp}},
                {"back to alpha",
                 {window("1", "alpha-notes", "org.example.Alpha", alpha),
                  window("2", "vesperbeta", "VesperBeta", beta)},
                 alpha,
                 {alphaApp, betaApp}},
                {"beta closes, the desktop in front",
                 {window("1", "alpha-notes", "org.example.Alpha", alpha)},
                 0,
                 {alphaApp}},
            };
            for (const auto& change : reports) {
                EXPECT_EQ(sendReport(shell(), report(change.windows, change.active)), QString()) << change.name;
                // A report with nothing active may wait for the events at hand.
                EXPECT_TRUE(runEventsUntil([&] { return events.activated.last() == change.active; })) << change.name;
                EXPECT_EQ(workspace.runningApplications(), change.running) << change.name;
            }
            EXPECT_EQ(events.launched, QList<qint32>{beta});
            // The 0 of the last report arrives as kUnknownProcess. Beta stands in two reports, yet
            // it was launched once.
            EXPECT_EQ(events.activated, (QList<qint32>{alpha, beta, alpha, Workspace::kUnknownProcess}));
            EXPECT_FALSE(workspace.forceTerminate(alphaApp));
            // Emptied while the workspace still lives, so that the next call to appear is the one
            // its destruction causes.
            kwin.calls.clear();
        }
        // The script goes with the workspace.
        ASSERT_TRUE(runEventsUntil([&] { return !kwin.calls.isEmpty(); }));
        EXPECT_EQ(kwin.calls, QStringList{QStringLiteral("unload vesperan-windows")});
        shell().unregisterService(QStringLiteral("org.kde.KWin"));
        // The whole tree goes, with Plasma 6's script object below it. Plasma 5's object at /1
        // goes when the next fake replaces this one.
        shell().unregisterObject(QStringLiteral("/Scripting"), QDBusConnection::UnregisterTree);
        // The next round takes the same name again, so these requests are pushed out first.
        flush(shell());
    }
}

// One accepted report puts alpha in front; after that every refused one has to leave the workspace
// exactly as it was.
TEST_F(KWinScriptWorkspaceTestOnABus, TakesReportsFromKWinOnly)
{
    const qint32 alpha = startProcess();
    const qint32 beta = startProcess();
    FakeKWinScripting& kwin = startKWin(true);
    KWinScriptWorkspace workspace(vesper(), m_scriptFolder);
    ASSERT_TRUE(runEventsUntil([&] { return kwin.calls.contains(QStringLiteral("run")); }));
    ASSERT_EQ(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha)}, alpha)), QString());

    // Bad text from KWin's own connection gets the same error as a report from a stranger.
    const QString denied = QDBusError::errorString(QDBusError::AccessDenied);
    // The stranger's report is well formed and names a living process, so the sender alone can be
    // the reason for its refusal. The other three come from the right connection and fail on their
    // content.
    const struct
    {
        const char* name;
        QDBusConnection& from;
        QString text;
    } refused[] = {
        {"a stranger", stranger(), report({window("2", "", "beta", beta)}, beta)},
        {"not JSON", shell(), QStringLiteral("{windows")},
        {"no active process", shell(), QStringLiteral(R"({"windows": []})")},
        {"a window without pid", shell(), QStringLiteral(R"({"windows": [{"id": "2", "instance": "",
            "windowClass": "beta"}], "active": 0})")},
    };
    for (const auto& attempt : refused) {
        EXPECT_EQ(sendReport(attempt.from, attempt.text), denied) << attempt.name;
        EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, alpha) << attempt.name;
        // Still one application: beta, named by the stranger, was not taken in beside alpha.
        EXPECT_EQ(workspace.runningApplications().size(), 1) << attempt.name;
    }
}

// Takes one workspace through KWin missing, present, gone and back, with a single set of recorded
// events, so the activations add up over the whole test.
TEST_F(KWinScriptWorkspaceTestOnABus, FollowsKWinComingAndGoing)
{
    const qint32 alpha = startProcess();
    KWinScriptWorkspace workspace(vesper(), m_scriptFolder);
    WorkspaceEvents events(workspace);
    // Before KWin is there, a report from whoever is refused.
    EXPECT_NE(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha)}, alpha)), QString());
    EXPECT_FALSE(workspace.isConnected());

    FakeKWinScripting& kwin = startKWin(false);
    ASSERT_TRUE(runEventsUntil([&] { return kwin.calls.contains(QStringLiteral("run")); }));
    EXPECT_EQ(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha)}, alpha)), QString());
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, alpha);

    // KWin restarts: nothing is known until the script, loaded again, reports.
    kwin.calls.clear();
    ASSERT_TRUE(shell().unregisterService(QStringLiteral("org.kde.KWin")));
    ASSERT_TRUE(runEventsUntil([&] { return !workspace.isConnected(); }));
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
    // Losing KWin is itself announced, as a change to kUnknownProcess; without it a listener would
    // go on believing alpha is in front.
    EXPECT_EQ(events.activated, (QList<qint32>{alpha, Workspace::kUnknownProcess}));
    // The scripting object stayed registered while the name was away, so taking the name again is
    // all a restart needs here.
    ASSERT_TRUE(shell().registerService(QStringLiteral("org.kde.KWin")));
    ASSERT_TRUE(runEventsUntil([&] { return kwin.calls.contains(QStringLiteral("run")); }));
    EXPECT_EQ(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha)}, alpha)), QString());
    EXPECT_EQ(events.activated, (QList<qint32>{alpha, Workspace::kUnknownProcess, alpha}));
    // The first report after each load only tells what runs already, so alpha is not launched a
    // second time by KWin's return.
    EXPECT_TRUE(events.launched.isEmpty());
}

// Follows what blindness says at each stage: a text while the workspace sees nothing, empty once a
// report has come in. Both texts are compared whole, and the second quotes the error that D-Bus
// gives for the missing object.
TEST_F(KWinScriptWorkspaceTestOnABus, LoadsTheScriptOnceKWinOffersScriptingAndAgainWhenItStopsRunning)
{
    const QString withoutKWin =
        QStringLiteral("Applications are neither followed nor blocked: KWin, which shows the windows, is not running.");
    const QString refused = QStringLiteral("Applications are neither followed nor blocked: KWin does not run "
                                           "Vesperan's window script (No such object path '/Scripting').");
    for (const bool plasma6 : {false, true}) {
        SCOPED_TRACE(plasma6 ? "Plasma 6" : "Plasma 5");
        const qint32 alpha = startProcess();
        KWinScriptWorkspace workspace(vesper(), m_scriptFolder);
        // Counts the signals, to show that finding KWin absent is announced once and not repeated.
        int sightChanges = 0;
        QObject::connect(&workspace, &Workspace::sightChanged, [&] { ++sightChanges; });
        ASSERT_TRUE(runEventsUntil([&] { return workspace.blindness() == withoutKWin; }));
        EXPECT_EQ(sightChanges, 1);

        // KWin takes its name before it offers scripting: the loads it refuses are tried again, and after the first
        // few the workspace says why it sees nothing.
        m_kwin = std::make_unique<FakeKWinScripting>(shell(), plasma6);
        ASSERT_TRUE(shell().registerService(QStringLiteral("org.kde.KWin")));
        ASSERT_TRUE(runEventsUntil([&] { return workspace.blindness() == refused; }));
        // Registering an object sends no signal on the bus, so the workspace can find it only by
        // trying again.
        ASSERT_TRUE(
            shell().registerObject(QStringLiteral("/Scripting"), m_kwin.get(), QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(runEventsUntil([&] { return m_kwin->calls.contains(QStringLiteral("run")); }));
        EXPECT_EQ(workspace.blindness(), refused) << "the script has not reported yet";
        EXPECT_EQ(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha)}, alpha)), QString());
        EXPECT_EQ(workspace.blindness(), std::nullopt);
        EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, alpha);

        // An X11 window whose process no Xwayland shows here, in front: it is followed by its own name, whatever
        // number KWin gives it (the window's own claim).
        QJsonObject xmessage = window("2", "xmessage", "Xmessage", alpha);
        xmessage.insert(QStringLiteral("x11Window"), 4194352);
        // The active process is alpha, while the active window is "2". The window id decides,
        // which is why Xmessage comes to the front.
        EXPECT_EQ(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha), xmessage}, alpha,
                                             QStringLiteral("2"))),
                  QString());
        // The name need not be settled when the reply comes, so the test lets events run until it
        // is.
        EXPECT_TRUE(runEventsUntil([&] {
            return workspace.frontmostApplication() &&
                   workspace.frontmostApplication()->bundleIdentifier == QStringLiteral("Xmessage");
        }));
        // The application's number stands for the window here and names no process.
        EXPECT_TRUE(isWindowOnly(workspace.frontmostApplication()->processIdentifier));
        // The window in front has a name of its own, so it is not listed as an unnamed one.
        EXPECT_EQ(workspace.unnamedFrontWindow(), std::nullopt);
        // Without Xwayland, nothing can end it: no signal goes to the number KWin gave.
        EXPECT_EQ(workspace.sendKillSignal(*workspace.frontmostApplication()).result,
                  Workspace::KillOutcome::Result::failed);
        // Same windows and same active number as before, with only the window id changed from "2"
        // to "1"; that alone brings alpha back.
        EXPECT_EQ(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha), xmessage}, alpha,
                                             QStringLiteral("1"))),
                  QString());
        EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, alpha);

        // KWin no longer runs the script (someone unloaded it): it is found out and loaded again.
        m_kwin->calls.clear();
        // No unload call and no signal go with this, so the workspace has to notice by asking. The
        // wait is therefore twice its checking interval, and the calls were cleared first so that
        // an earlier "run" does not count.
        m_kwin->loaded.clear();
        ASSERT_TRUE(runEventsUntil([&] { return m_kwin->calls.contains(QStringLiteral("run")); },
                                   KWinScriptWorkspace::kScriptCheckMilliseconds * 2));
        // The script runs again but has not reported, so the workspace is still blind, and what it
        // knew of alpha has been dropped.
        EXPECT_TRUE(workspace.blindness().has_value());
        EXPECT_FALSE(workspace.frontmostApplication().has_value());
        EXPECT_EQ(sendReport(shell(), report({window("1", "", "org.example.Alpha", alpha)}, alpha)), QString());
        EXPECT_EQ(workspace.blindness(), std::nullopt);

        // KWin goes.
        ASSERT_TRUE(shell().unregisterService(QStringLiteral("org.kde.KWin")));
        ASSERT_TRUE(runEventsUntil([&] { return workspace.blindness() == withoutKWin; }));
        shell().unregisterObject(QStringLiteral("/Scripting"), QDBusConnection::UnregisterTree);
        // As in the first test, the removal has to be through before the second round registers
        // the same name.
        flush(shell());
    }
}

// The folder exists beforehand with mode 0707, so another user could replace the script between
// its writing and KWin's loading. The workspace has to do nothing at all with it.
TEST_F(KWinScriptWorkspaceTestOnABus, RefusesAScriptFolderOthersCouldChange)
{
    ASSERT_TRUE(QDir().mkpath(m_scriptFolder));
    ASSERT_TRUE(QFile::setPermissions(m_scriptFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::ExeOther | QFileDevice::WriteOther));
    FakeKWinScripting& kwin = startKWin(true);
    KWinScriptWorkspace workspace(vesper(), m_scriptFolder);
    // This wait is meant to run out: within it not even the unload that normally comes first may
    // arrive. It makes up most of the test's running time.
    EXPECT_FALSE(runEventsUntil([&] { return !kwin.calls.isEmpty(); }, 300));
    EXPECT_FALSE(QFile::exists(m_scriptFolder + QStringLiteral("/main.js")));
}

// Draws the line between two kinds of odd input. A number that names no process or window is read
// as none and the window is kept; a missing field or one of the wrong JSON type refuses the whole
// report.
TEST(KWinScriptWorkspaceTest, IsReadOnlyWhenWellFormed)
{
    // A list holds the windows by id, then the process in front. A pid of 0 in the text becomes
    // kUnknownProcess.
    const WindowList two{{{QStringLiteral("a"), {12, QStringLiteral("alpha"), QStringLiteral("Alpha")}},
                          {QStringLiteral("b"), {Workspace::kUnknownProcess, QString(), QStringLiteral("Beta")}}},
                         12};
    // For reports that give no usable X11 id, no X11 traits and no active window, so the other
    // three parts stay empty.
    const auto listOnly = [](const WindowList& list) { return KWinWindowReport{list, {}, {}, QString()}; };
    const WindowList xmessage{{{QStringLiteral("x"), {0, QStringLiteral("xmessage"), QStringLiteral("Xmessage")}},
                               {QStringLiteral("w"), {7, QStringLiteral("org.example.W"), QStringLiteral("W")}}},
                              0};
    // The pids -4, 2.5 and 4294967296 all become 0, and the active -1 does too. The X11 ids -1 and
    // 4294967296, which is 2^32 and one past 32 bits, leave no id behind. X11 traits may lack the
    // client area as a whole, but x and y without width and height are refused, as is an x of
    // 1e300, which fits no screen coordinate.
    const struct
    {
        const char* name;
        QByteArray text;
        // Empty where the text as a whole must be refused.
        std::optional<KWinWindowReport> expected;
    } cases[] = {
        {"two windows",
         R"({"windows": [{"id": "a", "instance": "alpha", "windowClass": "Alpha", "pid": 12},
                         {"id": "b", "instance": "", "windowClass": "Beta", "pid": 0}], "active": 12})",
         listOnly(two)},
        {"none", R"({"windows": [], "active": 0})", listOnly(WindowList{})},
        {"pids that name no process",
         R"({"windows": [{"id": "a", "instance": "", "windowClass": "A", "pid": -4},
                         {"id": "b", "instance": "", "windowClass": "B", "pid": 2.5},
                         {"id": "c", "instance": "", "windowClass": "C", "pid": 4294967296}], "active": -1})",
         listOnly(WindowList{{{QStringLiteral("a"), {0, QString(), QStringLiteral("A")}},
                              {QStringLiteral("b"), {0, QString(), QStringLiteral("B")}},
                              {QStringLiteral("c"), {0, QString(), QStringLiteral("C")}}},
                             0})},
        {"an Xwayland window without a process, active, beside a Wayland one",
         R"({"windows": [{"id": "x", "instance": "xmessage", "windowClass": "Xmessage", "pid": 0, "x11Window": 4194352},
                         {"id": "w", "instance": "org.example.W", "windowClass": "W", "pid": 7, "x11Window": 0}],
             "active": 0, "activeWindow": "x"})",
         KWinWindowReport{xmessage, {{QStringLiteral("x"), 4194352u}}, {}, QStringLiteral("x")}},
        {"KWin 6's Xwayland window, with what it is found by among Xwayland's",
         R"({"windows": [{"id": "x", "instance": "xmessage", "windowClass": "Xmessage", "pid": 0, "x11Window": 0,
                          "x11": {"resourceName": "xmessage", "caption": "Hello", "x": 648, "y": -3, "width": 70,
                                  "height": 68}},
                         {"id": "w", "instance": "org.example.W", "windowClass": "W", "pid": 7, "x11Window": 0}],
             "active": 0, "activeWindow": "x"})",
         KWinWindowReport{xmessage,
                          {},
                          {{QStringLiteral("x"),
                            {QStringLiteral("xmessage"), QStringLiteral("Xmessage"), QStringLiteral("Hello"),
                             QRect(648, -3, 70, 68)}}},
                          QStringLiteral("x")}},
        {"KWin 6's Xwayland window without a client area",
         R"({"windows": [{"id": "x", "instance": "xmessage", "windowClass": "Xmessage", "pid": 0,
                          "x11": {"resourceName": "xmessage", "caption": ""}},
                         {"id": "w", "instance": "org.example.W", "windowClass": "W", "pid": 7}], "active": 0})",
         KWinWindowReport{
             xmessage,
             {},
             {{QStringLiteral("x"), {QStringLiteral("xmessage"), QStringLiteral("Xmessage"), QString(), std::nullopt}}},
             QString()}},
        {"X11 ids that name no window",
         R"({"windows": [{"id": "x", "instance": "xmessage", "windowClass": "Xmessage", "pid": 0, "x11Window": -1},
                         {"id": "w", "instance": "org.example.W", "windowClass": "W", "pid": 7, "x11Window": 4294967296}],
             "active": 0, "activeWindow": ""})",
         listOnly(xmessage)},
        {"not JSON", "windows", std::nullopt},
        {"an array", "[]", std::nullopt},
        {"no windows", R"({"active": 0})", std::nullopt},
        {"active as text", R"({"windows": [], "active": "12"})", std::nullopt},
        {"a window as text", R"({"windows": ["a"], "active": 0})", std::nullopt},
        {"a window without class", R"({"windows": [{"id": "a", "instance": "", "pid": 3}], "active": 0})",
         std::nullopt},
        {"a numeric id", R"({"windows": [{"id": 1, "instance": "", "windowClass": "A", "pid": 3}], "active": 0})",
         std::nullopt},
        {"an X11 id as text",
         R"({"windows": [{"id": "a", "instance": "", "windowClass": "A", "pid": 0, "x11Window": "4"}], "active": 0})",
         std::nullopt},
        {"the active window as a number", R"({"windows": [], "active": 0, "activeWindow": 1})", std::nullopt},
        {"X11 traits as text",
         R"({"windows": [{"id": "a", "instance": "", "windowClass": "A", "pid": 0, "x11": "a"}], "active": 0})",
         std::nullopt},
        {"X11 traits without a title",
         R"({"windows": [{"id": "a", "instance": "", "windowClass": "A", "pid": 0, "x11": {"resourceName": "a"}}],
             "active": 0})",
         std::nullopt},
        {"half a client area",
         R"({"windows": [{"id": "a", "instance": "", "windowClass": "A", "pid": 0,
                          "x11": {"resourceName": "a", "caption": "", "x": 1, "y": 2}}], "active": 0})",
         std::nullopt},
        {"a client area off any screen",
         R"({"windows": [{"id": "a", "instance": "", "windowClass": "A", "pid": 0,
                          "x11": {"resourceName": "a", "caption": "", "x": 1e300, "y": 2, "width": 3, "height": 4}}],
             "active": 0})",
         std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(parseKWinWindowReport(testCase.text), testCase.expected) << testCase.name;
}

/// A real headless KWin (Plasma 5.27 on Debian 12, 6 elsewhere) with its Xwayland, on a bus of its own. KWin's
/// number for an X11 window is the window's own claim: the window's process is shown through Xwayland as on a plain X
/// server, or the window is followed by itself and ended through Xwayland; a native Wayland window is killed through
/// its process.
class KWinScriptWorkspaceUnderARealKWin : public ::testing::Test
{
protected:
    // The order is fixed: KWin needs the bus to start on, and the test's own connection needs its
    // address. A machine without the tools skips the test, while a KWin that fails to start is an
    // error and prints the end of its output.
    void SetUp() override
    {
        if (const std::optional<QString> missing = vesper::test::KWinSession::missingTool())
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        ASSERT_TRUE(m_kwin.startBus());
        ASSERT_TRUE(m_kwin.start()) << m_kwin.output().right(3000).toStdString();
        m_bus.emplace(QDBusConnection::connectToBus(m_kwin.busAddress(), kConnection));
        ASSERT_TRUE(m_bus->isConnected());
    }

    // Runs after a skipped or failed SetUp too, when m_bus may still be empty. The connection
    // object is dropped before the name is given up, because the link closes only once nothing
    // refers to it any longer.
    void TearDown() override
    {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(kConnection);
    }

    /// Waits until the workspace runs an application that satisfies the condition, and returns it.
    static std::optional<RunningApplication>
    waitForApplication(const KWinScriptWorkspace& workspace,
                       const std::function<bool(const RunningApplication&)>& condition)
    {
        // Stays empty if the time runs out, since the result of the wait is not looked at; callers
        // assert on the returned value.
        std::optional<RunningApplication> found;
        runEventsUntil(
            [&] {
                for (const RunningApplication& running : workspace.runningApplications()) {
                    if (condition(running))
                        found = running;
                }
                return found.has_value();
            },
            30000);
        return found;
    }

    // The name is shared by the tests of this fixture, so TearDown has to free it before the next
    // one connects.
    static inline const QString kConnection = QStringLiteral("vesper-real-kwin");
    vesper::test::KWinSession m_kwin;
    // Optional because a QDBusConnection cannot be made without a connection to name, and the bus
    // exists only once SetUp has started it.
    std::optional<QDBusConnection> m_bus;
};

// Ends X11 and Wayland programs through one workspace and checks each time that the right one
// died. How it died tells the way taken: a signal to the process, or the window's connection
// closed by Xwayland.
TEST_F(KWinScriptWorkspaceUnderARealKWin, KillsOnlyAShownProcessAndEndsAnyOtherXwaylandWindowThroughXwayland)
{
    using Result = Workspace::KillOutcome::Result;
    const QString python = QStringLiteral("/usr/bin/python3");
    KWinScriptWorkspace workspace(*m_bus, m_kwin.runtimeFolder() + QStringLiteral("/vesperan-kwin"));
    ASSERT_TRUE(runEventsUntil([&] { return workspace.isConnected(); }, 30000));
    vesper::test::ChildProcesses& processes = m_kwin.processes();
    // A bystander that the first window falsely claims as its process. It has to survive every
    // case.
    QProcess* other = processes.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    ASSERT_TRUE(other);
    const auto otherPid = static_cast<qint32>(other->processId());
    const struct
    {
        const char* name;
        QStringList arguments;
        // True where the connection leads to one single process, which can then be killed;
        // otherwise the window is followed by itself. Two descriptors in one process still mean
        // one owner, while a fork that keeps the connection leaves two.
        bool shown;
    } cases[] = {
        {"an X11 window whose _NET_WM_PID names another program",
         {QStringLiteral("window"), QStringLiteral("vesperalpha"), QString::number(otherPid)},
         true},
        {"an X11 program holding its connection through two descriptors",
         {QStringLiteral("dup"), QStringLiteral("vesperalpha")},
         true},
        {"an X11 program that forked without exec, both keeping the connection",
         {QStringLiteral("share"), QStringLiteral("vesperalpha")},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program's source is handed to Python with -c, followed by the mode and the window's
        // name from the row.
        QProcess* program =
            processes.start(python, QStringList{QStringLiteral("-c"), vesper::test::kXProgram} + c.arguments,
                            m_kwin.clientEnvironment());
        ASSERT_TRUE(program);
        const auto pid = static_cast<qint32>(program->processId());
        ASSERT_GT(vesper::test::printedProcess(*program), 0);
        const std::optional<RunningApplication> blocked =
            waitForApplication(workspace, [&](const RunningApplication& a) {
                // Nothing else runs between the cases: a window-only application is this window.
                return a.processIdentifier == pid || isWindowOnly(a.processIdentifier);
            });
        ASSERT_TRUE(blocked) << m_kwin.output().right(2000).toStdString();
        // The wait accepts either kind of application, so this is where the two are told apart.
        EXPECT_EQ(isWindowOnly(blocked->processIdentifier), !c.shown) << blocked->processIdentifier;
        // The claimed number must not become an application, whichever case is running.
        EXPECT_FALSE(workspace.runningApplication(otherPid).has_value());
        QElapsedTimer sinceKill;
        sinceKill.start();
        // Both ways report terminated; the exit status below shows which of them was used.
        EXPECT_EQ(workspace.sendKillSignal(*blocked).result, Result::terminated);
        ASSERT_TRUE(program->waitForFinished(vesper::test::scaledMilliseconds(10000)));
        std::cout << c.name << ": ended " << sinceKill.elapsed() / 1000.0 << " s after the kill\n";
        // QProcess reports death by a signal as CrashExit. A program that merely loses its X
        // connection ends by itself, which is a NormalExit.
        EXPECT_EQ(program->exitStatus(), c.shown ? QProcess::CrashExit : QProcess::NormalExit);
        // The next case takes any window-only application for its own, so this one's window has to
        // be gone first.
        EXPECT_TRUE(runEventsUntil([&] { return workspace.runningApplications().isEmpty(); }, 15000));
        EXPECT_EQ(other->state(), QProcess::Running);
    }

    // A native Wayland window: KWin's number comes from its connection, and its process is killed.
    QProcess* native = m_kwin.startNativeWindow(QStringLiteral("vesperbeta"));
    ASSERT_TRUE(native);
    const auto nativePid = static_cast<qint32>(native->processId());
    // Matched by process number alone, unlike the X11 cases: a native window must never appear as
    // window-only.
    const std::optional<RunningApplication> nativeApplication =
        waitForApplication(workspace, [&](const RunningApplication& a) { return a.processIdentifier == nativePid; });
    ASSERT_TRUE(nativeApplication);
    EXPECT_EQ(workspace.sendKillSignal(*nativeApplication).result, Result::terminated);
    ASSERT_TRUE(native->waitForFinished(vesper::test::scaledMilliseconds(10000)));
    // CrashExit again, so the process itself got the signal.
    EXPECT_EQ(native->exitStatus(), QProcess::CrashExit);
    // Its window goes with it, and is never taken for one that outlived its process.
    EXPECT_TRUE(runEventsUntil([&] { return workspace.runningApplications().isEmpty(); }, 15000));
    // Another wait that is meant to run out: twice the grace time passes without the ended window
    // coming back as an application of its own.
    EXPECT_FALSE(runEventsUntil([&] { return !workspace.runningApplications().isEmpty(); },
                                WindowedWorkspace::kEndedProcessGraceMilliseconds * 2));

    // An X11 program that forked once it had connected, its first process's number given to an innocent program.
    if (::getuid() != 0)
        GTEST_SKIP() << "giving a process a chosen number takes root";
    // The process that opened the connection is gone and a forked one holds it. From here on the
    // test may be skipped for want of root or kernel support, but the checks above have been made
    // by then.
    vesper::test::HandedOverXClient handed(processes, QStringLiteral(VESPER_HANDED_OVER_X_CLIENT),
                                           m_kwin.clientEnvironment(), QStringLiteral("vesperalpha"), false);
    ASSERT_TRUE(handed.isReady());
    // The number recorded when the connection was opened now belongs to this sleep, so a kill that
    // went by that number would hit it.
    vesper::test::ProgramUnderNumber innocent(handed.connected(), {QStringLiteral("sleep"), QStringLiteral("600")});
    if (!innocent.isStarted())
        GTEST_SKIP() << "the kernel does not give out chosen process numbers here (clone3 set_tid)";
    const std::optional<RunningApplication> orphan =
        waitForApplication(workspace, [&](const RunningApplication& a) { return isWindowOnly(a.processIdentifier); });
    // Since the opener's number no longer tells who holds the window, it has to appear as
    // window-only.
    ASSERT_TRUE(orphan);
    EXPECT_FALSE(workspace.runningApplication(handed.connected()).has_value());
    EXPECT_EQ(workspace.sendKillSignal(*orphan).result, Result::terminated);
    // The holder has to end although its number was never given to the workspace, which leaves the
    // window's connection as the way to reach it.
    EXPECT_TRUE(vesper::test::pollUntil([&] { return handed.holderEnded(); }));
    // Checked after the holder has ended, when a misdirected signal would have had time to show.
    EXPECT_TRUE(innocent.isAlive());
}

#include "KWinScriptWorkspaceTest.moc"
