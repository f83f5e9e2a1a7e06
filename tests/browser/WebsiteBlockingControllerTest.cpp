/*
 * Runs the website blocker against a real hub and focused-URL provider, while the test plays the
 * clock, the workspace and the browser's end of the bridge. A page report enters through the hub,
 * an enforcement call judges the frontmost browser's page and sends a setURL command, and the
 * answer fed back under the same request id shapes what the next enforcement call returns. A
 * refused or unanswered redirect therefore surfaces on a later call than the one that sent it,
 * while an unreadable tab, a bad destination or a failed send is told in the same call. Time moves
 * just when a test advances the clock, and messages pile up in one shared list until they are
 * taken.
 */
#include "browser/WebsiteBlockingController.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteRules.h"
#include "browser/BridgeTestSupport.h"
#include "browser/BrowserFocusedURLProvider.h"
#include "browser/BrowserHub.h"
#include "platform/testing/ManualClock.h"
#include "platform/testing/ScriptedWorkspace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>

namespace vesper {
namespace {

using platform::RunningApplication;
using platform::doubles::ManualClock;
using platform::doubles::ScriptedWorkspace;
using test::compactJson;
using test::focusedURLReport;

const QString kDestination = QStringLiteral("https://start.example.org/");

/// An adult-site list file holding exactly these domains.
QString writeAdultList(const QTemporaryDir& dir, const QStringList& domains)
{
    // The hashes go into the file in ascending order, whatever order the domains were passed in.
    QList<quint64> hashes;
    for (const QString& domain : domains)
        hashes.append(AdultSiteBlocklist::fnv1a64(domain.toUtf8()));
    std::ranges::sort(hashes);
    // The header is 16 bytes: the 4 magic bytes, a 32-bit 1 at offset 4 and the 64-bit count at
    // offset 8. Each hash adds 8 bytes, so a list of one domain is 24 bytes long.
    QByteArray bytes(AdultSiteBlocklist::kMagic, 4);
    bytes.append(QByteArray(12, '\0'));
    // These two calls write in place and do not grow the array, so the 12 zero bytes must already
    // have been appended.
    qToLittleEndian<quint32>(1, bytes.data() + 4);
    qToLittleEndian<quint64>(hashes.size(), bytes.data() + 8);
    for (const quint64 hash : hashes) {
        QByteArray entry(8, '\0');
        qToLittleEndian<quint64>(hash, entry.data());
        bytes.append(entry);
    }
    const QString path = dir.filePath(QStringLiteral("adult-domains.bin"));
    QFile file(path);
    // An ASSERT would not compile here, because it returns without a value and this function
    // returns a path.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The QFile is destroyed on return, which flushes and closes it before the caller gets to load
    // the path.
    return path;
}

class WebsiteBlockingControllerTest : public ::testing::Test
{
protected:
    WebsiteBlockingControllerTest()
    {
        // Stands in for the browser's end. Returning false tells the hub that the send failed, and
        // such a message is not recorded.
        connection = hub->openConnection([this](const QByteArray& message) {
            if (!bridgeOpen)
                return false;
            sent.append(test::parsedJson(message));
            return true;
        });
        // The process id must equal that of the chromium application activated below; it is what
        // ties this connection to the frontmost browser.
        hub->receiveMessage(connection, compactJson({{QStringLiteral("type"), QStringLiteral("hello")},
                                                     {QStringLiteral("browserPid"), 4242},
                                                     {QStringLiteral("browserExecutable"),
                                                      QStringLiteral("/usr/lib/chromium/chromium")}}));
        workspace->activate(chromium);
        // Drops whatever was sent during the handshake, so each test starts with an empty list.
        sent.clear();
    }

