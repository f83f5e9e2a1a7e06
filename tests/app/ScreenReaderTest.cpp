// The real application read through the desktop's accessibility bus, as a screen reader reads it: the rules panel
// at the default window size with the sidebar open, over two groups, a running one-time block and a scheduled rule.

#include "app/DesktopScenarios.h"
#include "app/RealApplicationTest.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/testing/FakeLoginItem.h"
#include "platform/testing/RecordingServiceManager.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/EventWait.h"
#include "support/LoopbackAccountService.h"
#include "support/PrivateMessageBus.h"
#include "support/TimeScale.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/help/TutorialPresentation.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

constexpr const char* kAccessibilityBusLauncher = "/usr/libexec/at-spi-bus-launcher";

class ScreenReaderTest : public test::RealApplicationTest
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(QString::fromLatin1(kAccessibilityBusLauncher)).isExecutable() ||
            !QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() || !test::canStartPrivateMessageBus())
            GTEST_SKIP() << "the accessibility bus (at-spi2-core, python3-pyatspi) is not installed";
        RealApplicationTest::SetUp();
    }

    /// What the user made before this launch, written where the application keeps it.
    void writeRulesOfADay()
    {
        const auto clock = std::make_shared<platform::SystemClock>();
        const auto settings =
            std::make_shared<platform::SettingsStore>(m_home.path() + QStringLiteral("/.config/Vesper/Vesperan.conf"));
        AppUsageTracker::Configuration configuration = AppUsageTracker::defaultConfiguration({
            .clock = clock,
            .keyValueStore = settings,
            .serviceManager = std::make_shared<platform::doubles::RecordingServiceManager>(),
            .workspace = std::make_shared<platform::doubles::ScriptedWorkspace>(),
            .loginItem = std::make_shared<platform::doubles::FakeLoginItem>(),
        });
        configuration.startTracking = false;
        AppUsageTracker tracker(std::move(configuration));
        const auto group = [&tracker](const QString& name) {
            for (const AppGroup& candidate : tracker.appGroups()) {
                if (candidate.name == name)
                    return candidate.id;
            }
            return QUuid();
        };
        ASSERT_TRUE(tracker.rules().createAppGroup(QStringLiteral("Social media and the news of the morning"),
                                                   {{QStringLiteral("Chat"), QStringLiteral("org.example.Chat")}},
                                                   {QStringLiteral("news.example")}, {QStringLiteral("shorts")},
                                                   false));
        ASSERT_TRUE(tracker.rules().createAppGroup(QStringLiteral("Games"),
                                                   {{QStringLiteral("Arcade"), QStringLiteral("org.example.Arcade")}},
                                                   {}, {}, false));
        ASSERT_TRUE(tracker.rules().startSessionBlock(group(QStringLiteral("Social media and the news of the morning")),
                                                      7200, false, 10, 2));
        ASSERT_TRUE(tracker.rules().createRecurringBlock(
            group(QStringLiteral("Games")), RecurringBlock::Condition::scheduled({9 * 60, 17 * 60}), false, 0, 0));
        // The first launch's tutorial would lie over the dashboard.
        settings->setString(ui::TutorialPresentation::kPresentedKey, QStringLiteral("true"));
    }

    test::LoopbackAccountService m_service;
};

} // namespace

TEST_F(ScreenReaderTest, EveryRulesControlIsNamedInsideItsColumnAndApart)
{
    writeRulesOfADay();
    const std::optional<QString> bus = test::startPrivateMessageBus(m_desktop.processes());
    ASSERT_TRUE(bus);
    QProcessEnvironment environment = applicationEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), *bus);
    ASSERT_TRUE(m_desktop.processes().start(QString::fromLatin1(kAccessibilityBusLauncher),
                                            {QStringLiteral("--launch-immediately")}, environment));
    environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VESPER_AUTH_URL"), m_service.baseURL().toString());
    environment.insert(QStringLiteral("VESPER_AUTH_ANON_KEY"), m_service.anonKey());
    // Signed in through the browser, as a user does: "Continue with Google" opens the user's browser, here a
    // stand-in that hands the service's callback back through a second launch.
    const test::LoopbackAccountService::IssuedTokens tokens =
        m_service.issueSession({QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}});
    const QString browser = m_home.path() + QStringLiteral("/browser");
    ASSERT_TRUE(test::writeTextFile(
        browser + QStringLiteral("/xdg-open"),
        QStringLiteral(
            "#!/bin/sh\nexec '%1' 'vesper://auth-callback#access_token=%2&refresh_token=%3&expires_in=3600'\n")
            .arg(QStringLiteral(VESPERAN_EXECUTABLE), tokens.accessToken, tokens.refreshToken)));
    ASSERT_TRUE(QFile::setPermissions(browser + QStringLiteral("/xdg-open"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The demo block asks for nothing of systemd, but nothing here may reach the user's own.
    environment.insert(QStringLiteral("PATH"), browser + u':' + test::writeAgreeingSystemctl(m_home.path()) + u':' +
                                                   environment.value(QStringLiteral("PATH")));

    QProcess* running = m_desktop.processes().start(QStringLiteral(VESPERAN_EXECUTABLE), {}, environment);
    ASSERT_TRUE(running);
    ASSERT_TRUE(test::pollUntil(
        [&] { return QFileInfo::exists(instanceSocketPath()) && !visibleApplicationWindows().isEmpty(); }, 30000))
        << "waited " << test::scaledSeconds(30) << " s for the instance socket and a visible window titled Vesperan; "
        << "socket " << (QFileInfo::exists(instanceSocketPath()) ? "there" : "missing") << ", windows: '"
        << visibleApplicationWindows().constData() << "'; " << test::processReport(*running);

    QProcess reader;
    reader.setProcessEnvironment(environment);
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VESPER_SCREEN_READER_SCRIPT)});
    ASSERT_TRUE(reader.waitForStarted(test::scaledMilliseconds(5000)));
    // The service answers the application's requests while the reader waits for the dashboard.
    ASSERT_TRUE(test::pollUntil([&] { return reader.state() == QProcess::NotRunning; }, 120000))
        << "waited " << test::scaledSeconds(120)
        << " s for the screen reader to finish; it read so far: " << reader.readAll().constData();
    const QByteArray report = reader.readAll();
    EXPECT_EQ(reader.exitCode(), 0) << report.constData();
    EXPECT_EQ(running->state(), QProcess::Running);
}
