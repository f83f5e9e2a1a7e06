#include "browser/ExtensionBrowserTabs.h"

#include "browser/BridgeTestSupport.h"
#include "browser/BrowserHub.h"
#include "platform/testing/ManualClock.h"

#include <gtest/gtest.h>

namespace vesper {
namespace {

using platform::BrowserRedirect;
using platform::BrowserTabFailure;
using platform::RunningApplication;
using platform::doubles::ManualClock;
using test::compactJson;
using test::focusedURLReport;

const QString kDestination = QStringLiteral("https://start.example.org/");

BrowserRedirect pending()
{
    return {BrowserRedirect::State::pending, std::nullopt};
}

BrowserRedirect failed(BrowserTabFailure::Reason reason, std::optional<QString> details = std::nullopt)
{
    return {BrowserRedirect::State::failed, BrowserTabFailure{reason, std::move(details)}};
}

/// Brave in front, with the hub as the application runs it; a test connects Brave's bridge when it needs one.
class ExtensionBrowserTabsTest : public ::testing::Test
{
protected:
    quint64 connectBrave()
    {
        const quint64 id = hub->openConnection(bridge.sender());
        hub->receiveMessage(id, compactJson(test::hello(300, QStringLiteral("/opt/brave.com/brave/brave"))));
        return id;
    }
    void report(quint64 id, std::optional<qint64> tabId, std::optional<QString> url)
    {
        hub->receiveMessage(id, compactJson(focusedURLReport(tabId, std::move(url))));
    }
    void answer(quint64 id, const QJsonObject& command, bool ok, std::optional<QString> error = std::nullopt)
    {
        hub->receiveMessage(id, compactJson(test::setURLResult(command.value(QStringLiteral("requestId")).toInteger(),
                                                               ok, std::move(error))));
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(5000));
    std::shared_ptr<BrowserHub> hub = std::make_shared<BrowserHub>(clock);
    test::RecordingBridge bridge;
    ExtensionBrowserTabs tabs{hub};
    RunningApplication brave{.processIdentifier = 300,
                             .bundleIdentifier = QStringLiteral("brave-browser"),
                             .localizedName = QStringLiteral("Brave")};
};

TEST_F(ExtensionBrowserTabsTest, BrowsersAreNamedFromTheBrowserTable)
{
    EXPECT_EQ(tabs.browserName(QStringLiteral("brave-browser")), "Brave Browser");
    EXPECT_EQ(tabs.browserName(QStringLiteral("com.google.Chrome")), "Google Chrome");
    EXPECT_EQ(tabs.browserName(QStringLiteral("org.mozilla.firefox")), "Firefox");
    EXPECT_EQ(tabs.browserName(QStringLiteral("org.gnome.Nautilus")), std::nullopt);
    EXPECT_TRUE(tabs.isSupportedBrowser(QStringLiteral("brave-browser")));
    EXPECT_FALSE(tabs.isSupportedBrowser(QStringLiteral("org.gnome.Nautilus")));
}

TEST_F(ExtensionBrowserTabsTest, ReadsTheLastReportAtOnce)
{
    const quint64 id = connectBrave();
    report(id, 9, QStringLiteral("https://example.org/page"));
    EXPECT_EQ(tabs.focusedURL(brave), "https://example.org/page");
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);

    // No tab, or a tab without a URL: nothing, and no failure.
    report(id, std::nullopt, std::nullopt);
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
    report(id, 9, std::nullopt);
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
}

TEST_F(ExtensionBrowserTabsTest, BrowserWithoutExtensionReadsAsMissingAndOthersClearTheFailure)
{
    // First seen without a connection: the extension has its time to connect before it is called missing.
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
    clock->advance(kExtensionConnectSeconds);
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), (BrowserTabFailure{BrowserTabFailure::Reason::extensionMissing, std::nullopt}));

    EXPECT_EQ(tabs.focusedURL({.processIdentifier = 1, .bundleIdentifier = QStringLiteral("org.gnome.TextEditor")}),
              std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
    EXPECT_EQ(tabs.focusedURL({.processIdentifier = 1}), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);

    // Each instance keeps its own failure.
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    ExtensionBrowserTabs other(hub);
    EXPECT_EQ(other.lastFailure(), std::nullopt);
}

