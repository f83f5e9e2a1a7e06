#include "AccountFixture.h"

#include "account/service/LocalAccountService.h"
#include "platform/linux/ProgramSecretStore.h"
#include "support/ChildProcesses.h"
#include "support/PrivateMessageBus.h"
#include "support/SavedVariable.h"
#include "support/TemporaryHome.h"
#include "support/TimeScale.h"
#include "support/VirtualDesktop.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <memory>
#include <vector>

namespace vesper::account {
namespace {

const QString kConnection = QStringLiteral("real-kwallet-test");
constexpr char kGnomeKeyringDaemon[] = "gnome-keyring-daemon";

/// KWallet's daemon as installed: Plasma 6's where there is one (it also serves Plasma 5's name), else Plasma 5's.
struct InstalledDaemon
{
    QString program;
    QString service;
    QByteArray sessionVersion;
};

std::optional<InstalledDaemon> installedDaemon()
{
    for (const InstalledDaemon& daemon : {InstalledDaemon{"kwalletd6", "org.kde.kwalletd6", "6"},
                                          InstalledDaemon{"kwalletd5", "org.kde.kwalletd5", "5"}}) {
        if (!QStandardPaths::findExecutable(daemon.program).isEmpty())
            return daemon;
    }
    return std::nullopt;
}

/// Looks the Block Agent's key up as the application does; the key once the lookup has ended.
QCoro::Task<> lookUpModelKey(platform::SecretStore& store, std::shared_ptr<std::optional<QString>> key)
{
    *key = co_await accountservice::readStoredModelKey(store);
}

/// The application's secret store with its real program and qtkeychain, on a KDE Plasma session of the test's own:
/// a private session bus that starts the real kwalletd when asked, as a desktop's does, and a virtual X display
/// where its first-use window opens. Nothing has made a wallet yet. The user's part is played on the display, and
/// the requests to open a wallet are watched on the bus.
class RealKWalletTest : public AccountFixture
{
protected:
    void SetUp() override
    {
        const std::optional<InstalledDaemon> daemon = installedDaemon();
        if (!daemon)
            GTEST_SKIP() << "neither kwalletd6 nor kwalletd5 is installed (scripts/setup installs it)";
        m_daemon = *daemon;
        if (const std::optional<QString> missing = test::VirtualDesktop::missingTool())
            GTEST_SKIP() << missing->toStdString();
        for (const char* program : {"xdotool", "dbus-monitor"}) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        }
        if (!test::canStartPrivateMessageBus())
            GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(m_desktop.start());
        const std::optional<QString> address = test::startPrivateMessageBus(m_processes);
        ASSERT_TRUE(address);
        m_address = *address;
        m_bus = test::connectNamed(m_address, kConnection);
        ASSERT_TRUE(m_bus->isConnected());

        // What a Plasma session hands the programs its bus starts: the display, the home and the desktop.
        QMap<QString, QString> activation{{"DISPLAY", m_desktop.display()},
                                          {"QT_QPA_PLATFORM", "xcb"},
                                          {"XDG_CURRENT_DESKTOP", "KDE"},
                                          {"KDE_SESSION_VERSION", QString::fromLatin1(m_daemon.sessionVersion)}};
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            activation.insert(QString::fromLatin1(variable), qEnvironmentVariable(variable));
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QDBusMessage update = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                             "org.freedesktop.DBus", "UpdateActivationEnvironment");
        update << QVariant::fromValue(activation);
        const QDBusMessage updated = m_bus->call(update);
        ASSERT_NE(updated.type(), QDBusMessage::ErrorMessage) << updated.errorMessage().toStdString();

        // The secret store program finds the session and the desktop here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("KDE_SESSION_VERSION", m_daemon.sessionVersion);
        m_store.setBus(*m_bus);
        ASSERT_FALSE(m_store.unavailability()) << m_store.unavailability()->toStdString();

        m_opens = m_processes.start(
            "dbus-monitor", {"--address", m_address, "type='method_call',interface='org.kde.KWallet',member='open'"});
        ASSERT_TRUE(m_opens);
        // The monitor has its match once its first line (the bus naming it) is out.
        ASSERT_TRUE(test::runEventsUntil([this] {
            m_monitored += m_opens->readAllStandardOutput();
            return !m_monitored.isEmpty();
        }));
    }

