/*
 * Drives a WlrootsWorkspace against a private headless sway with real foot terminals as its
 * applications. The fixture writes the desktop entries and starts the compositor, each test starts
 * clients under chosen app ids, and WorkspaceEvents records what the workspace announces. The
 * workspace learns of changes through the event loop, so the tests run events until a condition
 * holds before they compare. The last test does without the fixture and covers a display that does
 * not exist.
 */
#include "platform/linux/WlrootsWorkspace.h"

#include "TestApplicationEntries.h"
#include "support/EventWait.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDesktop.h"
#include "support/WaylandDesktop.h"
#include "support/WorkspaceEvents.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace vesper::platform;
using Result = Workspace::KillOutcome::Result;
using vesper::test::WorkspaceEvents;

/// A headless sway of the test's own, and desktop entries in a temporary home.
class WlrootsWorkspaceTestOnSway : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip returns from SetUp at once, so neither the entries nor the compositor are made,
        // and gtest leaves the test's body out.
        if (const std::optional<QString> missing = vesper::test::WaylandDesktop::missingTool())
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        // Beta's app id matches the window class its entry names whatever the case.
        ASSERT_TRUE(vesper::test::writeAlphaAndBetaEntries(m_home.path(), QStringLiteral("vesperalpha")));
        ASSERT_TRUE(m_desktop.start()) << "the headless compositor did not start";
    }

    QString displayPath() const { return m_desktop.runtimeFolder() + u'/' + m_desktop.waylandDisplay(); }

    // Starts a client and waits until its window shows. The result is the process the window
    // reports, or 0 if no window came, so callers check for a positive number before using it. The
    // process is kept under its app id either way; a second client of the same id would replace
    // the first in the hash.
    qint32 startClient(const QString& appId)
    {
        QProcess* client = m_desktop.startClient(appId);
        const std::optional<vesper::test::WaylandWindow> window = m_desktop.waitForWindow(appId);
        m_clients.insert(appId, client);
        return window ? static_cast<qint32>(window->processIdentifier) : 0;
    }

    // Every client is the same terminal whatever its app id, so the expected executable is foot
    // while id, name and entry file vary.
    RunningApplication expected(qint32 pid, const QString& id, const QString& name, const QString& entryFile) const
    {
        return vesper::test::expectedApplication(m_home.path(), pid, id, name, entryFile, QStringLiteral("foot"));
    }

    // Members are destroyed in reverse order: the desktop goes before the home that holds its
    // clients' entries.
    vesper::test::TemporaryHome m_home;
    vesper::test::SavedVariable m_dataDirs{"XDG_DATA_DIRS"};
    vesper::test::WaylandDesktop m_desktop;
    // Holds plain pointers for waiting on a client's end; the hash does not delete the processes.
    QHash<QString, QProcess*> m_clients;
};

