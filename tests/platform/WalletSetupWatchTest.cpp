#include "platform/linux/WalletSetupWatch.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/StandInKWallet.h"

#include <gtest/gtest.h>

#include <memory>

using vesper::platform::WalletSetupWatch;
using vesper::test::StandInKWallet;

namespace {

const QString kDaemonConnection = QStringLiteral("wallet-watch-test-daemon");
const QString kWatchConnection = QStringLiteral("wallet-watch-test-watch");

/// A private bus with KWallet's stand-in on one connection and the watch on another.
class WalletSetupWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vesper::test::canStartPrivateMessageBus())
            GTEST_SKIP() << "dbus-daemon is not installed";
        const std::optional<QString> address = vesper::test::startPrivateMessageBus(m_processes);
        ASSERT_TRUE(address);
        m_daemonBus = vesper::test::connectNamed(*address, kDaemonConnection);
        m_watchBus = vesper::test::connectNamed(*address, kWatchConnection);
        ASSERT_TRUE(m_daemonBus->isConnected() && m_watchBus->isConnected());
        m_watch = std::make_unique<WalletSetupWatch>(*m_watchBus);
        QObject::connect(m_watch.get(), &WalletSetupWatch::changed, [this] { ++m_changes; });
    }

    ~WalletSetupWatchTest() override
    {
        m_watch.reset();
        m_daemonBus.reset();
        m_watchBus.reset();
    }

    /// The store asks KWallet for a wallet, which KWallet without one answers with its first-use window.
    void askForAWallet()
    {
        ASSERT_TRUE(m_daemon.start(*m_daemonBus));
        m_watch->noteRequest();
        ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_watch->awaitsSetup(); }));
        EXPECT_EQ(m_changes, 1);
    }

    vesper::test::ChildProcesses m_processes;
    vesper::test::NamedBusConnection m_daemonBus;
    vesper::test::NamedBusConnection m_watchBus;
    StandInKWallet m_daemon;
    std::unique_ptr<WalletSetupWatch> m_watch;
    int m_changes = 0;
};

} // namespace

TEST_F(WalletSetupWatchTest, KWalletWithoutAWalletAwaitsItsSetupUntilTheWalletIsMade)
{
    askForAWallet();
    m_daemon.makeWallet();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return !m_watch->awaitsSetup(); }));
    EXPECT_EQ(m_changes, 2);
    // Asked again once there is a wallet, nothing is awaited.
    m_watch->noteRequest();
    vesper::test::runEventsUntil([this] { return m_watch->awaitsSetup(); }, 300);
    EXPECT_FALSE(m_watch->awaitsSetup());
}

TEST_F(WalletSetupWatchTest, KWalletThatQuitsDuringItsSetupIsNoLongerAwaited)
{
    askForAWallet();
    m_daemon.stop();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return !m_watch->awaitsSetup(); }));
    EXPECT_EQ(m_changes, 2);
}

TEST_F(WalletSetupWatchTest, KWalletTurnedOffSetsNothingUp)
{
    m_daemon.enabled = false;
    ASSERT_TRUE(m_daemon.start(*m_daemonBus));
    m_watch->noteRequest();
    vesper::test::runEventsUntil([this] { return m_watch->awaitsSetup(); }, 300);
    EXPECT_FALSE(m_watch->awaitsSetup());
    EXPECT_EQ(m_changes, 0);
}

TEST_F(WalletSetupWatchTest, ASecretServiceThatStartsIsAnnounced)
{
    ASSERT_TRUE(m_daemonBus->registerService(QStringLiteral("org.freedesktop.secrets")));
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_changes > 0; }));
    EXPECT_FALSE(m_watch->awaitsSetup());
}

TEST_F(WalletSetupWatchTest, AFirstUseWindowClosedWithoutAWalletIsNoLongerAwaitedUntilTheNextRequest)
{
    askForAWallet();
    // The store's request was refused, and the daemon still has no wallet: nothing asks the user any more.
    m_watch->noteRefusedOpen();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_watch->setupDeclined(); }));
    EXPECT_FALSE(m_watch->awaitsSetup());
    EXPECT_EQ(m_changes, 2);

    // The next request opens the window again.
    m_watch->noteRequest();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_watch->awaitsSetup(); }));
    EXPECT_FALSE(m_watch->setupDeclined());

    // Refused again, then a wallet made all the same (in KWallet's manager, say): nothing is missing any more.
    m_watch->noteRefusedOpen();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_watch->setupDeclined(); }));
    m_daemon.makeWallet();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return !m_watch->setupDeclined() && !m_watch->awaitsSetup(); }));
}

TEST_F(WalletSetupWatchTest, ABurstOfChangeSignalsIsLookedAtOnceAtATimeAndTheSetupStaysAwaited)
{
    askForAWallet();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return !m_watch->isLooking(); }));
    const int looksBefore = m_daemon.calls(QStringLiteral("wallets"));

    // The daemon answers only after its burst is sent: once the watch has its answer, it has taken in the burst.
    m_daemon.announceWalletListChanges(20000);
    ASSERT_TRUE(vesper::test::runEventsUntil(
        [&] { return m_daemon.calls(QStringLiteral("wallets")) > looksBefore && !m_watch->isLooking(); }, 60000));
    // One look under way and one after it, not one for each signal.
    EXPECT_LE(m_daemon.calls(QStringLiteral("wallets")) - looksBefore, 3);
    EXPECT_TRUE(m_watch->awaitsSetup());
    EXPECT_EQ(m_changes, 1);
}

TEST_F(WalletSetupWatchTest, KWalletRunningWithoutAWalletAwaitsNothingUntilTheStoreAsksIt)
{
    // Started by something else (qtkeychain looking for it, before it chose another store): nobody is asked.
    ASSERT_TRUE(m_daemon.start(*m_daemonBus));
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_daemon.calls(QStringLiteral("wallets")) > 0; }));
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return !m_watch->isLooking(); }));
    EXPECT_FALSE(m_watch->awaitsSetup());

    // Asked, then answered by another store: nothing holds the request.
    m_watch->noteRequest();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_watch->awaitsSetup(); }));
    m_watch->noteAnswered();
    EXPECT_FALSE(m_watch->awaitsSetup());
    EXPECT_FALSE(m_watch->setupDeclined());
    m_daemon.announceWalletListChanges(1);
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return !m_watch->isLooking(); }));
    EXPECT_FALSE(m_watch->awaitsSetup());
    EXPECT_EQ(m_changes, 2);
}

TEST_F(WalletSetupWatchTest, AFirstUseWindowClosedAfterTheRequestRanOutOfTimeIsDeclined)
{
    askForAWallet();
    // D-Bus stops waiting for the request; the window stands, and so does the set-up.
    m_daemon.failWaitingOpens();
    vesper::test::runEventsUntil([this] { return !m_watch->awaitsSetup(); }, 300);
    EXPECT_TRUE(m_watch->awaitsSetup());

    // Closed without a wallet: kwalletd says so to all, and the store, which no longer waits, hears it there.
    m_daemon.closeSetupWithoutAWallet();
    ASSERT_TRUE(vesper::test::runEventsUntil([this] { return m_watch->setupDeclined(); }));
    EXPECT_FALSE(m_watch->awaitsSetup());
    EXPECT_TRUE(m_watch->refusedSinceRequest());
    EXPECT_EQ(m_changes, 2);
}
