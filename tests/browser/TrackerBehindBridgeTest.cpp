/*
 * Runs the tracker, the browser hub and its server in one process and plays the browser at the
 * other end of the connection. A page report sent by the browser end reaches the hub, whose
 * reportChanged signal makes the tracker check the frontmost application; a blocked page comes
 * back as a setURL command. The blocking rows are put in the key-value store before the tracker is
 * built, and the browser connects last, when everything that answers it is in place. The test then
 * shows pages one after another and looks at the commands and at the tracker's status text.
 */
#include "BrowserEnd.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "blocking/websites/WebsiteRules.h"
#include "browser/BrowserHub.h"
#include "browser/BrowserHubServer.h"
#include "browser/ExtensionBrowserTabs.h"
#include "model/PersistedBlockingState.h"
#include "platform/testing/InMemoryKeyValueStore.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/AdultSiteListFile.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesper;
using platform::doubles::ManualClock;
using platform::doubles::ScriptedWorkspace;

namespace {

// Where blocked pages are sent. It must match none of the rows, or the redirect would itself be
// redirected.
const QString kDestination = QStringLiteral("https://start.example.org/");

/// The running tracker behind the real bridge: its rows block a host, a keyword and the adult-site list; the
/// browser's pages reach it through the bridge, and its redirects go back the same way.
class TrackerBehindBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(server.listen(runtime.filePath(QStringLiteral("vesperan"))), std::nullopt);
        const QString adultListPath = runtime.filePath(QStringLiteral("adult-domains.bin"));
        ASSERT_TRUE(test::writeAdultSiteList(adultListPath, {QStringLiteral("adult.example")}));
        // The list file has to be written before the blocklist is made from its path.
        adultSites = std::make_unique<AdultSiteBlocklist>(adultListPath);
        // Chromium is made the frontmost application before the tracker starts, under the process
        // identifier of the test itself, so it names a process that exists.
        workspace->activate({.processIdentifier = static_cast<qint32>(QCoreApplication::applicationPid()),
                             .bundleIdentifier = QStringLiteral("chromium"),
                             .localizedName = QStringLiteral("Chromium Web Browser")});

        PersistedBlockingState state;
        // The rows end at 1800000000 + 3600 = 1800003600 on the manual clock. Nothing here moves
        // that clock, so they stay in force however long the waits take.
        const Date until = clock->now() + 3600;
        // A keyword and the adult-site list are kept as website rows too, with a pseudo-host in
        // place of a real one.
        state.blockedWebsites = {
            BlockedWebsite{QStringLiteral("blocked.example"), until, BlockStrength::hard, true},
            BlockedWebsite{encodeKeywordPseudoHost(QStringLiteral("casino")), until, BlockStrength::hard, true},
            BlockedWebsite{kAdultSitesPseudoHost, until, BlockStrength::hard, true}};
        // The store is the way the rows reach the tracker, so they must be in it, under this key,
        // before the tracker is constructed.
        store->setString(QStringLiteral("vesper.blocking-state.v2"),
                         QString::fromUtf8(encodePersistedBlockingState(state)));

        AppUsageTracker::Configuration configuration;
        configuration.calendar = Calendar(QTimeZone::utc());
        configuration.shouldApplySystemWebsiteBlocking = true;
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        // The tabs object given to the tracker is also the one its blocking controller works on,
        // so pages are read and redirected through the same hub.
        configuration.platform = {.clock = clock,
                                  .keyValueStore = store,
                                  .workspace = workspace,
                                  .browserTabs = tabs,
                                  .websiteBlockingController =
                                      std::make_shared<WebsiteBlockingController>(tabs, *adultSites, kDestination)};
        // A plain pointer to the list the controller was given as well; the fixture keeps
        // ownership.
        configuration.adultSiteBlocklist = adultSites.get();
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
        // As the application does: a new page is checked at once.
        QObject::connect(hub.get(), &BrowserHub::reportChanged, tracker.get(),
                         [this] { tracker->loop().enforceFrontmostApplication(); });

