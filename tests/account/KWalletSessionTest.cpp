#include "AccountFixture.h"

#include "account/service/LocalAccountService.h"

#include "platform/linux/ProgramSecretStore.h"
#include "support/ChildProcesses.h"
#include "support/PrivateMessageBus.h"
#include "support/SavedVariable.h"
#include "support/StandInKWallet.h"

#include <memory>

namespace vesper::account {
namespace {

const QString kDaemonConnection = QStringLiteral("kwallet-session-test-daemon");
const QString kApplicationConnection = QStringLiteral("kwallet-session-test-application");

/// The application's secret store, its real program and qtkeychain, on a KDE Plasma session whose bus is the test's
/// own, with a stand-in for KWallet's daemon that has no wallet yet.
class KWalletSessionTest : public AccountFixture
{
protected:
    void SetUp() override
    {
        if (!test::canStartPrivateMessageBus())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const std::optional<QString> address = test::startPrivateMessageBus(m_processes);
        ASSERT_TRUE(address);
        m_daemonBus = test::connectNamed(*address, kDaemonConnection);
        m_applicationBus = test::connectNamed(*address, kApplicationConnection);
        ASSERT_TRUE(m_daemonBus->isConnected() && m_applicationBus->isConnected());
        ASSERT_TRUE(m_wallet.start(*m_daemonBus));
        // The secret store program, which the store starts, finds the session and the desktop here.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address->toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
        qputenv("KDE_SESSION_VERSION", "5");
        m_store.setBus(*m_applicationBus);
        ASSERT_FALSE(m_store.unavailability()) << m_store.unavailability()->toStdString();
    }

    ~KWalletSessionTest() override
    {
        manager.reset();
        m_daemonBus.reset();
        m_applicationBus.reset();
    }

    std::optional<QString> notice() const { return manager->secretStoreNotice(); }

    test::SavedVariable m_savedBus{"DBUS_SESSION_BUS_ADDRESS"};
    test::SavedVariable m_savedDesktop{"XDG_CURRENT_DESKTOP"};
    test::SavedVariable m_savedSession{"KDE_SESSION_VERSION"};
    test::ChildProcesses m_processes;
    test::NamedBusConnection m_daemonBus;
    test::NamedBusConnection m_applicationBus;
    test::StandInKWallet m_wallet;
    platform::ProgramSecretStore m_store;
};

TEST_F(KWalletSessionTest, TheFirstWalletIsWaitedForAndTheSignInIsKeptOnceItIsMade)
{
    manager = std::make_unique<AuthSessionManager>(serviceConfig(), m_store, clock, browser);
    manager->bootstrap();

    // The restore's read waits on KWallet's first-use window: the card says so, not that there is no keyring.
    ASSERT_TRUE(test::runEventsUntil([this] { return m_wallet.waitingOpens() == 1 && notice().has_value(); }));
    EXPECT_EQ(notice(), AuthSessionManager::kWalletSetupNotice);
    EXPECT_EQ(manager->state().kind, AuthState::Kind::launching);

    // D-Bus stops waiting for the read while the window stays open: still no "no keyring".
    m_wallet.failWaitingOpens();
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().kind != AuthState::Kind::launching; }));
    EXPECT_EQ(manager->state().kind, AuthState::Kind::signedOut);
    EXPECT_EQ(notice(), AuthSessionManager::kWalletSetupNotice);

    // The user signs in meanwhile; writing the session waits on the window too, and D-Bus stops waiting for it.
    manager->signIn(LoginMethod::google);
    manager->handleAuthCallback(callbackFromAuthorizePage(browser.openedURLs.last()));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn() && m_wallet.waitingOpens() == 1; }));
    m_wallet.failWaitingOpens();

    // The wallet is made: the session is written to it, and the notice goes.
    m_wallet.makeWallet();
    ASSERT_TRUE(test::runEventsUntil([this] {
        return !notice() && m_wallet.entry(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount);
    })) << notice().value_or(QStringLiteral("(no notice)")).toStdString();
    EXPECT_EQ(m_wallet.entry(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount),
              manager->sessionTokens()->encoded());
    EXPECT_TRUE(manager->state().isSignedIn());
}

TEST_F(KWalletSessionTest, AFirstUseWindowClosedWithoutAWalletSaysTheSignInIsNotKeptAndHowToMakeOne)
{
    manager = std::make_unique<AuthSessionManager>(serviceConfig(), m_store, clock, browser);
    manager->bootstrap();
    ASSERT_TRUE(test::runEventsUntil([this] { return m_wallet.waitingOpens() == 1 && notice().has_value(); }));
    EXPECT_EQ(notice(), AuthSessionManager::kWalletSetupNotice);

    // The user closes KWallet's window without a wallet: nothing asks any more, and the card says what is true.
    m_wallet.closeSetupWithoutAWallet();
    ASSERT_TRUE(test::runEventsUntil([this] { return notice() == AuthSessionManager::kWalletDeclinedNotice; }))
        << notice().value_or(QStringLiteral("(no notice)")).toStdString();
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().kind == AuthState::Kind::signedOut; }));
    // Nothing opens the window again by itself.
    const int opens = m_wallet.calls(QStringLiteral("open"));
    EXPECT_FALSE(test::runEventsUntil([&] { return m_wallet.calls(QStringLiteral("open")) > opens; }, 1000));
    EXPECT_EQ(notice(), AuthSessionManager::kWalletDeclinedNotice);

    // A wallet made later, in KWallet's manager: the store is asked again and the notice goes.
    m_wallet.makeWallet();
    ASSERT_TRUE(test::runEventsUntil([this] { return !notice(); }))
        << notice().value_or(QStringLiteral("(no notice)")).toStdString();
}

TEST_F(KWalletSessionTest, TheBlockAgentsKeyIsNotAskedOfAWalletWhoseWindowIsUpOrWasClosed)
{
    manager = std::make_unique<AuthSessionManager>(serviceConfig(), m_store, clock, browser);
    manager->bootstrap();
    ASSERT_TRUE(test::runEventsUntil([this] { return m_wallet.waitingOpens() == 1 && notice().has_value(); }));

    // Looked up while the window holds the restore's read, and again after the user closed it without a wallet:
    // KWallet gets no request of its own for it, which would open the window again.
    std::optional<QString> key;
    auto lookUp = [&]() -> QCoro::Task<> { key = co_await accountservice::readStoredModelKey(m_store); };
    QCoro::Task<> lookingUp = lookUp();
    m_wallet.closeSetupWithoutAWallet();
    ASSERT_TRUE(test::runEventsUntil([&] { return key.has_value(); }));
    EXPECT_EQ(key, QString());
    EXPECT_EQ(test::awaitTask(accountservice::readStoredModelKey(m_store)), QString());
    EXPECT_EQ(m_wallet.calls(QStringLiteral("open")), 1);
    EXPECT_EQ(notice(), AuthSessionManager::kWalletDeclinedNotice);

    // With a wallet made, and the key in it, it is read.
    m_wallet.makeWallet();
    ASSERT_TRUE(test::runEventsUntil([this] { return !notice(); }));
    ASSERT_TRUE(test::awaitTask(
        m_store.write(accountservice::kModelKeyService, accountservice::kModelKeyAccount, " sk-in-the-wallet\n")));
    EXPECT_EQ(test::awaitTask(accountservice::readStoredModelKey(m_store)), QString("sk-in-the-wallet"));
}

} // namespace
} // namespace vesper::account