    void TearDown() override
    {
        manager.reset();
        // The daemon the bus started ends with the test, by its own process id.
        for (const QString& service : {QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd6")}) {
            if (!m_bus || !m_bus->isConnected())
                break;
            const QDBusReply<uint> pid = m_bus->interface()->servicePid(service);
            if (pid.isValid() && pid.value() > 0) {
                ::kill(pid_t(pid.value()), SIGTERM);
                test::runEventsUntil([&] { return !m_bus->interface()->isServiceRegistered(service).value(); });
            }
        }
    }

    ~RealKWalletTest() override
    {
        manager.reset();
        m_bus.reset();
    }

    std::optional<QString> notice() const { return manager->secretStoreNotice(); }
    std::string noticeText() const { return notice().value_or(QStringLiteral("(no notice)")).toStdString(); }

    /// The first-use windows of KWallet shown on the display now.
    QByteArray shownWalletWindows()
    {
        QProcess search;
        search.setProcessEnvironment(m_desktop.environment());
        search.start("xdotool", {"search", "--onlyvisible", "--classname", "kwalletd"});
        if (!search.waitForFinished(test::scaledMilliseconds(10000)))
            return {};
        return search.readAllStandardOutput().trimmed();
    }

    /// The user closes KWallet's window without making a wallet, with the Escape key that its Cancel button answers.
    void cancelSetup()
    {
        const QByteArray window = shownWalletWindows().split('\n').value(0);
        ASSERT_FALSE(window.isEmpty());
        QProcess xdotool;
        xdotool.setProcessEnvironment(m_desktop.environment());
        xdotool.start("xdotool",
                      {"windowactivate", "--sync", QString::fromLatin1(window), "key", "--clearmodifiers", "Escape"});
        ASSERT_TRUE(xdotool.waitForFinished(test::scaledMilliseconds(10000)));
        ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().constData();
        ASSERT_TRUE(test::runEventsUntil([this] { return shownWalletWindows().isEmpty(); }))
            << "KWallet's window is still shown";
    }

    /// The applications named in each request to open a wallet so far, in order, as the monitor saw them.
    QStringList openRequests()
    {
        m_monitored += m_opens->readAllStandardOutput();
        QStringList applications;
        const QList<QByteArray> lines = m_monitored.split('\n');
        for (qsizetype line = 0; line + 3 < lines.size(); ++line) {
            // Its arguments, a line each: the wallet, the window, the application (string "NAME").
            if (lines[line].startsWith("method call") && lines[line].contains("member=open"))
                applications.append(QString::fromUtf8(lines[line + 3].trimmed().split('"').value(1)));
        }
        return applications;
    }

    /// Starts a lookup of the Block Agent's key, which runs as long as the test: a lookup that KWallet holds must not
    /// hold the test.
    std::shared_ptr<std::optional<QString>> startKeyLookUp()
    {
        auto key = std::make_shared<std::optional<QString>>();
        m_lookUps.push_back(lookUpModelKey(m_store, key));
        return key;
    }

    /// The requests to open a wallet from this one on, once the monitor has shown this many or more (it prints them
    /// a moment after the bus has passed them on).
    QStringList openRequestsSeen(qsizetype count, qsizetype from = 0)
    {
        test::runEventsUntil([&] { return openRequests().size() - from >= count; });
        return openRequests().mid(from);
    }

    /// The restore's read opens KWallet's window; the sign-in screen says so while the window is up.
    void startAndSeeTheWindow()
    {
        manager = std::make_unique<AuthSessionManager>(serviceConfig(), m_store, clock, browser);
        manager->bootstrap();
        ASSERT_TRUE(test::runEventsUntil(
            [this] { return !shownWalletWindows().isEmpty() && notice() == AuthSessionManager::kWalletSetupNotice; },
            30000))
            << noticeText() << "; windows: " << shownWalletWindows().constData();
    }

    /// After the window was closed without a wallet, the screen says so and nothing opens it again for a while.
    void expectDeclinedAndNotAskedAgain()
    {
        ASSERT_TRUE(
            test::runEventsUntil([this] { return notice() == AuthSessionManager::kWalletDeclinedNotice; }, 30000))
            << noticeText();
        const qsizetype opens = openRequests().size();
        EXPECT_FALSE(test::runEventsUntil(
            [&] { return openRequests().size() > opens || !shownWalletWindows().isEmpty(); }, 4000))
            << "asked again: " << openRequests().join(", ").toStdString();
        EXPECT_EQ(notice(), AuthSessionManager::kWalletDeclinedNotice) << noticeText();
    }

    test::SavedVariable m_savedBus{"DBUS_SESSION_BUS_ADDRESS"};
    test::SavedVariable m_savedDesktop{"XDG_CURRENT_DESKTOP"};
    test::SavedVariable m_savedSession{"KDE_SESSION_VERSION"};
    test::TemporaryHome m_home;
    test::VirtualDesktop m_desktop;
    test::ChildProcesses m_processes;
    InstalledDaemon m_daemon;
    QString m_address;
    test::NamedBusConnection m_bus;
    QProcess* m_opens = nullptr;
    QByteArray m_monitored;
    platform::ProgramSecretStore m_store;
    std::vector<QCoro::Task<>> m_lookUps;
};

TEST_F(RealKWalletTest, AWindowClosedWithoutAWalletIsSaidAndNotOpenedAgainAlsoAfterDBusStoppedWaiting)
{
    // The user closes the window at once, and, on the next start, only once D-Bus's own time-out (25 s) has passed
    // for the request that opened it: where qtkeychain waits no longer than that, the request has failed and kwalletd
    // keeps the window all the same.
    constexpr int kDBusTimeoutMilliseconds = 25000;
    for (const bool afterDBusStoppedWaiting : {false, true}) {
        SCOPED_TRACE(afterDBusStoppedWaiting ? "after D-Bus stopped waiting" : "at once");
        const qsizetype opensBefore = openRequests().size();
        startAndSeeTheWindow();
        EXPECT_EQ(openRequestsSeen(1, opensBefore), QStringList{AuthSessionManager::kSecretService})
            << m_monitored.constData();
        if (afterDBusStoppedWaiting) {
            // The user takes that long: the events run meanwhile.
            test::runEventsUntilUnstretched([] { return false; }, kDBusTimeoutMilliseconds + 2000);
            // The window stands, and the screen still says so.
            EXPECT_FALSE(shownWalletWindows().isEmpty());
            EXPECT_EQ(notice(), AuthSessionManager::kWalletSetupNotice) << noticeText();
        }
        cancelSetup();
        expectDeclinedAndNotAskedAgain();
        ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().kind == AuthState::Kind::signedOut; }));
        manager.reset();
    }
}