/// The time to connect is counted for each browser process from when it was first seen without a connection, and
/// again after a connection of its was lost; a manifest written at the start adds the extension's longest retry.
TEST_F(ExtensionBrowserTabsTest, EachBrowserProcessHasItsTimeToConnect)
{
    const auto failureOf = [this](const RunningApplication& browser) {
        tabs.focusedURL(browser);
        return tabs.lastFailure();
    };
    const BrowserTabFailure missing{BrowserTabFailure::Reason::extensionMissing, std::nullopt};
    EXPECT_EQ(failureOf(brave), std::nullopt);
    clock->advance(kExtensionConnectSeconds - 1);
    // A Brave started since, and a Chromium, each have the whole time of their own.
    RunningApplication newBrave = brave;
    newBrave.processIdentifier = 301;
    const RunningApplication chromium{.processIdentifier = 302, .bundleIdentifier = QStringLiteral("chromium")};
    EXPECT_EQ(failureOf(newBrave), std::nullopt);
    EXPECT_EQ(failureOf(chromium), std::nullopt);
    clock->advance(1);
    EXPECT_EQ(failureOf(brave), missing);
    EXPECT_EQ(failureOf(newBrave), std::nullopt);
    clock->advance(kExtensionConnectSeconds - 1);
    EXPECT_EQ(failureOf(newBrave), missing);
    EXPECT_EQ(failureOf(chromium), missing);

    // Brave's extension connects, and its connection is lost later: it may be back in a moment.
    const quint64 id = connectBrave();
    report(id, 9, QStringLiteral("https://example.org/"));
    EXPECT_EQ(tabs.focusedURL(brave), "https://example.org/");
    clock->advance(100);
    hub->closeConnection(id);
    EXPECT_EQ(failureOf(brave), std::nullopt);
    clock->advance(kExtensionConnectSeconds);
    EXPECT_EQ(failureOf(brave), missing);
}

TEST_F(ExtensionBrowserTabsTest, AManifestWrittenAtTheStartGivesARunningExtensionItsNextTry)
{
    bridge::BrowserBridgeSetup setup;
    setup.manifestsWrittenFor = {QStringLiteral("Brave Browser")};
    tabs.setBridgeSetup(setup);
    const RunningApplication chromium{.processIdentifier = 302, .bundleIdentifier = QStringLiteral("chromium")};

    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.focusedURL(chromium), std::nullopt);
    clock->advance(kExtensionConnectSeconds);
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
    // Chromium's manifest was there before: its extension had all the time it needs.
    EXPECT_EQ(tabs.focusedURL(chromium), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), (BrowserTabFailure{BrowserTabFailure::Reason::extensionMissing, std::nullopt}));
    clock->advance(kExtensionLongestRetrySeconds);
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), (BrowserTabFailure{BrowserTabFailure::Reason::extensionMissing, std::nullopt}));
}

TEST_F(ExtensionBrowserTabsTest, UnansweredRequestTimesOutAfterOneSecond)
{
    const quint64 id = connectBrave();
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
    clock->advance(0.999);
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
    EXPECT_EQ(bridge.sent.size(), 1); // asked once, not at every read
    clock->advance(0.001);
    EXPECT_EQ(tabs.focusedURL(brave), std::nullopt);
    EXPECT_EQ(tabs.lastFailure(), (BrowserTabFailure{BrowserTabFailure::Reason::timedOut, std::nullopt}));

    report(id, 2, QStringLiteral("https://late.example/"));
    EXPECT_EQ(tabs.focusedURL(brave), "https://late.example/");
    EXPECT_EQ(tabs.lastFailure(), std::nullopt);
}

TEST_F(ExtensionBrowserTabsTest, NothingToSendStaysPending)
{
    // No bridge, then a bridge that has not reported, then a report without a tab: nothing goes out.
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    const quint64 id = connectBrave();
    bridge.sent.clear();
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    report(id, std::nullopt, std::nullopt);
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    // Nor for an application that is no browser.
    report(id, 3, QStringLiteral("https://blocked.example/"));
    EXPECT_EQ(tabs.redirectFocusedTab(
                  {.processIdentifier = 300, .bundleIdentifier = QStringLiteral("org.gnome.Nautilus")}, kDestination),
              pending());
    EXPECT_TRUE(bridge.sent.isEmpty());
}