    void report(qint64 tabId, const QString& url)
    {
        hub->receiveMessage(connection, compactJson(focusedURLReport(tabId, url)));
    }
    // The request id is copied from the command so the hub can pair the two. If a test passes
    // takeCommands().value(0) when nothing was sent, the object is empty and the id reads as 0.
    void answer(const QJsonObject& command, bool ok, std::optional<QString> error = std::nullopt)
    {
        hub->receiveMessage(connection,
                            compactJson(test::setURLResult(command.value(QStringLiteral("requestId")).toInteger(), ok,
                                                           std::move(error))));
    }
    // Empties the list while reading it, so a second call sees just what was sent in between.
    // Messages of other types are discarded along with it.
    QList<QJsonObject> takeCommands()
    {
        QList<QJsonObject> commands;
        for (const QJsonObject& message : std::exchange(sent, {})) {
            if (message.value(QStringLiteral("type")) == QStringLiteral("setURL"))
                commands.append(message);
        }
        return commands;
    }
    // The hosts must be pushed before the keywords, since applyBlockingRules replaces the keyword
    // set too. The second host is the application's own domain, listed so the tests can show that
    // it stays reachable even when a rule names it.
    void blockDefaultRules()
    {
        controller.applyBlockingRules({QStringLiteral("www.blocked.example"), QStringLiteral("vesperan.app")});
        controller.applyURLKeywords({QStringLiteral("casino"), QStringLiteral("cat videos")});
        controller.setAdultBlocklistActive(true);
    }

    // Members are initialised in the order they are declared, and the later ones use the earlier:
    // the list file needs the folder, the provider needs the hub, and the controller needs the
    // workspace, provider and list.
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(10000));
    std::shared_ptr<BrowserHub> hub = std::make_shared<BrowserHub>(clock);
    std::shared_ptr<ScriptedWorkspace> workspace = std::make_shared<ScriptedWorkspace>();
    std::shared_ptr<BrowserFocusedURLProvider> provider = std::make_shared<BrowserFocusedURLProvider>(hub);
    AdultSiteBlocklist adultSites{writeAdultList(dir, {QStringLiteral("adult.example")})};
    WebsiteBlockingController controller{workspace, provider, adultSites, kDestination};
    // The localised name differs from the "Chromium" in the expected messages, which shows that
    // the texts do not use it.
    RunningApplication chromium{.processIdentifier = 4242,
                                .bundleIdentifier = QStringLiteral("chromium"),
                                .localizedName = QStringLiteral("Chromium Web Browser")};
    quint64 connection = 0;
    // Set to false, sends fail while the connection stays registered, so pages can still be read.
    // That is a different state from closeConnection, after which nothing can be read.
    bool bridgeOpen = true;
    QList<QJsonObject> sent;
};

TEST_F(WebsiteBlockingControllerTest, PushedRulesAreNormalised)
{
    EXPECT_FALSE(controller.hasActiveRules());
    // 120 characters, to show that a long keyword survives being encoded as a host and decoded
    // again.
    const QString longKeyword(120, u'k');
    controller.applyBlockingRules({QStringLiteral(" WWW.Example.COM. "), QStringLiteral("  "), QStringLiteral("."),
                                   encodeKeywordPseudoHost(QStringLiteral("Cat  Videos")),
                                   encodeKeywordPseudoHost(longKeyword),
                                   encodeKeywordPseudoHost(QStringLiteral("a://b"))});
    EXPECT_EQ(controller.blockedHosts(),
              (QSet<QString>{QStringLiteral("example.com"), QStringLiteral("vesper-keyword--a%3a%2f%2fb.vesper")}));
    EXPECT_EQ(controller.blockedURLKeywords(), (QSet<QString>{QStringLiteral("cat videos"), longKeyword}));
    EXPECT_TRUE(controller.hasActiveRules());

    controller.applyURLKeywords({QStringLiteral(" Dice  Games "), QStringLiteral("x://y"), QString()});
    EXPECT_EQ(controller.blockedURLKeywords(), QSet<QString>{QStringLiteral("dice games")});

    // An empty push also clears keywords that came in through applyURLKeywords.
    controller.applyBlockingRules({});
    EXPECT_TRUE(controller.blockedHosts().isEmpty());
    EXPECT_TRUE(controller.blockedURLKeywords().isEmpty());
    EXPECT_FALSE(controller.hasActiveRules());
    // The adult list counts as a rule by itself, with no host or keyword set.
    controller.setAdultBlocklistActive(true);
    EXPECT_TRUE(controller.hasActiveRules());
}

TEST_F(WebsiteBlockingControllerTest, BlockedPagesGetExactlyOneRedirect)
{
    blockDefaultRules();
    struct Case
    {
        const char* name;
        const char* url;
        bool redirected;
    };
    // Hosts match on whole labels, so news.blocked.example is caught and notblocked.example is
    // not. Keywords match whole words: "casino-night" contains one, "casinos" does not. A plus
    // sign and %20 both read as the space in "cat videos". Pages that are not http or https, or
    // that have no host, are left alone even when a rule would fit their text.
    const Case cases[] = {
        {"blocked host", "https://blocked.example/page", true},
        {"with www", "http://www.blocked.example/", true},
        {"subdomain", "https://news.blocked.example/a?b=c", true},
        {"upper case", "HTTPS://News.BLOCKED.example/", true},
        {"keyword in path", "https://videos.example/casino-night", true},
        {"keyword with plus", "https://search.example/?q=cat+videos", true},
        {"keyword percent-encoded", "https://search.example/?q=cat%20videos", true},
        {"adult list", "https://adult.example/", true},
        {"adult list subdomain", "https://www.cdn.adult.example/x", true},
        {"unblocked", "https://example.org/", false},
        {"same ending without a dot", "https://notblocked.example/", false},
        {"keyword inside a word", "https://videos.example/casinos", false},
        {"own domain never", "https://vesperan.app/casino", false},
        {"own subdomain never", "https://www.vesperan.app/", false},
        {"not http", "ftp://blocked.example/file", false},
        {"browser page", "chrome://settings/?q=casino", false},
        {"no host", "https:///casino", false},
    };
    qint64 tab = 1;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each page gets a tab of its own, starting at 2, so the tabId check below can tell this
        // row's command from one meant for an earlier row.
        report(++tab, QString::fromUtf8(row.url));
        // The three rounds take 0.9 s in total, just under the one-second time-out. The request is
        // still pending throughout, so neither a repeat nor a failure text may appear.
        for (int tick = 0; tick < 3; ++tick) {
            EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
            clock->advance(0.3);
        }
        const QList<QJsonObject> commands = takeCommands();
        if (!row.redirected) {
            EXPECT_TRUE(commands.isEmpty());
            continue;
        }
        // Stops the test when the count is wrong, because first() on an empty list is undefined.
        ASSERT_EQ(commands.size(), 1);
        EXPECT_EQ(commands.first().value(QStringLiteral("tabId")).toInteger(), tab);
        EXPECT_EQ(commands.first().value(QStringLiteral("url")).toString(), kDestination);

        // Taken, and the same page reported again while the tab moves: still no second request.
        answer(commands.first(), true);
        report(tab, QString::fromUtf8(row.url));
        EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
        EXPECT_TRUE(takeCommands().isEmpty());
        report(tab, kDestination);
        EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
        EXPECT_TRUE(takeCommands().isEmpty());
    }
}

