/*
 * Runs tables of cases against the two steps that decide whether a page is blocked, and against
 * the texts shown when a browser's tab cannot be read or redirected. websiteVerdict takes the
 * rules, an address and a function that answers for the adult-site list, and returns the matching
 * rules in order. blockingWebsiteRow takes blocked rows, such matches and the present time, and
 * returns the row that decides, if there is one. The steps are tested apart: the row cases build
 * their matches by hand, so an error in reading addresses shows only in the verdict cases.
 */
#include "blocking/websites/WebsiteVerdict.h"

#include "blocking/rules/WebsiteRowKeys.h"
#include "blocking/websites/BrowserTabTexts.h"
#include "platform/BuildInfo.h"

#include <gtest/gtest.h>

using namespace vesper;
using platform::BrowserTabFailure;

namespace {

using Kind = WebsiteRuleMatch::Kind;

// Taken from the build's own constant, so the cases about the product's site hold for whatever
// domain is built in.
const QString kOwnDomain = QString::fromLatin1(build::kWebDomain);

// The text has to be spelled as in kRules, not tidied: the page deep.sub.other.example is expected
// to give back " Sub.Other.example. " with its blanks, capitals and last dot.
WebsiteRuleMatch host(const char* rule)
{
    return {Kind::host, QString::fromUtf8(rule)};
}

WebsiteRuleMatch keyword(const char* rule)
{
    return {Kind::keyword, QString::fromUtf8(rule)};
}

const WebsiteRuleMatch kAdultSites{Kind::adultSites, QString()};

/// Stands in for the adult-site list: adult.example and xxx.example with their subdomains.
bool isListedAdultHost(const QString& candidate)
{
    for (const QString& listed : {QStringLiteral("adult.example"), QStringLiteral("xxx.example")}) {
        if (candidate == listed || candidate.endsWith(u'.' + listed))
            return true;
    }
    return false;
}

// The rules overlap on purpose of the cases below: adult.example is a host rule and on the list as
// well, "cat" is also the start of "cat videos", and one host has capitals, blanks and a closing
// dot.
const WebsiteRuleSet kRules{.hosts = {QStringLiteral("blocked.example"), QStringLiteral(" Sub.Other.example. "),
                                      QStringLiteral("adult.example")},
                            .keywords = {QStringLiteral("cat"), QStringLiteral("cat videos"), QStringLiteral("casino")},
                            .includesAdultSites = true};

} // namespace

TEST(WebsiteVerdict, HostsKeywordsAndTheAdultSiteListInThatOrder)
{
    struct Case
    {
        const char* name;
        QString url;
        // Compared element by element, so a case fails on a wrong order as well as on a missing or
        // extra match.
        QList<WebsiteRuleMatch> expected;
    };
    // Matches of one kind come in the order of the rules: "?q=cat+videos" is read as "cat videos"
    // and gives "cat", then "cat videos". In "/cat-videos" the dash ends the word "cat" but does
    // not stand for the blank in "cat videos", so only "cat" matches. The cases for the product's
    // site and for addresses that are not web pages mostly hold a keyword too, to show that such
    // addresses are passed over before keywords count.
    const Case cases[] = {
        {"blocked host", QStringLiteral("https://blocked.example/"), {host("blocked.example")}},
        {"subdomain", QStringLiteral("http://news.blocked.example:8080/a"), {host("blocked.example")}},
        {"www", QStringLiteral("https://www.blocked.example/"), {host("blocked.example")}},
        {"upper case", QStringLiteral("HTTPS://News.BLOCKED.Example/"), {host("blocked.example")}},
        {"same letters without a dot", QStringLiteral("https://notblocked.example/"), {}},
        {"a rule's case, blanks and dots do not matter",
         QStringLiteral("https://deep.sub.other.example/"),
         {host(" Sub.Other.example. ")}},
        {"a subdomain rule does not cover its parent", QStringLiteral("https://other.example/"), {}},
        {"keyword after a slash and before a dash",
         QStringLiteral("https://videos.example/cat-videos"),
         {keyword("cat")}},
        {"keyword that is the whole query value", QStringLiteral("https://search.example/?q=cat"), {keyword("cat")}},
        {"keyword inside a longer word", QStringLiteral("https://videos.example/cats"), {}},
        {"keyword at the end of a word", QStringLiteral("https://videos.example/concat"), {}},
        {"keyword followed by a digit", QStringLiteral("https://videos.example/cat2"), {}},
        {"keyword after an accented letter", QStringLiteral("https://videos.example/\u00e9cat"), {}},
        {"\"+\" read as a space",
         QStringLiteral("https://search.example/?q=cat+videos"),
         {keyword("cat"), keyword("cat videos")}},
        {"percent-encoded space",
         QStringLiteral("https://search.example/?q=cat%20videos"),
         {keyword("cat"), keyword("cat videos")}},
        {"percent-encoded letters", QStringLiteral("https://search.example/?q=%63asino"), {keyword("casino")}},
        {"percent-encoded bytes that are no UTF-8",
         QStringLiteral("https://search.example/?q=%FF+casino"),
         {keyword("casino")}},
        {"adult-site list alone", QStringLiteral("https://www.cdn.xxx.example/"), {kAdultSites}},
        {"all three, in order",
         QStringLiteral("https://adult.example/casino"),
         {host("adult.example"), keyword("casino"), kAdultSites}},
        {"no rule", QStringLiteral("https://example.org/reading"), {}},
        {"the product's own site", QStringLiteral("https://%1/casino").arg(kOwnDomain), {}},
        {"a subdomain of the product's site", QStringLiteral("https://www.shop.%1/cat").arg(kOwnDomain), {}},
        {"not http", QStringLiteral("ftp://blocked.example/casino"), {}},
        {"a browser's own page", QStringLiteral("chrome://settings/?q=casino"), {}},
        {"a browser's placeholder host", QStringLiteral("https://newtab/?q=casino"), {}},
        {"no host", QStringLiteral("https:///casino"), {}},
        {"does not parse", QStringLiteral("https://exa mple.com/casino"), {}},
        {"empty", QString(), {}},
    };
    for (const Case& row : cases) {
        // Puts the case's name into a failure's output, since the failing line is the same for
        // every row.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(websiteVerdict(kRules, row.url, isListedAdultHost), row.expected);
    }
}