TEST_F(RealKWalletTest, AnEmailSignInWhoseWindowIsClosedWithoutAWalletOpensItNoMoreForTheBlockAgentsKey)
{
    startAndSeeTheWindow();
    cancelSetup();
    expectDeclinedAndNotAskedAgain();
    // The Block Agent looks its key up by itself: KWallet is not asked.
    const auto firstKey = startKeyLookUp();
    ASSERT_TRUE(test::runEventsUntil([&] { return firstKey->has_value(); })) << "the lookup waits on KWallet";
    EXPECT_EQ(**firstKey, QString());
    EXPECT_EQ(openRequestsSeen(1), QStringList{AuthSessionManager::kSecretService});

    // The user signs in with an e-mailed link, which keeps the session: the window opens again, as the screen says.
    manager->setEmailInput("ann@example.com");
    test::awaitTask(manager->sendMagicLink());
    const Service::IssuedTokens issued = service.issueSession(user());
    manager->handleAuthCallback(QUrl("vesper://auth-callback#access_token=" + issued.accessToken));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    ASSERT_TRUE(test::runEventsUntil(
        [this] { return !shownWalletWindows().isEmpty() && notice() == AuthSessionManager::kWalletSetupNotice; },
        30000))
        << noticeText();
    // Meanwhile the Block Agent looks its key up; then the user closes the window again.
    const auto key = startKeyLookUp();
    cancelSetup();
    ASSERT_TRUE(test::runEventsUntil([&] { return key->has_value(); }, 30000)) << "the lookup waits on KWallet";
    EXPECT_EQ(*key, QString());
    expectDeclinedAndNotAskedAgain();
    EXPECT_EQ(openRequestsSeen(2),
              (QStringList{AuthSessionManager::kSecretService, AuthSessionManager::kSecretService}));
    EXPECT_TRUE(manager->state().isSignedIn());
}