TEST_F(WebsiteBlockingControllerTest, AdultListBlocksOnlyWhileActive)
{
    // Some rule has to be active. Without it the silence below could come from enforcement being
    // off altogether, not from the list being ignored.
    controller.applyBlockingRules({QStringLiteral("other.example")});
    report(1, QStringLiteral("https://adult.example/"));
    controller.enforceOnFrontmostBrowser();
    EXPECT_TRUE(takeCommands().isEmpty());
    controller.setAdultBlocklistActive(true);
    // The page is not reported again; switching the list on is enough for the page already known.
    controller.enforceOnFrontmostBrowser();
    EXPECT_EQ(takeCommands().size(), 1);
}

TEST_F(WebsiteBlockingControllerTest, RefusedRedirectIsReportedOnceUntilItChanges)
{
    blockDefaultRules();
    report(4, QStringLiteral("https://blocked.example/"));
    // The answer below carries spaces and a line break around this text, which must be trimmed
    // away.
    const QString refusal = QStringLiteral("Website redirect failed in Chromium: No tab with id: 4.");

    controller.enforceOnFrontmostBrowser();
    // The refusal arrives after the sending call has returned, so it is the next enforcement call
    // that hands out the text.
    answer(takeCommands().value(0), false, QStringLiteral(" No tab with id: 4.\n"));
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), refusal);
    // The next enforcement asks again; the same refusal stays silent.
    controller.enforceOnFrontmostBrowser();
    QList<QJsonObject> commands = takeCommands();
    ASSERT_EQ(commands.size(), 1);
    // Sent without the padding of the first answer, yet it still counts as the same failure.
    answer(commands.first(), false, QStringLiteral("No tab with id: 4."));
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);

    // A page that is not blocked forgets the failure, so it is told again.
    report(4, QStringLiteral("https://example.org/"));
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
    EXPECT_FALSE(controller.lastEnforcementFailureSignature());
    // The path is new but the refusal is the same. It is told again because the unblocked page in
    // between cleared the signature.
    report(4, QStringLiteral("https://blocked.example/again"));
    controller.enforceOnFrontmostBrowser();
    answer(takeCommands().value(0), false, QStringLiteral("No tab with id: 4."));
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), refusal);

    // Another kind of failure is told at once; a redirect that goes through forgets it.
    controller.enforceOnFrontmostBrowser();
    // Removes the command that is left to time out, so that the takeCommands().value(0) further
    // down yields the new command and not this one.
    takeCommands();
    clock->advance(1.0);
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), "Website redirect timed out while controlling Chromium.");
    controller.enforceOnFrontmostBrowser();
    answer(takeCommands().value(0), true);
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
    EXPECT_FALSE(controller.lastEnforcementFailureSignature());
}

