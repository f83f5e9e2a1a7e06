// The first-launch tutorial over the real window, on a small laptop's screen with a window manager: on each way the
// window comes on screen (the first sign-in, a signed-in start, a second launch that brings back a window kept hidden,
// minimized or behind another application's) the tutorial lies above the window in the window manager's stacking
// order with the focus, and once it is closed the window takes clicks.

#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "platform/ServiceManager.h"
#include "platform/SettingsStore.h"
#include "support/EventWait.h"
#include "support/LoopbackAccountService.h"
#include "support/TimeScale.h"
#include "ui/help/TutorialPresentation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <functional>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

const QString kTutorialTitle = QStringLiteral("^Welcome to Vesperan$");

QByteArray firstLine(const QByteArray& lines)
{
    return lines.split('\n').value(0).trimmed();
}

class TutorialOverWindowTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        if (!canReadAccessibility())
            GTEST_SKIP() << "the accessibility bus (at-spi2-core, python3-pyatspi) is not installed";
        if (QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed (scripts/setup installs it)";
        m_desktop.setScreenSize(QSize(1366, 768));
        RealApplicationTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;

        const std::optional<QProcessEnvironment> accessible = accessibleApplicationEnvironment();
        ASSERT_TRUE(accessible);
        m_environment = *accessible;
        ASSERT_TRUE(startSecretService()) << "waited " << test::scaledSeconds(10)
                                          << " s for GNOME Keyring to serve the Secret Service on the test's bus";
        m_environment.insert(QStringLiteral("VESPER_AUTH_URL"), m_service.baseURL().toString());
        m_environment.insert(QStringLiteral("VESPER_AUTH_ANON_KEY"), m_service.anonKey());
        // "Continue with Google" opens a stand-in browser, which hands the sign-in back through a second launch.
        const QString browser = writeSigningInBrowser(QStringLiteral(VESPERAN_EXECUTABLE));
        ASSERT_FALSE(browser.isEmpty());
        m_environment.insert(QStringLiteral("PATH"), browser + u':' + test::writeAgreeingSystemctl(m_home.path()) +
                                                         u':' + m_environment.value(QStringLiteral("PATH")));
    }

    /// GNOME Keyring, unlocked, serving the Secret Service on the test's session bus as a desktop session has it:
    /// the session a sign-in keeps is there at the next start.
    bool startSecretService()
    {
        QProcess* keyring = m_desktop.processes().startService(
            QStringLiteral("gnome-keyring-daemon"),
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")},
            m_environment);
        if (!keyring)
            return false;
        keyring->write("test-password");
        keyring->closeWriteChannel();
        const QString connectionName = QStringLiteral("tutorial-test-bus");
        bool served = false;
        {
            const QDBusConnection bus = QDBusConnection::connectToBus(
                m_environment.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), connectionName);
            served = bus.isConnected() && test::pollUntil([&] {
                         return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
                     });
        }
        QDBusConnection::disconnectFromBus(connectionName);
        return served;
    }

    QProcess* startVesperan(const QStringList& arguments = {})
    {
        return m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), arguments, m_environment);
    }

    /// A launch while the application runs: it hands over to the running one and ends.
    void launchAgain()
    {
        QProcess* second = startVesperan();
        ASSERT_TRUE(second);
        ASSERT_TRUE(test::pollUntil([&] { return second->state() == QProcess::NotRunning; }, 30000))
            << test::processReport(*second);
        EXPECT_EQ(second->exitCode(), 0) << test::processReport(*second);
    }

    /// The ids of the visible windows of exactly this title.
    QByteArray visibleWindows(const QString& title)
    {
        QProcess search;
        search.setProcessEnvironment(m_desktop.environment());
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
        search.waitForFinished(test::scaledMilliseconds(10000));
        return search.readAllStandardOutput().trimmed();
    }

    /// The application started with its window and the tutorial on screen.
    QProcess* startWithTheTutorialShown()
    {
        QProcess* application = startVesperan();
        if (!application)
            return nullptr;
        EXPECT_TRUE(test::pollUntil([&] { return !visibleWindows(kTutorialTitle).isEmpty(); }, 60000))
            << "the tutorial did not show; " << test::processReport(*application);
        return application;
    }

    bool runsWithInstanceSocket(QProcess& application)
    {
        return test::pollUntil(
            [&] { return application.state() == QProcess::Running && QFileInfo::exists(instanceSocketPath()); }, 30000);
    }

    QString settingsPath() const { return m_home.path() + QStringLiteral("/.config/Vesper/Vesperan.conf"); }

    test::LoopbackAccountService m_service;
    QProcessEnvironment m_environment;
};

} // namespace