TEST(WebsiteVerdict, TheAdultSiteListCountsOnlyWhenTheRulesIncludeIt)
{
    // No host rule or keyword in kRules fits this address, so a match can come only from the
    // adult-site list.
    const QString url = QStringLiteral("https://xxx.example/");
    WebsiteRuleSet rules = kRules;
    EXPECT_EQ(websiteVerdict(rules, url, isListedAdultHost), QList<WebsiteRuleMatch>{kAdultSites});
    // Without a list to ask, nothing is on it.
    EXPECT_TRUE(websiteVerdict(rules, url, {}).isEmpty());
    // The address and the list function stay as they were, so the empty result below is due to
    // this flag alone.
    rules.includesAdultSites = false;
    EXPECT_TRUE(websiteVerdict(rules, url, isListedAdultHost).isEmpty());
    // An empty rule set blocks nothing. The host is not on the adult-site list either, so this
    // check does not depend on the flag's default.
    EXPECT_TRUE(
        websiteVerdict(WebsiteRuleSet{}, QStringLiteral("https://blocked.example/"), isListedAdultHost).isEmpty());
}

TEST(WebsiteVerdict, HardBeatsSoftThenTheLaterEndThenTheEarlierRow)
{
    // A fixed time, so that the ends below are plain offsets: now + 600 is 10600.
    const Date now(10000);
    const BlockedWebsite softHostLate{QStringLiteral("blocked.example"), now + 7200, BlockStrength::soft, false};
    // Spelled with capitals and two blanks, yet a case below expects it to answer to keyword("cat
    // videos"): case and repeated blanks must not count between a row and its match.
    const BlockedWebsite hardKeyword{encodeKeywordPseudoHost(QStringLiteral("Cat  Videos")), now + 600,
                                     BlockStrength::hard, true};
    const BlockedWebsite hardHostLate{QStringLiteral("blocked.example"), now + 3600, BlockStrength::hard, true};
    // Ends at 13600, just like hardHostLate, and is as strong, so only the order of the rows can
    // decide between the two.
    const BlockedWebsite hardKeywordLate{encodeKeywordPseudoHost(QStringLiteral("casino")), now + 3600,
                                         BlockStrength::hard, true};
    const BlockedWebsite adultRow{kAdultSitesPseudoHost, now + 60, BlockStrength::soft, false};
    // Hard and with the latest end of all, so it would win wherever rows were taken without
    // looking at the matches.
    const BlockedWebsite otherHost{QStringLiteral("other.example"), now + 9000, BlockStrength::hard, true};
    // Ends at exactly the time asked about, which tests the bound itself: a row counts only while
    // its end is still ahead.
    const BlockedWebsite ended{QStringLiteral("blocked.example"), now, BlockStrength::hard, true};
    const BlockedWebsite endedLongAgo{QStringLiteral("blocked.example"), now - 60, BlockStrength::hard, true};

    struct Case
    {
        const char* name;
        QList<BlockedWebsite> rows;
        QList<WebsiteRuleMatch> matches;
        std::optional<BlockedWebsite> expected;
    };
    // Strength is weighed before the end: softHostLate runs to 17200 and hardKeyword only to
    // 10600, yet the hard one is chosen. The two cases of equal strength and end swap the rows but
    // keep the matches in the same order, so they show that the order of the rows decides and not
    // that of the matches.
    const Case cases[] = {
        {"no match, no row", {softHostLate, hardKeyword}, {}, std::nullopt},
        {"hard beats soft that ends later",
         {softHostLate, hardKeyword},
         {host("blocked.example"), keyword("cat videos")},
         hardKeyword},
        {"between hard rows the later end wins",
         {hardKeyword, hardHostLate},
         {host("blocked.example"), keyword("cat videos")},
         hardHostLate},
        {"equal strength and end: the earlier row",
         {hardKeywordLate, hardHostLate},
         {host("blocked.example"), keyword("casino")},
         hardKeywordLate},
        {"equal strength and end, the other order",
         {hardHostLate, hardKeywordLate},
         {host("blocked.example"), keyword("casino")},
         hardHostLate},
        {"only the rows whose rule matched", {otherHost, softHostLate}, {host("blocked.example")}, softHostLate},
        {"the adult-site list's row", {otherHost, adultRow}, {kAdultSites}, adultRow},
        {"a keyword row by its decoded keyword", {hardKeywordLate, hardKeyword}, {keyword("cat videos")}, hardKeyword},
        {"a row that ends now is over", {ended}, {host("blocked.example")}, std::nullopt},
        {"rows past their end are skipped",
         {endedLongAgo, ended, softHostLate},
         {host("blocked.example")},
         softHostLate},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(blockingWebsiteRow(row.rows, row.matches, now), row.expected);
    }
}

