#include "blocking/websites/WebsiteBlockingController.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/testing/ScriptedBrowserTabs.h"
#include "support/AdultSiteListFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesper {
namespace {

using platform::BrowserRedirect;
using platform::BrowserTabFailure;
using platform::RunningApplication;
using platform::doubles::ScriptedBrowserTabs;

const QString kDestination = QStringLiteral("https://start.example.org/");

// Builds the answer the fake gives for a failed redirect. Details are the browser's own words and
// are left out where the reason alone makes the message.
BrowserRedirect failed(BrowserTabFailure::Reason reason, std::optional<QString> details = std::nullopt)
{
    return {BrowserRedirect::State::failed, BrowserTabFailure{reason, std::move(details)}};
}

class WebsiteBlockingControllerTest : public ::testing::Test
{
protected:
    // The list file has to be written before the blocklist is created from its path, and the
    // blocklist before the controller that is built on it. EXPECT is used because the fatal ASSERT
    // macros do not compile in a constructor.
    WebsiteBlockingControllerTest()
    {
        const QString path = dir.filePath(QStringLiteral("adult-domains.bin"));
        EXPECT_TRUE(test::writeAdultSiteList(path, {QStringLiteral("adult.example")}));
        adultSites = std::make_unique<AdultSiteBlocklist>(path);
        controller = std::make_unique<WebsiteBlockingController>(tabs, *adultSites, kDestination);
    }

    // Sets one rule of each kind, none of which covers kDestination, so a redirect can go ahead.
    // Keywords come after hosts because applying an empty host list also clears the keywords.
    void blockDefaultRules()
    {
        controller->applyBlockingRules({QStringLiteral("www.blocked.example"), QStringLiteral("vesperan.app")});
        controller->applyURLKeywords({QStringLiteral("casino"), QStringLiteral("cat videos")});
        controller->setAdultBlocklistActive(true);
    }

    // Members are destroyed in reverse order: the controller goes first, then the blocklist and
    // tabs it was built with, and the directory holding the list file last.
    QTemporaryDir dir;
    // This table decides which applications count as browsers and gives the names used in
    // messages.
    std::shared_ptr<ScriptedBrowserTabs> tabs = std::make_shared<ScriptedBrowserTabs>(
        QHash<QString, QString>{{QStringLiteral("chromium"), QStringLiteral("Chromium")},
                                {QStringLiteral("google-chrome"), QStringLiteral("Google Chrome")}});
    std::unique_ptr<AdultSiteBlocklist> adultSites;
    std::unique_ptr<WebsiteBlockingController> controller;
    // The application's own name differs from the table's "Chromium" on purpose, so a message
    // built from the wrong source would show. The next browser has no name of its own at all.
    RunningApplication chromium{.processIdentifier = 4242,
                                .bundleIdentifier = QStringLiteral("chromium"),
                                .localizedName = QStringLiteral("Chromium Web Browser")};
    RunningApplication chrome{.processIdentifier = 77, .bundleIdentifier = QStringLiteral("google-chrome")};
    RunningApplication editor{.processIdentifier = 88, .bundleIdentifier = QStringLiteral("org.gnome.TextEditor")};
};

TEST_F(WebsiteBlockingControllerTest, PushedRulesAreNormalised)
{
    EXPECT_FALSE(controller->hasActiveRules());
    const QString longKeyword(120, u'k');
    controller->applyBlockingRules({QStringLiteral(" WWW.Example.COM. "), QStringLiteral("  "), QStringLiteral("."),
                                    encodeKeywordPseudoHost(QStringLiteral("Cat  Videos")),
                                    encodeKeywordPseudoHost(longKeyword),
                                    encodeKeywordPseudoHost(QStringLiteral("a://b"))});
    EXPECT_EQ(controller->blockedHosts(),
              (QSet<QString>{QStringLiteral("example.com"), QStringLiteral("vesper-keyword--a%3a%2f%2fb.vesper")}));
    EXPECT_EQ(controller->blockedURLKeywords(), (QSet<QString>{QStringLiteral("cat videos"), longKeyword}));
    EXPECT_TRUE(controller->hasActiveRules());

    // The new list replaces the old one: "cat videos" is gone, and the long keyword remains
    // because it is passed again. Text with "://" and empty text are dropped.
    controller->applyURLKeywords({QStringLiteral(" Dice  Games "), QStringLiteral("x://y"), QString(), longKeyword});
    EXPECT_EQ(controller->blockedURLKeywords(), (QSet<QString>{QStringLiteral("dice games"), longKeyword}));

    // Clearing the hosts clears the keywords as well, including those set through
    // applyURLKeywords.
    controller->applyBlockingRules({});
    EXPECT_TRUE(controller->blockedHosts().isEmpty());
    EXPECT_TRUE(controller->blockedURLKeywords().isEmpty());
    EXPECT_FALSE(controller->hasActiveRules());
    // The switch counts as a rule by itself, with no host or keyword set.
    controller->setAdultBlocklistActive(true);
    EXPECT_TRUE(controller->hasActiveRules());
    EXPECT_TRUE(controller->adultBlocklistActive());
}

TEST_F(WebsiteBlockingControllerTest, SendsTheFrontBrowsersTabToTheDestination)
{
    blockDefaultRules();
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);
    EXPECT_EQ(tabs->redirects, (QList<std::pair<QString, QString>>{{QStringLiteral("chromium"), kDestination}}));