TEST_F(RealKWalletTest, BesideARunningGnomeKeyringASlowKWalletGetsTheSecretsAndItsWindowIsSaidOnlyWhileItIsUp)
{
    if (QStandardPaths::findExecutable(kGnomeKeyringDaemon).isEmpty())
        GTEST_SKIP() << kGnomeKeyringDaemon << " is not installed (scripts/setup installs it)";
    // KWallet's daemon takes a while to start, as on a first start of a busy machine (qtkeychain waits half a second
    // for it): the session's services folder comes before the system's.
    const QString daemonProgram = QStandardPaths::findExecutable(m_daemon.program);
    ASSERT_TRUE(
        test::writeTextFile(qEnvironmentVariable("XDG_DATA_HOME") + "/dbus-1/services/" + m_daemon.service + ".service",
                            QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/sh -c \"sleep 2; exec %2\"\n")
                                .arg(m_daemon.service, daemonProgram)));
    const QDBusMessage reloaded = m_bus->call(QDBusMessage::createMethodCall(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReloadConfig"));
    ASSERT_NE(reloaded.type(), QDBusMessage::ErrorMessage) << reloaded.errorMessage().toStdString();
    // GNOME Keyring runs and serves the Secret Service before KWallet's daemon is started by anything.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
    environment.insert("XDG_RUNTIME_DIR", m_home.path());
    QProcess* keyring =
        m_processes.start(kGnomeKeyringDaemon, {"--foreground", "--unlock", "--components=secrets"}, environment);
    ASSERT_TRUE(keyring);
    keyring->write("test-password");
    keyring->closeWriteChannel();
    ASSERT_TRUE(test::runEventsUntil(
        [this] { return m_bus->interface()->isServiceRegistered("org.freedesktop.secrets").value(); }, 30000));
    ASSERT_FALSE(m_bus->interface()->isServiceRegistered(m_daemon.service).value());

    // The first request starts KWallet, which opens its window for it; the screen says so only while it is up.
    manager = std::make_unique<AuthSessionManager>(serviceConfig(), m_store, clock, browser);
    // Whether the screen said that KWallet asks while no window of it was up, for longer than the window takes to
    // come; looked at as the events run.
    bool saidWithoutTheWindow = false;
    QElapsedTimer saidAlone;
    QTimer lookAtTheScreen;
    QObject::connect(&lookAtTheScreen, &QTimer::timeout, [&] {
        if (notice() != AuthSessionManager::kWalletSetupNotice || !shownWalletWindows().isEmpty())
            saidAlone.invalidate();
        else if (!saidAlone.isValid())
            saidAlone.start();
        saidWithoutTheWindow =
            saidWithoutTheWindow || (saidAlone.isValid() && saidAlone.elapsed() > test::scaledMilliseconds(5000));
    });
    lookAtTheScreen.start(200);
    manager->bootstrap();
    ASSERT_TRUE(test::runEventsUntil(
        [this] { return !shownWalletWindows().isEmpty() && notice() == AuthSessionManager::kWalletSetupNotice; },
        30000))
        << noticeText() << "; requests to open a wallet: " << openRequests().join(", ").toStdString();
    EXPECT_FALSE(saidWithoutTheWindow);
    EXPECT_EQ(openRequestsSeen(1), QStringList{AuthSessionManager::kSecretService});

    cancelSetup();
    expectDeclinedAndNotAskedAgain();
    EXPECT_FALSE(saidWithoutTheWindow);
}

} // namespace
} // namespace vesper::account