TEST(WebsiteVerdict, ReadAndRedirectFailuresNameTheBrowser)
{
    using Reason = BrowserTabFailure::Reason;
    struct Case
    {
        const char* name;
        BrowserTabFailure failure;
        const char* read;
        const char* redirect;
    };
    // The details "late" and "refused" must not turn up in the texts, because a time-out and a
    // missing extension have wording of their own. Only a plain failure shows its details, and
    // details that are blank once trimmed read like none.
    const Case cases[] = {
        {"time-out, details not shown",
         {Reason::timedOut, QStringLiteral("late")},
         "Reading the active tab in Opera timed out.",
         "Website redirect timed out while controlling Opera."},
        {"extension missing, details not shown",
         {Reason::extensionMissing, QStringLiteral("refused")},
         "Install and turn on the Vesperan browser extension in Opera to enable website tracking and blocking.",
         "Install and turn on the Vesperan browser extension in Opera to enable website blocking."},
        {"details trimmed",
         {Reason::failed, QStringLiteral("  No tab with id: 4.\n")},
         "Reading the active tab in Opera failed: No tab with id: 4.",
         "Website redirect failed in Opera: No tab with id: 4."},
        {"blank details",
         {Reason::failed, QStringLiteral(" \t\n ")},
         "Reading the active tab in Opera failed.",
         "Website redirect failed in Opera."},
        {"no details",
         {Reason::failed, std::nullopt},
         "Reading the active tab in Opera failed.",
         "Website redirect failed in Opera."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The same failure goes through both functions, as the two texts differ in more than their
        // first words: only the reading text speaks of tracking.
        EXPECT_EQ(browserReadFailureText(row.failure, QStringLiteral("Opera")), QString::fromUtf8(row.read));
        EXPECT_EQ(redirectFailureText(row.failure, QStringLiteral("Opera")), QString::fromUtf8(row.redirect));
    }

    // Failures are equal when reason and details are: no details differ from some.
    EXPECT_EQ((BrowserTabFailure{Reason::failed, std::nullopt}), (BrowserTabFailure{Reason::failed, std::nullopt}));
    // The outer parentheses are needed: without them the macro would take the comma inside the
    // braces as the end of its argument.
    EXPECT_NE((BrowserTabFailure{Reason::failed, QStringLiteral("x")}),
              (BrowserTabFailure{Reason::failed, std::nullopt}));
}