    // An application that is no browser is left alone, and so is everything while no rule is held.
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(editor), std::nullopt);
    // An application without a bundle identifier cannot be found in the browser table and is
    // skipped too.
    EXPECT_EQ(controller->enforceOnFrontmostBrowser({.processIdentifier = 9}), std::nullopt);
    // This call also drops the keywords, so turning off the adult-site list leaves no rule. The
    // redirect count below must then stay at 1.
    controller->applyBlockingRules({});
    controller->setAdultBlocklistActive(false);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);
    EXPECT_EQ(tabs->redirects.size(), 1);

    // The adult-site list alone is a rule.
    controller->setAdultBlocklistActive(true);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chrome), std::nullopt);
    EXPECT_EQ(tabs->redirects.last(), (std::pair{QStringLiteral("google-chrome"), kDestination}));
}

TEST_F(WebsiteBlockingControllerTest, RedirectFailuresAreReportedOnceUntilTheyChange)
{
    blockDefaultRules();
    const QString refusal = QStringLiteral("Website redirect failed in Chromium: No tab with id: 4.");
    const QString timeOut = QStringLiteral("Website redirect timed out while controlling Chromium.");

    // The blanks and the line break around the browser's words are trimmed before they go into the
    // message.
    tabs->redirectAnswer = failed(BrowserTabFailure::Reason::failed, QStringLiteral(" No tab with id: 4.\n"));
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), refusal);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);
    // While the browser has nothing to say yet, the refusal stays told.
    tabs->redirectAnswer = {};
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);
    // Same words without the outer blanks: this is still the failure already told, even with an
    // undecided answer in between.
    tabs->redirectAnswer = failed(BrowserTabFailure::Reason::failed, QStringLiteral("No tab with id: 4."));
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);

    // The browser's other words, or another kind of failure, are told at once; a repeat stays silent.
    tabs->redirectAnswer = failed(BrowserTabFailure::Reason::failed, QStringLiteral("Tab is gone."));
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), "Website redirect failed in Chromium: Tab is gone.");
    tabs->redirectAnswer = failed(BrowserTabFailure::Reason::timedOut);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), timeOut);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);

    // A redirect that goes through forgets the failure, so the next one is told again.
    tabs->redirectAnswer = {BrowserRedirect::State::done};
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);
    // Only a redirect that is done clears the signature here; the empty answer earlier in this
    // test left it in place.
    EXPECT_EQ(controller->lastEnforcementFailureSignature(), std::nullopt);
    tabs->redirectAnswer = failed(BrowserTabFailure::Reason::timedOut);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), timeOut);
}