TEST_F(WebsiteBlockingControllerTest, UnansweredRedirectTimesOutAfterOneSecond)
{
    blockDefaultRules();
    report(4, QStringLiteral("https://blocked.example/"));
    controller.enforceOnFrontmostBrowser();
    EXPECT_EQ(takeCommands().size(), 1);
    // 0.999 s and then 0.001 s pin the limit: the request is pending below one second and timed
    // out at exactly one second.
    clock->advance(0.999);
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
    EXPECT_TRUE(takeCommands().isEmpty());
    clock->advance(0.001);
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), "Website redirect timed out while controlling Chromium.");
    // Tried again, and a second time-out in a row stays silent.
    controller.enforceOnFrontmostBrowser();
    EXPECT_EQ(takeCommands().size(), 1);
    clock->advance(1.0);
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
    // The signature is the browser's identifier and the error number. While it stays the same, the
    // repeated failure gives no text.
    EXPECT_EQ(controller.lastEnforcementFailureSignature(), "chromium:-1712");
}

TEST_F(WebsiteBlockingControllerTest, UnreadableTabsAreReportedOncePerBrowserAndKind)
{
    blockDefaultRules();
    report(4, QStringLiteral("https://blocked.example/"));
    // The blocked page was reported before, but with the connection gone it is no longer used: the
    // result is a reading failure, not a redirect.
    hub->closeConnection(connection);
    const QString chromiumText = QStringLiteral(
        "Install and turn on the Vesperan browser extension in Chromium to enable website tracking and blocking.");
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), chromiumText);
    // The extra "focused-url" part keeps a failed read apart from a failed redirect with the same
    // number, whose signature is "chromium:-1743".
    EXPECT_EQ(controller.lastEnforcementFailureSignature(), "chromium:focused-url:-1743");
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);

    // The same failure in another browser is another message.
    workspace->activate({.processIdentifier = 77, .bundleIdentifier = QStringLiteral("google-chrome")});
    // No localised name was given for this application, so the name in the text has to come from
    // its identifier.
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(),
              "Install and turn on the Vesperan browser extension in Google Chrome to enable website tracking and "
              "blocking.");

    // An application that is no browser changes nothing, so switching back stays silent.
    workspace->activate({.processIdentifier = 88, .bundleIdentifier = QStringLiteral("org.gnome.TextEditor")});
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
    workspace->activate({.processIdentifier = 77, .bundleIdentifier = QStringLiteral("google-chrome")});
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);

    // With no rule at all nothing is read and the failure is forgotten.
    controller.applyBlockingRules({});
    // Both steps are needed, since the adult list alone would keep the rules active.
    controller.setAdultBlocklistActive(false);
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
    EXPECT_FALSE(controller.lastEnforcementFailureSignature());
}