TEST_F(TutorialOverWindowTest, TheTutorialOpensAboveTheWindowHoweverTheWindowComesOnScreen)
{
    // Each path starts the application with the tutorial still to show and brings its window on screen.
    const struct
    {
        const char* name;
        bool signsIn;
        std::function<QProcess*()> bringOnScreen;
    } paths[] = {
        {"the first sign-in", true, [this] { return startVesperan(); }},
        {"a signed-in start", false, [this] { return startVesperan(); }},
        {"a second launch bringing back the window that the start kept hidden, the tutorial still to show", false,
         [this]() -> QProcess* {
             QProcess* application = startVesperan({QString::fromLatin1(platform::kRelaunchAgentArgument)});
             if (!application || !runsWithInstanceSocket(*application))
                 return nullptr;
             // Nothing on screen, and the tutorial still to show.
             EXPECT_TRUE(visibleApplicationWindows().isEmpty());
             EXPECT_EQ(platform::SettingsStore(settingsPath()).string(ui::TutorialPresentation::kPresentedKey),
                       std::nullopt);
             launchAgain();
             return application;
         }},
        {"a second launch bringing back the window minimized with the tutorial open", false,
         [this]() -> QProcess* {
             QProcess* application = startWithTheTutorialShown();
             if (!application)
                 return nullptr;
             QProcess minimize;
             minimize.setProcessEnvironment(m_desktop.environment());
             minimize.start(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QStringLiteral("--sync"),
                                                        QString::fromLatin1(firstLine(visibleApplicationWindows()))});
             EXPECT_TRUE(minimize.waitForFinished(test::scaledMilliseconds(10000)));
             EXPECT_TRUE(test::pollUntil([&] { return visibleApplicationWindows().isEmpty(); }));
             launchAgain();
             return application;
         }},
        {"a second launch bringing the window forward from behind another application's, the tutorial open", false,
         [this]() -> QProcess* {
             QProcess* application = startWithTheTutorialShown();
             if (!application)
                 return nullptr;
             EXPECT_TRUE(m_desktop.startClient(QStringLiteral("vesperother")));
             EXPECT_TRUE(m_desktop.activate(QStringLiteral("vesperother")));
             launchAgain();
             return application;
         }},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        QProcess* application = path.bringOnScreen();
        ASSERT_TRUE(application);
        ASSERT_TRUE(runsWithInstanceSocket(*application)) << test::processReport(*application);

        const auto [exitCode, report] =
            runReader(QStringLiteral(VESPER_SCREEN_READER_DIR "/tutorial-over-window.py"), m_environment, 180);
        EXPECT_EQ(exitCode, 0) << report.constData() << test::processReport(*application);
        // Only the first start meets the sign-in screen: the others start signed in.
        EXPECT_EQ(report.contains("the sign-in screen showed"), path.signsIn) << report.constData();
        EXPECT_EQ(application->state(), QProcess::Running) << test::processReport(*application);

        // Quit, as the system asks at logout; the next start finds the tutorial still to show, and no socket of this
        // one that a second launch could take for it.
        application->terminate();
        ASSERT_TRUE(test::pollUntil([&] { return application->state() == QProcess::NotRunning; }, 30000))
            << test::processReport(*application);
        ASSERT_FALSE(QFileInfo::exists(instanceSocketPath()));
        platform::SettingsStore(settingsPath()).remove(ui::TutorialPresentation::kPresentedKey);
    }
}