// The remembered failure belongs to a browser as well as to a reason, so the same missing
// extension is told again when another browser comes to the front.
TEST_F(WebsiteBlockingControllerTest, FailuresAreToldOncePerBrowser)
{
    blockDefaultRules();
    tabs->redirectAnswer = failed(BrowserTabFailure::Reason::extensionMissing);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium),
              "Install and turn on the Vesperan browser extension in Chromium to enable website blocking.");
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chromium), std::nullopt);

    // The same failure in another browser is another message, named by the browser table.
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chrome),
              "Install and turn on the Vesperan browser extension in Google Chrome to enable website blocking.");

    // An application that is no browser changes nothing, so going back to the browser stays silent.
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(editor), std::nullopt);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chrome), std::nullopt);

    // With no rule at all nothing is sent and the failure is forgotten.
    const qsizetype sent = tabs->redirects.size();
    controller->applyBlockingRules({});
    controller->applyURLKeywords({});
    controller->setAdultBlocklistActive(false);
    EXPECT_EQ(controller->enforceOnFrontmostBrowser(chrome), std::nullopt);
    EXPECT_EQ(controller->lastEnforcementFailureSignature(), std::nullopt);
    EXPECT_EQ(tabs->redirects.size(), sent);
}

TEST_F(WebsiteBlockingControllerTest, DestinationMustBeAnUnblockedWebPage)
{
    struct Case
    {
        const char* name;
        QStringList hosts;
        QStringList keywords;
        bool adultSites;
        const char* destination;
        const char* failure; // nullptr: the tab is sent
    };
    // Several rows block the unrelated blocked.example. Without some rule in force the controller
    // does nothing, and neither the redirect nor the invalid-URL message they expect would appear.
    const Case cases[] = {
        {"blocked by a parent domain",
         {QStringLiteral("blocked.example"), QStringLiteral("example.org")},
         {},
         false,
         "https://start.example.org/",
         "Website redirect destination is also blocked. Remove start.example.org from website blocks."},
        {"blocked by a keyword",
         {},
         {QStringLiteral("start")},
         false,
         "https://www.start.example.org/?q=1",
         "Website redirect destination is also blocked. Remove start.example.org from website blocks."},
        {"on the adult-site list",
         {},
         {},
         true,
         "https://adult.example/",
         "Website redirect destination is also blocked. Remove adult.example from website blocks."},
        {"the adult-site list is off",
         {QStringLiteral("blocked.example")},
         {},
         false,
         "https://adult.example/",
         nullptr},
        {"the product's own site is never blocked",
         {QStringLiteral("vesperan.app")},
         {},
         false,
         "https://vesperan.app/",
         nullptr},
        {"not a web page",
         {QStringLiteral("blocked.example")},
         {},
         false,
         "ftp://start.example.org/",
         "Website redirect URL is invalid."},
        {"a browser's own page",
         {QStringLiteral("blocked.example")},
         {},
         false,
         "https://newtab/",
         "Website redirect URL is invalid."},
        {"not a URL", {QStringLiteral("blocked.example")}, {}, false, "not a url", "Website redirect URL is invalid."},
        {"empty", {QStringLiteral("blocked.example")}, {}, false, "", "Website redirect URL is invalid."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The fake is shared by all rows, so its record is emptied to let each row count its own
        // redirects.
        tabs->redirects.clear();
        // The destination is fixed at construction, so each row needs its own controller. A new
        // one also remembers no failure, so its first message is not held back.
        WebsiteBlockingController other(tabs, *adultSites, QString::fromUtf8(row.destination));
        other.applyBlockingRules(row.hosts);
        // Has to follow the host rules: in the keyword row the host list is empty, and applying it
        // afterwards would wipe the keyword.
        other.applyURLKeywords(row.keywords);
        other.setAdultBlocklistActive(row.adultSites);
        if (!row.failure) {
            EXPECT_EQ(other.enforceOnFrontmostBrowser(chromium), std::nullopt);
            EXPECT_EQ(tabs->redirects.size(), 1);
            continue;
        }
        EXPECT_EQ(other.enforceOnFrontmostBrowser(chromium), QString::fromUtf8(row.failure));
        // A bad destination follows the same rule as a failed redirect: told once, then silent.
        // Neither call may reach the browser.
        EXPECT_EQ(other.enforceOnFrontmostBrowser(chromium), std::nullopt);
        EXPECT_TRUE(tabs->redirects.isEmpty());
    }
}

} // namespace
} // namespace vesper
