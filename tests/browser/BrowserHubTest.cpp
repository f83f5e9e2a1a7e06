/*
 * Checks that the hub turns JSON messages from browser bridges into one current state per
 * connection, sends requests the other way, and picks the connection that speaks for the front
 * application. The first two tests cover the plain lookups from identifiers and program paths to a
 * browser; the rest share a fixture. There, messages go in through receiveMessage and what the hub
 * sends is read back from a recording bridge. A connection has to be opened first, because the hub
 * hands out the id that later calls use. Time moves when a test advances the manual clock, so
 * expected times are exact.
 */
#include "browser/BrowserHub.h"
#include "browser/BridgeTestSupport.h"
#include "browser/SupportedBrowsers.h"
#include "platform/testing/ManualClock.h"

#include <gtest/gtest.h>

namespace vesper {
namespace {

using platform::RunningApplication;
using platform::doubles::ManualClock;
using test::compactJson;
using test::focusedURLReport;
using test::hello;
using test::RecordingBridge;

// The hub tests match on process id and bundle identifier, so the name may be left out.
RunningApplication application(qint32 pid, const QString& bundleIdentifier, std::optional<QString> name = std::nullopt)
{
    return RunningApplication{.processIdentifier = pid, .bundleIdentifier = bundleIdentifier, .localizedName = name};
}

TEST(BrowserHub, BundleIdentifiersAndLinuxAliasesNameTheBrowser)
{
    struct Case
    {
        const char* identifier;
        const char* appName; // nullptr: not a supported browser
    };
    const Case cases[] = {
        {"com.apple.Safari", "Safari"},
        {"com.apple.SafariTechnologyPreview", "Safari Technology Preview"},
        {"com.google.Chrome", "Google Chrome"},
        {"google-chrome", "Google Chrome"},
        {"com.brave.Browser", "Brave Browser"},
        {"brave-browser", "Brave Browser"},
        {"com.microsoft.edgemac", "Microsoft Edge"},
        {"microsoft-edge", "Microsoft Edge"},
        {"company.thebrowser.Browser", "Arc"},
        {"com.vivaldi.Vivaldi", "Vivaldi"},
        {"vivaldi-stable", "Vivaldi"},
        {"com.operasoftware.Opera", "Opera"},
        {"opera", "Opera"},
        {"org.chromium.Chromium", "Chromium"},
        {"chromium", "Chromium"},
        {"chromium-browser", "Chromium"},
        {"org.mozilla.firefox", "Firefox"},
        {"firefox", "Firefox"},
        {"firefox-esr", "Firefox"},
        {"chrome", "Google Chrome"}, // a program without a desktop file is known by its name
        {"Chromium", nullptr},       // identifiers match exactly
        {"org.gnome.TextEditor", nullptr},
        {"", nullptr},
    };
    for (const Case& row : cases) {
        // Names the row in a failure message, since the rows share the same expectations.
        SCOPED_TRACE(row.identifier);
        const SupportedBrowser* browser = supportedBrowser(QString::fromUtf8(row.identifier));
        // A row without a name expects no match and ends here; the checks below need a browser to
        // read from.
        if (!row.appName) {
            EXPECT_EQ(browser, nullptr);
            continue;
        }
        // A fatal check, because the next line dereferences the pointer. A failure here ends the
        // whole test, so later rows are not tried.
        ASSERT_NE(browser, nullptr);
        EXPECT_EQ(browser->appName, QString::fromUtf8(row.appName));
    }
}

// The file name at the end of the path decides, not its directories. Program names can differ from
// the identifiers above: Edge runs as msedge here but has the desktop id microsoft-edge.
TEST(BrowserHub, BrowserProgramsAreKnownByFileName)
{
    EXPECT_EQ(supportedBrowserForExecutable(QStringLiteral("/usr/lib/chromium/chromium"))->appName, "Chromium");
    EXPECT_EQ(supportedBrowserForExecutable(QStringLiteral("/opt/google/chrome/chrome"))->appName, "Google Chrome");
    EXPECT_EQ(supportedBrowserForExecutable(QStringLiteral("/opt/brave.com/brave/brave"))->appName, "Brave Browser");
    EXPECT_EQ(supportedBrowserForExecutable(QStringLiteral("/opt/microsoft/msedge/msedge"))->appName, "Microsoft Edge");
    EXPECT_EQ(supportedBrowserForExecutable(QStringLiteral("/opt/vivaldi/vivaldi-bin"))->appName, "Vivaldi");
    EXPECT_EQ(supportedBrowserForExecutable(QStringLiteral("/usr/lib/firefox-esr/firefox-esr"))->appName, "Firefox");
    EXPECT_EQ(supportedBrowserForExecutable(QStringLiteral("/usr/bin/bash")), nullptr);
    EXPECT_EQ(supportedBrowserForExecutable(QString()), nullptr);
}

// GoogleTest builds a new fixture for each test, so connections, ids and clock time do not carry
// over from one test to the next.
class BrowserHubTest : public ::testing::Test
{
protected:
    // Opens a connection and, if a hello is given, introduces the browser process behind it.
    // Without a hello the connection still takes reports and commands, which is enough for tests
    // that do not match applications.
    quint64 connect(RecordingBridge& bridge, std::optional<QJsonObject> helloMessage = std::nullopt)
    {
        const quint64 id = hub->openConnection(bridge.sender());
        if (helloMessage)
            hub->receiveMessage(id, compactJson(*helloMessage));
        return id;
    }
    void report(quint64 id, const QJsonObject& message) { hub->receiveMessage(id, compactJson(message)); }