        // The server is listening and the tracker is connected to the hub by now. Waiting for the
        // connection to be counted makes sure that a page sent by a test has a registered browser
        // behind it.
        browser = std::make_unique<test::BrowserEnd>(runtime.path());
        ASSERT_TRUE(test::waitUntil([&] { return hub->connections().size() == 1; }));
        browser->takeThrough(QStringLiteral("getFocusedURL"));
    }

    /// The redirect commands the browser received after it showed the page, once the application had a second to
    /// act on it (its own one-second tick included).
    QList<QJsonObject> commandsAfterShowing(qint64 tab, const QString& url)
    {
        browser->send(test::focusedURLReport(tab, url));
        QList<QJsonObject> commands;
        // The condition is never true, so the wait lasts its full time. Stopping at the first
        // command would miss a second one, and for an unblocked page there is no event to wait
        // for.
        test::waitUntil([&] { return false; }, 1500);
        // Empties the whole queue, dropping messages of other types, so that the next call does
        // not count commands from this one.
        while (!browser->received.isEmpty()) {
            const QJsonObject message = test::parsedJson(browser->received.takeFirst());
            if (message.value(QStringLiteral("type")).toString() == QStringLiteral("setURL"))
                commands.append(message);
        }
        return commands;
    }

    // Declared first and so destroyed last: the server's folder and the adult-site list are in it.
    QTemporaryDir runtime;
    // The hub and the tracker share this clock, so both see the same time.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(1.8e9));
    std::shared_ptr<platform::doubles::InMemoryKeyValueStore> store =
        std::make_shared<platform::doubles::InMemoryKeyValueStore>();
    std::shared_ptr<BrowserHub> hub = std::make_shared<BrowserHub>(clock);
    bridge::BrowserHubServer server{hub};
    std::shared_ptr<ExtensionBrowserTabs> tabs = std::make_shared<ExtensionBrowserTabs>(hub);
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    // Declared before the tracker, which holds a plain pointer to it, so that it is destroyed
    // after the tracker.
    std::unique_ptr<AdultSiteBlocklist> adultSites;
    // It is also the context object of the reportChanged connection, which therefore ends with it
    // even if the hub lives on.
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<test::BrowserEnd> browser;
};

} // namespace

TEST_F(TrackerBehindBridgeTest, ABlockedPageGetsOneRedirectAndAnUnblockedPageNone)
{
    struct Case
    {
        const char* name;
        const char* url;
        const char* status;
    };
    const Case cases[] = {
        {"blocked host", "https://blocked.example/watch", "Blocked (Hard): blocked.example"},
        {"subdomain", "https://www.news.blocked.example/", "Blocked (Hard): blocked.example"},
        {"keyword", "https://games.example.net/casino/tables", "Blocked (Hard): keyword: casino"},
        // The adult-site list alone is reason enough to send the page away.
        {"adult-site list", "https://www.adult.example/", "Blocked (Hard): adult sites"},
        {"unblocked page", "https://example.org/", nullptr},
    };
    // Each case has a tab of its own, 11 for the first to 15 for the last, so the tab in a command
    // shows which page it answers.
    qint64 tab = 10;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const QList<QJsonObject> commands = commandsAfterShowing(++tab, QString::fromUtf8(row.url));
        if (!row.status) {
            EXPECT_TRUE(commands.isEmpty());
            continue;
        }
        // Exactly one: a repeat by the one-second tick would fail here, and an empty list must not
        // reach first() below.
        ASSERT_EQ(commands.size(), 1);
        EXPECT_EQ(commands.first().value(QStringLiteral("tabId")).toInteger(), tab);
        EXPECT_EQ(commands.first().value(QStringLiteral("url")).toString(), kDestination);
        // Checked while the blocked page is still the last one reported, before the browser moves
        // on to the destination.
        EXPECT_EQ(tracker->activeApplicationName(), QString::fromUtf8(row.status));
        // The browser follows the command; the page it lands on is not blocked.
        browser->send(test::setURLResult(commands.first().value(QStringLiteral("requestId")).toInteger(), true));
        // The same tab now reports the destination. This second full wait also catches a redirect
        // repeated after the browser has confirmed the first.
        EXPECT_TRUE(commandsAfterShowing(tab, kDestination).isEmpty());
    }
}
