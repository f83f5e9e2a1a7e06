#include "app/DesktopScenarios.h"
#include "support/EventWait.h"
#include "support/KWinSession.h"
#include "support/TemporaryHome.h"
#include "support/TimeScale.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

using namespace vesper;

namespace {

/// The application's Wayland app id, by which KWin names its windows.
const QString kApplication = QStringLiteral("com.vesper.app");

/// The real application as a native Wayland client of a real headless KWin, started a second time while another
/// window has the focus.
class KWinActivationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = test::KWinSession::missingTool())
            GTEST_SKIP() << missing->toStdString() << " is not installed";
        if (!QFileInfo(QStringLiteral(VESPER_ACTIVATION_LAUNCHER)).isExecutable())
            GTEST_SKIP() << "the activation launcher was not built";
        ASSERT_TRUE(m_kwin.startBus());
        ASSERT_TRUE(m_kwin.start()) << m_kwin.output().constData();
        const QString tools = test::writeAgreeingSystemctl(m_home.path());
        ASSERT_FALSE(tools.isEmpty());
        m_environment = m_kwin.clientEnvironment();
        test::insertHomeFolders(m_environment, m_home.path());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_environment.insert(QStringLiteral("PATH"), tools + u':' + m_environment.value(QStringLiteral("PATH")));
    }

    /// The first start, whose window KWin shows and focuses.
    QProcess* startApplication()
    {
        QProcess* application = m_kwin.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, m_environment);
        if (application && m_kwin.waitForWindow(kApplication, 30000))
            return application;
        ADD_FAILURE() << "no window of the application; KWin lists " << listedWindows() << "; "
                      << (application ? test::processReport(*application) : std::string("it did not start"));
        return nullptr;
    }

    /// Whether a window of the application (the main window, or a sheet over it) is as asked.
    bool anApplicationWindowIs(bool test::KWinWindow::*state)
    {
        const QList<test::KWinWindow> windows = m_kwin.windows().value_or(QList<test::KWinWindow>());
        return std::ranges::any_of(
            windows, [&](const test::KWinWindow& window) { return window.name == kApplication && window.*state; });
    }

    /// The windows KWin lists, for a failure message.
    std::string listedWindows()
    {
        std::string listed;
        for (const test::KWinWindow& window : m_kwin.windows().value_or(QList<test::KWinWindow>())) {
            listed += (listed.empty() ? "" : ", ") + window.name.toStdString() + (window.active ? " (active)" : "") +
                      (window.demandsAttention ? " (wants attention)" : "");
        }
        return listed.empty() ? "no window" : listed;
    }

    test::TemporaryHome m_home;
    test::KWinSession m_kwin;
    QProcessEnvironment m_environment;
};

} // namespace

TEST_F(KWinActivationTest, ASecondStartFromALauncherBringsTheWindowToTheFront)
{
    QProcess* first = startApplication();
    ASSERT_TRUE(first);

    // A launcher, focused as the user's click on it focuses it, asks KWin for a token and starts Vesperan again with
    // it, as a menu or task bar does.
    QProcess* launcher = m_kwin.processes().start(
        QStringLiteral(VESPER_ACTIVATION_LAUNCHER),
        {QStringLiteral("vesper-test-launcher"), QStringLiteral(VESPERAN_EXECUTABLE)}, m_environment);
    ASSERT_TRUE(launcher);
    ASSERT_TRUE(m_kwin.activate(QStringLiteral("vesper-test-launcher")))
        << "KWin lists " << listedWindows() << "; " << test::processReport(*launcher);
    // The user picks Vesperan in it.
    launcher->write("\n");
    QByteArray printed;
    ASSERT_TRUE(test::pollUntil(
        [&] {
            printed += launcher->readAllStandardOutput();
            return printed.contains('\n');
        },
        20000))
        << "the launcher was given no token; KWin lists " << listedWindows() << "; " << test::processReport(*launcher);
    // KWin grants a token only to the window that has the focus.
    ASSERT_FALSE(printed.contains("not-granted")) << printed.constData();

    const bool cameForward = test::pollUntil([&] { return anApplicationWindowIs(&test::KWinWindow::active); }, 15000);
    EXPECT_TRUE(cameForward) << "KWin lists " << listedWindows()
                             << "; the running application: " << test::processReport(*first);
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(KWinActivationTest, ASecondStartWithoutATokenAsksForTheUsersAttention)
{
    QProcess* first = startApplication();
    ASSERT_TRUE(first);
    ASSERT_TRUE(m_kwin.startNativeWindow(QStringLiteral("vesper-test-other")));
    ASSERT_TRUE(m_kwin.activate(QStringLiteral("vesper-test-other"))) << listedWindows();

    // Started from a terminal, say, which gives it no token: KWin keeps the focus where it is.
    QProcessEnvironment environment = m_environment;
    environment.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    QProcess* second = m_kwin.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->waitForFinished(test::scaledMilliseconds(20000))) << test::processReport(*second);
    EXPECT_EQ(second->exitCode(), 0);

    const bool marked =
        test::pollUntil([&] { return anApplicationWindowIs(&test::KWinWindow::demandsAttention); }, 15000);
    EXPECT_TRUE(marked) << "KWin lists " << listedWindows();
}