    // Declared before the hub, because members are initialised in this order and the hub is built
    // with this clock.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(5000));
    std::shared_ptr<BrowserHub> hub = std::make_shared<BrowserHub>(clock);
};

TEST_F(BrowserHubTest, KeepsTheLastReportOfEachConnection)
{
    RecordingBridge bridge;
    const quint64 id = connect(bridge, hello(4242, QStringLiteral("/usr/lib/chromium/chromium")));
    // A new connection asks its browser at once.
    ASSERT_EQ(bridge.sent.size(), 1);
    EXPECT_EQ(bridge.sent.first(), (QJsonObject{{QStringLiteral("type"), QStringLiteral("getFocusedURL")}}));
    // The time of the open request is kept, which is how a waiting reader can tell how long it has
    // been unanswered. The clock has not moved yet, so it is 5000.
    EXPECT_EQ(hub->connection(id)->reportRequestedAt, Date(5000));
    EXPECT_EQ(hub->connection(id)->browserPid, 4242);
    EXPECT_EQ(hub->connection(id)->browserBundleIdentifier, "org.chromium.Chromium");

    int changes = 0;
    QObject::connect(hub.get(), &BrowserHub::reportChanged, [&](quint64 changed) {
        EXPECT_EQ(changed, id);
        ++changes;
    });
    // 5000 + 2 gives the 5002 expected below as the time of receipt. The URL is sent with spaces
    // and a newline around it to show that they are trimmed.
    clock->advance(2);
    report(id, focusedURLReport(7, QStringLiteral("  https://example.org/a \n")));
    // A copy, so that its sequence can still be compared after later reports have replaced the
    // stored one.
    const BrowserTabReport first = *hub->connection(id)->report;
    EXPECT_EQ(first.url, "https://example.org/a");
    EXPECT_EQ(first.tabId, 7);
    EXPECT_EQ(first.engine, "chromium");
    EXPECT_TRUE(first.windowFocused);
    EXPECT_EQ(first.receivedAt, Date(5002));
    // The arriving report settles the request made at opening, which leaves the hub free to ask
    // again.
    EXPECT_FALSE(hub->connection(id)->reportRequestedAt);
    EXPECT_EQ(changes, 1);

    // The same page reported again (a title or load-state change) stays the same report.
    clock->advance(1);
    report(id, focusedURLReport(7, QStringLiteral("https://example.org/a")));
    // The sequence identifies the reported page, while the time of receipt moves on to 5003. No
    // change is signalled, so the count stays at 1.
    EXPECT_EQ(hub->connection(id)->report->sequence, first.sequence);
    EXPECT_EQ(hub->connection(id)->report->receivedAt, Date(5003));
    EXPECT_EQ(changes, 1);

    // Losing window focus is signalled as a change, but tab and URL are the same, so the sequence
    // stays.
    report(id, focusedURLReport(7, QStringLiteral("https://example.org/a"), false));
    EXPECT_EQ(hub->connection(id)->report->sequence, first.sequence);
    EXPECT_EQ(changes, 2);

    // The same URL in tab 8 instead of tab 7 counts as another page and gets a new sequence.
    report(id, focusedURLReport(8, QStringLiteral("https://example.org/a")));
    EXPECT_NE(hub->connection(id)->report->sequence, first.sequence);
    EXPECT_EQ(changes, 3);

    // A URL without its tab cannot be redirected, so it is not kept.
    report(id, focusedURLReport(std::nullopt, QStringLiteral("https://example.org/b")));
    EXPECT_FALSE(hub->connection(id)->report->url);

    QList<quint64> closed;
    QObject::connect(hub.get(), &BrowserHub::connectionClosed, [&](quint64 gone) { closed.append(gone); });
    hub->closeConnection(id);
    EXPECT_FALSE(hub->connection(id));
    EXPECT_EQ(closed, QList<quint64>{id});
}

TEST_F(BrowserHubTest, MessagesThatDoNotReadAsTheProtocolChangeNothing)
{
    RecordingBridge bridge;
    const quint64 id = connect(bridge);
    // A valid report goes in first, so that a bad message that was applied even in part would show
    // as a difference.
    report(id, focusedURLReport(3, QStringLiteral("https://kept.example/")));
    const BrowserConnection before = *hub->connection(id);

    // Most of these are close to valid and wrong in one place, such as a missing type, a tab id of
    // 4.5 or a request id sent as text.
    const QByteArray messages[] = {
        "not json",
        "[1,2]",
        R"({"browser":"chromium","windowFocused":true,"tabId":4,"url":"https://x.example/"})",
        R"({"type":"focusedURL","browser":"chromium","windowFocused":"yes","tabId":4,"url":"https://x.example/"})",
        R"({"type":"focusedURL","browser":"chromium","windowFocused":true,"tabId":"4","url":"https://x.example/"})",
        R"({"type":"focusedURL","browser":"chromium","windowFocused":true,"tabId":4.5,"url":"https://x.example/"})",
        R"({"type":"focusedURL","windowFocused":true,"tabId":4,"url":"https://x.example/"})",
        R"({"type":"focusedURL","browser":"chromium","windowFocused":true,"tabId":4,"url":7})",
        R"({"type":"setURLResult","requestId":"1","ok":true})",
        R"({"type":"hello","browserPid":"12"})",
        R"({"type":"somethingNew","url":"https://x.example/"})",
    };
    for (const QByteArray& message : messages) {
        SCOPED_TRACE(message.constData());
        hub->receiveMessage(id, message);
        EXPECT_EQ(*hub->connection(id), before);
    }
    // No connection has this id. A well-formed report for it must not create one, so the count
    // stays at 1.
    hub->receiveMessage(id + 100, compactJson(focusedURLReport(1, QStringLiteral("https://x.example/"))));
    EXPECT_EQ(hub->connections().size(), 1);
}

TEST_F(BrowserHubTest, AsksForAReportOnlyOnceUntilItComes)
{
    RecordingBridge bridge;
    const quint64 id = connect(bridge);
    // Opening has already asked, so this returns true without sending: true means a report is on
    // its way, not that a message went out.
    EXPECT_TRUE(hub->requestReport(id));
    EXPECT_EQ(bridge.sent.size(), 1);
    report(id, focusedURLReport(1, QStringLiteral("https://a.example/")));
    EXPECT_TRUE(hub->requestReport(id));
    EXPECT_EQ(bridge.sent.size(), 2);
    EXPECT_FALSE(hub->requestReport(id + 1));
}

TEST_F(BrowserHubTest, SetURLCommandNamesTheTabAndCarriesTheURLAsData)
{
    RecordingBridge bridge;
    const quint64 id = connect(bridge);
    // The quotes and the backslash would break a command put together by joining text; they have
    // to arrive unchanged as a JSON value.
    const QString url = QStringLiteral("https://start.example.org/?q=\"quoted\"\\path");
    const std::optional<qint64> first = hub->sendSetURL(id, 12, url);
    const std::optional<qint64> second = hub->sendSetURL(id, 12, url);
    ASSERT_TRUE(first && second);
    // The commands are identical in tab and URL, so the request id is what ties an answer to one
    // of them.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(bridge.sent.last(), (QJsonObject{{QStringLiteral("type"), QStringLiteral("setURL")},
                                               {QStringLiteral("requestId"), *second},
                                               {QStringLiteral("tabId"), 12},
                                               {QStringLiteral("url"), url}}));

    report(id, test::setURLResult(*second, false, QStringLiteral("No tab with id: 12.")));
    EXPECT_EQ(hub->connection(id)->lastSetURLResult,
              (BrowserSetURLResult{*second, false, QStringLiteral("No tab with id: 12.")}));

    // With the bridge closed there is no request id to wait for, so the result is empty, as it is
    // for an unknown connection.
    bridge.open = false;
    EXPECT_FALSE(hub->sendSetURL(id, 12, url));
    EXPECT_FALSE(hub->sendSetURL(id + 1, 12, url));
}