TEST_F(WebsiteBlockingControllerTest, DestinationMustBeAnUnblockedWebPage)
{
    // The rule example.org also covers its subdomain start.example.org, the destination.
    // Redirecting there would land on another blocked page, so no command may be sent.
    controller.applyBlockingRules({QStringLiteral("blocked.example"), QStringLiteral("example.org")});
    report(4, QStringLiteral("https://blocked.example/"));
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(),
              "Website redirect destination is also blocked. Remove start.example.org from website blocks.");
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(), std::nullopt);
    EXPECT_TRUE(takeCommands().isEmpty());

    for (const char* destination : {"ftp://start.example.org/", "not a url", ""}) {
        SCOPED_TRACE(destination);
        // The destination is fixed at construction, so each bad one needs its own controller. An
        // unsuitable scheme, text that is no address and an empty string give the same message.
        WebsiteBlockingController invalid(workspace, provider, adultSites, QString::fromUtf8(destination));
        invalid.applyBlockingRules({QStringLiteral("blocked.example")});
        EXPECT_EQ(invalid.enforceOnFrontmostBrowser(), "Website redirect URL is invalid.");
        EXPECT_EQ(invalid.enforceOnFrontmostBrowser(), std::nullopt);
    }
    EXPECT_TRUE(takeCommands().isEmpty());
}

TEST_F(WebsiteBlockingControllerTest, LostBridgeWhileSendingIsNotAllowed)
{
    blockDefaultRules();
    report(4, QStringLiteral("https://blocked.example/"));
    // The page can still be read, but sending the command fails. There is no answer to wait for,
    // so the first call already returns the failure.
    bridgeOpen = false;
    EXPECT_EQ(controller.enforceOnFrontmostBrowser(),
              "Install and turn on the Vesperan browser extension in Chromium to enable website blocking.");
    EXPECT_EQ(controller.lastEnforcementFailureSignature(), "chromium:-1743");
}

TEST(WebsiteBlockingControllerMessagesTest, RedirectFailureTexts)
{
    struct Case
    {
        const char* name;
        qint64 errorNumber;
        std::optional<QString> message;
        const char* expected;
    };
    // For -1712 and -1743 the given message is ignored in favour of a fixed text. For 3 and 0 the
    // trimmed message follows a colon; if it is blank or absent, the sentence ends after the
    // browser's name.
    const Case cases[] = {
        {"time-out", -1712, QStringLiteral("late"), "Website redirect timed out while controlling Opera."},
        {"not allowed", -1743, QStringLiteral("refused"),
         "Install and turn on the Vesperan browser extension in Opera to enable website blocking."},
        {"message trimmed", 3, QStringLiteral("  No tab with id: 4.\n"),
         "Website redirect failed in Opera: No tab with id: 4."},
        {"blank message", 3, QStringLiteral(" \t\n"), "Website redirect failed in Opera."},
        {"no message", 0, std::nullopt, "Website redirect failed in Opera."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(
            WebsiteBlockingController::redirectFailureMessage(QStringLiteral("Opera"), row.errorNumber, row.message),
            QString::fromUtf8(row.expected));
    }
}

TEST(BlockingHostTest, HttpAndHttpsHostsInNormalisedForm)
{
    EXPECT_EQ(blockingHost(QStringLiteral("HTTPS://WWW.Example.COM/path")), "example.com");
    // The port is dropped, but a leading label other than "www" is kept.
    EXPECT_EQ(blockingHost(QStringLiteral("http://sub.example.com:8080/")), "sub.example.com");
    // An international name is turned into its ASCII form, so rules and pages are compared in one
    // spelling.
    EXPECT_EQ(blockingHost(QStringLiteral("https://bücher.example/")), "xn--bcher-kva.example");
    EXPECT_EQ(blockingHost(QStringLiteral("file:///etc/hosts")), std::nullopt);
    EXPECT_EQ(blockingHost(QStringLiteral("about:blank")), std::nullopt);
    // A web scheme without a host gives no result, just as a foreign scheme does, and not an empty
    // host.
    EXPECT_EQ(blockingHost(QStringLiteral("https://")), std::nullopt);
    EXPECT_EQ(blockingHost(QString()), std::nullopt);
}

} // namespace
} // namespace vesper