TEST_F(WlrootsWorkspaceTestOnSway, FollowsTheFrontAndRunningApplicationsAndClosesThem)
{
    WlrootsWorkspace workspace(displayPath(), m_desktop.ipcSocket());
    ASSERT_TRUE(workspace.isConnected());
    // Recording begins before the first client starts, so both launches are caught.
    WorkspaceEvents events(workspace);

    const qint32 alphaPid = startClient(QStringLiteral("vesperalpha"));
    const qint32 betaPid = startClient(QStringLiteral("vesperbeta"));
    ASSERT_TRUE(alphaPid > 0 && betaPid > 0);
    ASSERT_TRUE(vesper::test::runEventsUntil(
        [&] { return workspace.runningApplication(alphaPid) && workspace.runningApplication(betaPid); }));
    const RunningApplication alphaApp =
        expected(alphaPid, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                 QStringLiteral("org.example.Alpha.desktop"));
    const RunningApplication betaApp = expected(betaPid, QStringLiteral("example-beta"), QStringLiteral("Beta Board"),
                                                QStringLiteral("example/beta.desktop"));
    EXPECT_EQ(workspace.runningApplication(alphaPid), alphaApp);
    EXPECT_EQ(workspace.runningApplication(betaPid), betaApp);
    EXPECT_EQ(workspace.runningApplications(), (QList<RunningApplication>{alphaApp, betaApp}));
    // The order is certain because startClient waits for alpha's window before beta is started.
    EXPECT_EQ(events.launched, (QList<qint32>{alphaPid, betaPid}));

    // Each step names another client than the step before, so every round needs a fresh activation
    // to pass.
    for (const auto& [appId, pid] :
         {std::pair{"vesperalpha", alphaPid}, {"vesperbeta", betaPid}, {"vesperalpha", alphaPid}}) {
        ASSERT_TRUE(m_desktop.focus(QString::fromLatin1(appId)));
        ASSERT_TRUE(vesper::test::runEventsUntil([&] {
            // With no activation yet the index is -1, for which value() gives 0 instead of failing
            // as last() would; no client has that number, so the wait goes on.
            return events.activated.value(events.activated.size() - 1) == pid;
        })) << appId;
        EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, pid);
    }

    // The compositor is asked to close alpha's window, and the terminal ends with it.
    EXPECT_TRUE(workspace.forceTerminate(alphaApp));
    ASSERT_TRUE(
        m_clients.value(QStringLiteral("vesperalpha"))->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    // Waiting for the process above ran no event loop, so the workspace hears of the closed window
    // only here.
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !workspace.runningApplication(alphaPid); }));
    EXPECT_EQ(workspace.runningApplications(), QList<RunningApplication>{betaApp});
    // Alpha's record is stale by now: there is no window left to close.
    EXPECT_FALSE(workspace.forceTerminate(alphaApp));

    // Beta's process is another user's, so the signal is refused; the close request before it still ends it.
    EXPECT_EQ(workspace.sendKillSignal(betaApp).result, Result::denied);
    ASSERT_TRUE(m_clients.value(QStringLiteral("vesperbeta"))->waitForFinished(vesper::test::scaledMilliseconds(5000)));
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplications().isEmpty(); }));
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    // An empty front is announced as an activation too, with kUnknownProcess in place of a
    // process.
    EXPECT_EQ(events.activated.last(), Workspace::kUnknownProcess);
    EXPECT_EQ(events.launched.size(), 2);
}

TEST_F(WlrootsWorkspaceTestOnSway, RecordsWhatRunsAlreadyWithoutAnnouncingALaunch)
{
    // The client must be running and focused before the workspace exists, or it would count as a
    // launch.
    const qint32 alphaPid = startClient(QStringLiteral("vesperalpha"));
    ASSERT_GT(alphaPid, 0);
    ASSERT_TRUE(m_desktop.focus(QStringLiteral("vesperalpha")));

    WlrootsWorkspace workspace(displayPath(), m_desktop.ipcSocket());
    WorkspaceEvents events(workspace);
    // No events are run since the construction, so the constructor itself must have read the front
    // window and the running applications.
    EXPECT_EQ(workspace.frontmostApplication(),
              expected(alphaPid, QStringLiteral("org.example.Alpha"), QStringLiteral("Alpha Notes"),
                       QStringLiteral("org.example.Alpha.desktop")));
    EXPECT_EQ(workspace.runningApplications().size(), 1);

    // A client without an entry is named after its executable.
    const qint32 otherPid = startClient(QStringLiteral("unlisted"));
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.runningApplication(otherPid).has_value(); }));
    const RunningApplication unlisted = *workspace.runningApplication(otherPid);
    EXPECT_EQ(unlisted.bundleIdentifier, QStringLiteral("foot"));
    EXPECT_FALSE(unlisted.bundlePath.has_value());
    EXPECT_EQ(events.launched, QList<qint32>{otherPid});
    // The new window took the focus.
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !events.activated.isEmpty(); }));
    EXPECT_EQ(events.activated.last(), otherPid);
}