TEST_F(BrowserHubTest, FrontmostBrowserFindsItsOwnBridge)
{
    RecordingBridge chromiumBridge, chromeBridge, unnamedBridge, otherChromiumProfile, firefoxBridge;
    const quint64 chromium = connect(chromiumBridge, hello(100, QStringLiteral("/usr/lib/chromium/chromium")));
    const quint64 chrome = connect(chromeBridge, hello(200, QStringLiteral("/opt/google/chrome/chrome")));
    // A bridge whose browser could not be named (a wrapper program) is known by its extension's engine.
    const quint64 unnamed = connect(unnamedBridge, hello(300, QStringLiteral("/app/bin/wrapper")));
    const quint64 firefox = connect(firefoxBridge, hello(400, QStringLiteral("/usr/lib/firefox-esr/firefox-esr")));
    report(chromium, focusedURLReport(1, QStringLiteral("https://a.example/")));
    report(chrome, focusedURLReport(1, QStringLiteral("https://b.example/")));
    report(unnamed, focusedURLReport(1, QStringLiteral("https://c.example/")));
    // The engine is given here because the helper's default is chromium, which the three reports
    // above rely on.
    report(firefox, focusedURLReport(1, QStringLiteral("https://d.example/"), true, QStringLiteral("firefox")));

    struct Case
    {
        const char* name;
        RunningApplication application;
        std::optional<quint64> expected;
    };
    // The order of preference shows in the rows. Process 200 wins over the identifier chromium,
    // then the browser's name decides, then the engine. The last row has the process id of the
    // Chromium bridge but still gets nothing, because its identifier is no browser's.
    const Case cases[] = {
        {"same process", application(200, QStringLiteral("chromium")), chrome},
        {"same browser, other process", application(999, QStringLiteral("org.chromium.Chromium")), chromium},
        {"Chrome by its desktop id", application(999, QStringLiteral("google-chrome")), chrome},
        {"Firefox by its desktop id", application(999, QStringLiteral("firefox-esr")), firefox},
        {"no bridge of Brave: the unnamed one of its engine", application(999, QStringLiteral("brave-browser")),
         unnamed},
        {"Safari has no extension here", application(999, QStringLiteral("com.apple.Safari")), std::nullopt},
        {"not a browser", application(100, QStringLiteral("org.gnome.TextEditor")), std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hub->connectionFor(row.application), row.expected);
    }

    // Two profiles of one browser: the one with the focused window speaks, else the one that reported last.
    const quint64 second = connect(otherChromiumProfile, hello(100, QStringLiteral("/usr/lib/chromium/chromium")));
    // Both Chromium connections said process 100, so the process id cannot decide between them.
    const RunningApplication front = application(100, QStringLiteral("chromium"));
    clock->advance(1);
    // The newer report, from 5001, has no focused window, so the older one from 5000 that has it
    // still wins.
    report(second, focusedURLReport(5, QStringLiteral("https://e.example/"), false));
    EXPECT_EQ(hub->connectionFor(front), chromium);
    clock->advance(1);
    // Now neither window is focused and the time of the report decides: 5002 is later than 5001.
    report(chromium, focusedURLReport(1, QStringLiteral("https://a.example/"), false));
    EXPECT_EQ(hub->connectionFor(front), chromium);
    clock->advance(1);
    // At 5003 the second profile has reported last and takes over. Without the clock steps the
    // times would be equal and could not decide.
    report(second, focusedURLReport(6, QStringLiteral("https://e.example/"), false));
    EXPECT_EQ(hub->connectionFor(front), second);
}

} // namespace
} // namespace vesper
