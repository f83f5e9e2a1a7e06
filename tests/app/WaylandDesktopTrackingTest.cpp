#include "app/DesktopScenarios.h"
#include "support/EventWait.h"
#include "support/TemporaryHome.h"
#include "support/TimeScale.h"
#include "support/WaylandDesktop.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include <unistd.h>

using namespace vesper;
using test::DesktopTestApplication;

namespace {

/// The real application, as a native client of a headless Wayland desktop, with two native clients it can tell
/// apart by their desktop entries. The desktop and everything on it run as nobody, so the home is handed over to
/// that user before the application starts; the test reads what the application leaves there as root.
class WaylandDesktopTrackingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = test::WaylandDesktop::missingTool())
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        if (::geteuid() != 0)
            GTEST_SKIP() << "the desktop runs as nobody, and only root may start programs as another user";
        ASSERT_TRUE(test::writeTestApplicationEntries(m_home.path()));
        ASSERT_TRUE(m_desktop.start()) << "waited " << test::scaledSeconds(20)
                                       << " s for the headless sway's Wayland and IPC sockets: they did not come";
        // The application finds its resources and its bridge beside itself.
        const QString buildFolder = QFileInfo(QStringLiteral(VESPERAN_EXECUTABLE)).absolutePath();
        m_programs = m_desktop.copyForUser({QStringLiteral(VESPERAN_EXECUTABLE),
                                            buildFolder + QStringLiteral("/vesperan-browser-bridge"),
                                            buildFolder + QStringLiteral("/resources")});
        ASSERT_TRUE(m_programs);
    }

    /// The app id of the client standing for the application: Alpha's is the window class its entry names, so that
    /// it is found through that; Beta's is its entry's id.
    static QString appId(const DesktopTestApplication& application)
    {
        return QString::fromLatin1(qstrcmp(application.entryId, test::kAlphaApplication.entryId) == 0
                                       ? application.windowClass
                                       : application.entryId);
    }

    QProcess* startClient(const DesktopTestApplication& application)
    {
        QProcess* client = m_desktop.startClient(appId(application));
        if (client && m_desktop.waitForWindow(appId(application)))
            return client;
        ADD_FAILURE() << "waited " << test::scaledSeconds(10) << " s for a window with the app id "
                      << appId(application).toStdString() << "; the compositor lists " << listedWindows() << "; "
                      << (client ? test::processReport(*client) : std::string("the client did not start"));
        return nullptr;
    }

    /// The windows the compositor lists, for a failure message.
    std::string listedWindows()
    {
        const std::optional<QList<test::WaylandWindow>> windows = m_desktop.windows();
        if (!windows)
            return "nothing (it could not be asked)";
        std::string listed;
        for (const test::WaylandWindow& window : *windows) {
            listed += (listed.empty() ? "" : ", ") + window.appId.toStdString() + " (process " +
                      std::to_string(window.processIdentifier) + (window.focused ? ", focused)" : ")");
        }
        return listed.empty() ? "no window" : listed;
    }

    /// Starts the application in the desktop's session and waits for its window.
    QProcess* startApplicationAndWait()
    {
        const QString tools = test::writeAgreeingSystemctl(m_home.path());
        // Everything written into the home so far becomes the user's.
        if (tools.isEmpty() || !test::giveToDesktopUser(m_home.path()))
            return nullptr;
        QProcessEnvironment environment = m_desktop.environment();
        test::insertHomeFolders(environment, m_home.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("PATH"), tools + u':' + environment.value(QStringLiteral("PATH")));
        QProcess* application = m_desktop.startAsUser(*m_programs + QStringLiteral("/vesperan"), {}, environment);
        if (!application)
            return nullptr;
        const qint64 processIdentifier = application->processId();
        const bool shown = test::pollUntil(
            [&] {
                const QList<test::WaylandWindow> windows = m_desktop.windows().value_or(QList<test::WaylandWindow>());
                return std::ranges::any_of(windows, [&](const test::WaylandWindow& window) {
                    return window.processIdentifier == processIdentifier;
                });
            },
            20000);
        if (shown)
            return application;
        ADD_FAILURE() << "waited " << test::scaledSeconds(20) << " s for a window of the application (process "
                      << processIdentifier << "); the compositor lists " << listedWindows() << "; "
                      << test::processReport(*application);
        return nullptr;
    }

    test::TemporaryHome m_home;
    test::WaylandDesktop m_desktop;
    std::optional<QString> m_programs;
};

} // namespace

TEST_F(WaylandDesktopTrackingTest, RecordsTheApplicationsThatTheUserSwitchesBetween)
{
    ASSERT_TRUE(startClient(test::kAlphaApplication));
    ASSERT_TRUE(startClient(test::kBetaApplication));
    QProcess* application = startApplicationAndWait();
    ASSERT_TRUE(application);
    test::expectSwitchesRecorded(
        *application, [&](const DesktopTestApplication& target) { return m_desktop.focus(appId(target)); },
        m_home.path());
}

TEST_F(WaylandDesktopTrackingTest, AFrontWindowThatClosesWithNothingAfterItCreditsNobodyUntilAnotherComesToTheFront)
{
    QProcess* application = startApplicationAndWait();
    ASSERT_TRUE(application);
    // Alpha alone on a workspace of its own: when its window closes, the compositor gives no window the focus.
    ASSERT_TRUE(m_desktop.showWorkspace(QStringLiteral("alone")));
    QProcess* alpha = startClient(test::kAlphaApplication);
    ASSERT_TRUE(alpha);
    test::expectNothingInFrontRecorded(
        {.focus = [&](const DesktopTestApplication& target) { return m_desktop.focus(appId(target)); },
         .close =
             [&](const DesktopTestApplication& target) {
                 alpha->terminate();
                 return alpha->waitForFinished(test::scaledMilliseconds(5000)) && test::pollUntil([&] {
                            const std::optional<QList<test::WaylandWindow>> windows = m_desktop.windows();
                            return windows && std::ranges::none_of(*windows, [&](const test::WaylandWindow& window) {
                                       return window.appId == appId(target) || window.focused;
                                   });
                        });
             },
         .open =
             [&](const DesktopTestApplication& target) {
                 return startClient(target) && m_desktop.focus(appId(target));
             },
         .endRecording = [&] { return test::endApplication(*application); }},
        m_home.path());
}

TEST_F(WaylandDesktopTrackingTest, AStrictAlwaysRuleKillsTheBlockedApplicationAtLaunch)
{
    ASSERT_TRUE(test::storeStrictAlwaysBlock(m_home.path(), test::kBetaApplication));
    QProcess* allowed = startClient(test::kAlphaApplication);
    ASSERT_TRUE(allowed);
    QProcess* application = startApplicationAndWait();
    ASSERT_TRUE(application);

    const double startedAt = test::nowSeconds();
    QProcess* blocked = m_desktop.startClient(appId(test::kBetaApplication));
    ASSERT_TRUE(blocked);
    test::expectKilledAtLaunch(*blocked, startedAt, *allowed);
    EXPECT_EQ(application->state(), QProcess::Running);
    // The hard lock refuses the terminate request that would end the application.
    application->kill();
}