TEST_F(WlrootsWorkspaceTestOnSway, WithoutTheCompositorsProcessesFindsThemThroughTheDesktopEntry)
{
    // A program of a name of its own, since other tests' clients may run as the same user meanwhile.
    const QString program = m_desktop.runtimeFolder() + QStringLiteral("/vesper-gamma-term");
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("foot")), program));
    ASSERT_TRUE(vesper::test::giveToDesktopUser(program));
    // Named by its id alone, and run by the program it names.
    ASSERT_TRUE(vesper::test::writeTextFile(
        m_home.path() + QStringLiteral("/.local/share/applications/vespergamma.desktop"),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Gamma Terminal\nExec=vesper-gamma-term\n")));
    // Without an IPC socket the process has to be found by way of the entry: the app id
    // vespergamma leads to vespergamma.desktop, its Exec to vesper-gamma-term, and that is the
    // file name of the copied terminal.
    WlrootsWorkspace workspace(displayPath(), QString());
    ASSERT_TRUE(workspace.isConnected());
    // The option -a sets foot's app id, and the long sleep keeps the terminal open for the length
    // of the test.
    QProcess* gamma = m_desktop.startAsUser(
        program,
        {QStringLiteral("-a"), QStringLiteral("vespergamma"), QStringLiteral("sleep"), QStringLiteral("100000")},
        m_desktop.environment());
    ASSERT_TRUE(gamma && m_desktop.waitForWindow(QStringLiteral("vespergamma")));
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return workspace.frontmostApplication().has_value(); }));
    RunningApplication expectedGamma =
        expected(static_cast<qint32>(gamma->processId()), QStringLiteral("vespergamma"),
                 QStringLiteral("Gamma Terminal"), QStringLiteral("vespergamma.desktop"));
    // The helper filled in foot's own path, but this client runs from the copy; links are resolved
    // so that the whole records can be compared.
    expectedGamma.executablePath = QFileInfo(program).canonicalFilePath();
    EXPECT_EQ(workspace.frontmostApplication(), expectedGamma);
}

TEST_F(WlrootsWorkspaceTestOnSway, SurvivesTheCompositorGoingAway)
{
    const qint32 alphaPid = startClient(QStringLiteral("vesperalpha"));
    ASSERT_GT(alphaPid, 0);
    WlrootsWorkspace workspace(displayPath(), m_desktop.ipcSocket());
    ASSERT_TRUE(workspace.isConnected());
    ASSERT_TRUE(workspace.frontmostApplication().has_value());
    // Made after the first state was read, so that it records only what the loss brings about.
    WorkspaceEvents events(workspace);
    m_desktop.processes().stopAll();
    ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !workspace.isConnected(); }));
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
    // The loss is announced once, as a change to nothing in front.
    EXPECT_EQ(events.activated, QList<qint32>{Workspace::kUnknownProcess});
    // The banner's notice says why nothing is followed.
    EXPECT_EQ(workspace.blindness(), QStringLiteral("Applications are neither followed nor blocked: the connection to "
                                                    "the Wayland compositor was lost."));
    EXPECT_EQ(events.sightChanges, 1);
}

// A plain test without the fixture, so it also runs where sway is not installed.
TEST(WlrootsWorkspaceTest, WithoutACompositorReportsNothing)
{
    WlrootsWorkspace workspace(QStringLiteral("/nonexistent/wayland-9"));
    EXPECT_FALSE(workspace.isConnected());
    EXPECT_FALSE(workspace.frontmostApplication().has_value());
    EXPECT_TRUE(workspace.runningApplications().isEmpty());
    // The text names the display that was tried, unlike the one for a connection that was lost
    // later.
    EXPECT_EQ(workspace.blindness(), QStringLiteral("Applications are neither followed nor blocked: Vesperan cannot "
                                                    "connect to the Wayland display /nonexistent/wayland-9."));
}