TEST_F(ExtensionBrowserTabsTest, OneRequestPerReportedPage)
{
    const quint64 id = connectBrave();
    report(id, 4, QStringLiteral("https://blocked.example/"));
    bridge.sent.clear();
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
        clock->advance(0.3);
    }
    QList<QJsonObject> commands = bridge.takeSetURLCommands();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first().value(QStringLiteral("tabId")).toInteger(), 4);
    EXPECT_EQ(commands.first().value(QStringLiteral("url")).toString(), kDestination);

    // Taken; the same page reported again while the tab moves is still that request.
    answer(id, commands.first(), true);
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), (BrowserRedirect{BrowserRedirect::State::done}));
    report(id, 4, QStringLiteral("https://blocked.example/"));
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), (BrowserRedirect{BrowserRedirect::State::done}));
    EXPECT_TRUE(bridge.takeSetURLCommands().isEmpty());

    // Another page is another request.
    report(id, 4, QStringLiteral("https://blocked.example/other"));
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    EXPECT_EQ(bridge.takeSetURLCommands().size(), 1);
}

TEST_F(ExtensionBrowserTabsTest, RefusedRedirectFailsWithTheBrowsersWordsAndIsAskedAgain)
{
    const quint64 id = connectBrave();
    report(id, 4, QStringLiteral("https://blocked.example/"));
    tabs.redirectFocusedTab(brave, kDestination);
    const QList<QJsonObject> commands = bridge.takeSetURLCommands();
    ASSERT_EQ(commands.size(), 1);
    answer(id, commands.first(), false, QStringLiteral("No tab with id: 4."));
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination),
              failed(BrowserTabFailure::Reason::failed, QStringLiteral("No tab with id: 4.")));
    EXPECT_TRUE(bridge.takeSetURLCommands().isEmpty());

    // Forgotten: the next call asks again.
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    EXPECT_EQ(bridge.takeSetURLCommands().size(), 1);
}

TEST_F(ExtensionBrowserTabsTest, UnansweredRedirectTimesOutAfterOneSecondAndIsAskedAgain)
{
    const quint64 id = connectBrave();
    report(id, 4, QStringLiteral("https://blocked.example/"));
    tabs.redirectFocusedTab(brave, kDestination);
    const QList<QJsonObject> first = bridge.takeSetURLCommands();
    ASSERT_EQ(first.size(), 1);
    clock->advance(0.999);
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    EXPECT_TRUE(bridge.takeSetURLCommands().isEmpty());
    clock->advance(0.001);
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), failed(BrowserTabFailure::Reason::timedOut));
    EXPECT_TRUE(bridge.takeSetURLCommands().isEmpty());

    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    const QList<QJsonObject> again = bridge.takeSetURLCommands();
    ASSERT_EQ(again.size(), 1);
    // A late answer to the first request does not count for the second.
    answer(id, first.first(), true);
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    answer(id, again.first(), true);
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), (BrowserRedirect{BrowserRedirect::State::done}));
}

/// The extension is there; only its bridge is going: nothing is said of a missing extension, and the request goes
/// out at a later call.
TEST_F(ExtensionBrowserTabsTest, BridgeThatCannotSendLeavesTheRequestForLater)
{
    const quint64 id = connectBrave();
    report(id, 4, QStringLiteral("https://blocked.example/"));
    bridge.open = false;
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    EXPECT_TRUE(bridge.takeSetURLCommands().isEmpty());
    bridge.open = true;
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    EXPECT_EQ(bridge.takeSetURLCommands().size(), 1);
}

TEST_F(ExtensionBrowserTabsTest, ANewBridgeOfTheBrowserGetsARequestOfItsOwn)
{
    const quint64 first = connectBrave();
    report(first, 4, QStringLiteral("https://blocked.example/"));
    tabs.redirectFocusedTab(brave, kDestination);
    EXPECT_EQ(bridge.takeSetURLCommands().size(), 1);
    hub->closeConnection(first);
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());

    // The browser's next bridge reports the same page: a request of its own goes out at once.
    const quint64 second = connectBrave();
    report(second, 4, QStringLiteral("https://blocked.example/"));
    EXPECT_EQ(tabs.redirectFocusedTab(brave, kDestination), pending());
    EXPECT_EQ(bridge.takeSetURLCommands().size(), 1);
}

} // namespace
} // namespace vesper
