/*
 * Covers the text rules beneath website blocking: cleaning up keywords and hosts, packing a
 * keyword into a host-shaped string and back, and finding a keyword as a whole word in an address.
 * The later tests feed stored rows through these steps into websiteRuleSet, which leaves out
 * expired rows, exempted targets and the product's own domain, and sorts the rest into hosts,
 * keywords and an adult-site flag. Its fingerprint writes that result as one line of text. The
 * functions depend only on their arguments, and the current time is passed in, so the tests need
 * no shared setup.
 */
#include "blocking/websites/WebsiteRules.h"

#include "BlockingTestSupport.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "platform/BuildInfo.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

// Read from the build's constant so that the own-domain rows follow whatever domain the build is
// set to.
const QString kOwnDomain = QString::fromLatin1(build::kWebDomain);

} // namespace

// A keyword is lower-cased, trimmed, and has each inner run of white space reduced to one blank.
// Text containing "://" is refused wherever it stands, and so is text with nothing left after
// trimming.
TEST(WebsiteRules, CollapseCaseAndWhiteSpace)
{
    struct Case
    {
        const char* name;
        QString text;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"capitals, outer blanks, inner run with a line break", QStringLiteral("  Free \t \n GAMES  "),
         QStringLiteral("free games")},
        {"empty", QString(), std::nullopt},
        {"only white space", QStringLiteral(" \n\t "), std::nullopt},
        {"a URL", QStringLiteral("https://example.com"), std::nullopt},
        {"a URL inside text", QStringLiteral("see HTTP://x"), std::nullopt},
        {"one word", QStringLiteral("Cat"), QStringLiteral("cat")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizedURLKeyword(c.text), c.expected) << c.name;
        // Passing nullopt lifts the length limit and nothing else, so these short texts must give
        // the same result both ways.
        EXPECT_EQ(normalizedURLKeyword(c.text, std::nullopt), c.expected) << c.name;
    }
}

TEST(WebsiteRules, OnlyTheURLKeywordHasALengthLimitOfHundredCharacters)
{
    const QString hundred(100, u'k');
    const QString hundredAndOne(101, u'k');
    EXPECT_EQ(normalizedURLKeyword(hundred), hundred);
    // A keyword that is too long is refused outright, not cut to 100 characters.
    EXPECT_EQ(normalizedURLKeyword(hundredAndOne), std::nullopt);
    EXPECT_EQ(normalizedURLKeyword(hundred, std::nullopt), hundred);
    EXPECT_EQ(normalizedURLKeyword(hundredAndOne, std::nullopt), hundredAndOne);

    // Characters as a reader sees them: "é" written as e and a combining accent is one.
    QString accented;
    // This builds 200 UTF-16 units but 100 visible characters, so a limit based on QString::size()
    // would wrongly refuse it.
    for (int i = 0; i < 100; ++i)
        accented += QStringLiteral("e\u0301");
    EXPECT_EQ(normalizedURLKeyword(accented), accented);
}

// The keyword's UTF-8 bytes are written as % and two capital hex digits unless they are ASCII
// letters or digits: "ü" is two bytes and becomes %C3%BC. Encoding keeps the case of letters; it
// is decoding that lower-cases.
TEST(WebsiteRules, EncodesEveryByteButAsciiLettersAndDigits)
{
    struct Case
    {
        QString keyword;
        QString host;
    };
    const Case cases[] = {
        {QStringLiteral("free games"), QStringLiteral("vesper-keyword--free%20games.vesper")},
        {QStringLiteral("c++"), QStringLiteral("vesper-keyword--c%2B%2B.vesper")},
        {QStringLiteral("++"), QStringLiteral("vesper-keyword--%2B%2B.vesper")},
        {QStringLiteral("über"), QStringLiteral("vesper-keyword--%C3%BCber.vesper")},
        {QStringLiteral("a.b-c"), QStringLiteral("vesper-keyword--a%2Eb%2Dc.vesper")},
        {QStringLiteral("Zz09"), QStringLiteral("vesper-keyword--Zz09.vesper")},
    };
    for (const Case& c : cases) {
        const QString host = encodeKeywordPseudoHost(c.keyword);
        EXPECT_EQ(host, c.host) << qPrintable(c.keyword);
        // Dots inside the keyword become %2E, so the one before the suffix is the only dot left.
        EXPECT_EQ(host.count(u'.'), 1) << "only the dot of .vesper: " << qPrintable(host);
        EXPECT_EQ(decodeKeywordPseudoHost(host, std::nullopt), c.keyword.toLower())
            << "round trip of " << qPrintable(c.keyword);
    }
}

TEST(WebsiteRules, Decoding)
{
    struct Case
    {
        const char* name;
        QString host;
        std::optional<QString> expected;
    };
    // Decoding is all or nothing: one bad escape leaves the whole text as it stands, so in
    // "%ZZcat%20x" even the valid %20 stays. The result then goes through the keyword clean-up,
    // which lower-cases it and may refuse it. Prefix and suffix must match in exact case.
    const Case cases[] = {
        {"plain", QStringLiteral("vesper-keyword--cat.vesper"), QStringLiteral("cat")},
        {"normalised after decoding", QStringLiteral("vesper-keyword--%20Cat%20%20Videos.vesper"),
         QStringLiteral("cat videos")},
        {"% without two hex digits stays undecoded", QStringLiteral("vesper-keyword--%ZZcat%20x.vesper"),
         QStringLiteral("%zzcat%20x")},
        {"a trailing lone %", QStringLiteral("vesper-keyword--cat%2.vesper"), QStringLiteral("cat%2")},
        {"bytes that are no UTF-8 stay undecoded", QStringLiteral("vesper-keyword--%FFcat.vesper"),
         QStringLiteral("%ffcat")},
        {"a URL is no keyword", QStringLiteral("vesper-keyword--http%3A%2F%2Fx.vesper"), std::nullopt},
        {"empty keyword", QStringLiteral("vesper-keyword--.vesper"), std::nullopt},
        {"prefix case matters", QStringLiteral("Vesper-keyword--cat.vesper"), std::nullopt},
        {"suffix case matters", QStringLiteral("vesper-keyword--cat.VESPER"), std::nullopt},
        {"an ordinary host", QStringLiteral("example.com"), std::nullopt},
        {"the adult-list pseudo-host", kAdultSitesPseudoHost, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeKeywordPseudoHost(c.host), c.expected) << c.name;

    // Each normaliser decides for itself: a keyword over 100 characters decodes only for the controller.
    const QString longHost = encodeKeywordPseudoHost(QString(101, u'k'));
    // Callers that use the default limit get no keyword here, while those passing nullopt get all
    // 101 letters.
    EXPECT_EQ(decodeKeywordPseudoHost(longHost), std::nullopt);
    EXPECT_EQ(decodeKeywordPseudoHost(longHost, std::nullopt), QString(101, u'k'));
}

TEST(WebsiteRules, TrimsLowerCasesAndDropsOneLeadingWww)
{
    struct Case
    {
        const char* name;
        QString text;
        std::optional<QString> expected;
    };
    // Outer blanks are trimmed first, then outer dots, each once. In ". a" the dot shields the
    // blank: the first step finds nothing to trim, the second removes the dot, and " a" remains.
    const Case cases[] = {
        {"www with capitals, dots and blanks", QStringLiteral(" \n..WWW.Example.COM.. "),
         QStringLiteral("example.com")},
        // Dots are trimmed before the "www." test, so "www." alone loses its dot and keeps its letters.
        {"www. alone", QStringLiteral("www."), QStringLiteral("www")},
        {"www.x drops www", QStringLiteral("www.x"), QStringLiteral("x")},
        {"only one www goes", QStringLiteral("www.www.a.com"), QStringLiteral("www.a.com")},
        {"empty", QString(), std::nullopt},
        {"only dots and blanks", QStringLiteral(" ... "), std::nullopt},
        {"blanks inside dots stay", QStringLiteral(". a"), QStringLiteral(" a")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalizedBlockingHost(c.text), c.expected) << c.name;
}

// An occurrence counts only if the characters on both sides are not letters, marks or numbers; the
// ends of the text are fine. The raw text and, if given, the decoded text are both searched, with
// a plus read as a blank. Nothing is lower-cased here, so text and keyword must already agree in
// case.
TEST(WebsiteRules, NeighboursMustNotBeLettersMarksOrNumbers)
{
    struct Case
    {
        const char* name;
        QString text;
        std::optional<QString> decoded;
        QString keyword;
        bool expected;
    };
    // "xa-a-a" shows why the search moves on by one character after a rejected hit. "a-a" at index
    // 1 fails because of the x before it, and the good one starts at index 3, inside the first.
    // Skipping the whole hit would resume at index 4 and miss it.
    const Case cases[] = {
        {"path segment with a hyphen", QStringLiteral("https://x.com/cat-videos"), std::nullopt, QStringLiteral("cat"),
         true},
        {"query value at the end", QStringLiteral("https://x.com/?q=cat"), std::nullopt, QStringLiteral("cat"), true},
        {"plural", QStringLiteral("https://x.com/cats"), std::nullopt, QStringLiteral("cat"), false},
        {"end of a longer word", QStringLiteral("https://x.com/concat"), std::nullopt, QStringLiteral("cat"), false},
        {"digit after", QStringLiteral("https://x.com/cat2"), std::nullopt, QStringLiteral("cat"), false},
        {"the whole text", QStringLiteral("cat"), std::nullopt, QStringLiteral("cat"), true},
        {"after a slash", QStringLiteral("/cat"), std::nullopt, QStringLiteral("cat"), true},
        {"accented letter before", QStringLiteral("/écat"), std::nullopt, QStringLiteral("cat"), false},
        {"combining mark after", QStringLiteral("/cat\u0301/"), std::nullopt, QStringLiteral("cat"), false},
        {"a later occurrence counts", QStringLiteral("/cats/cat/"), std::nullopt, QStringLiteral("cat"), true},
        {"overlapping occurrences are tried", QStringLiteral("xa-a-a"), std::nullopt, QStringLiteral("a-a"), true},
        {"plus read as a space", QStringLiteral("/search?q=cat+videos"), std::nullopt, QStringLiteral("cat videos"),
         true},
        {"percent-encoded space through the decoded text", QStringLiteral("/search?q=cat%20videos"),
         QStringLiteral("/search?q=cat videos"), QStringLiteral("cat videos"), true},
        {"plus in the decoded text", QStringLiteral("/search?q=cat%2Bvideos"), QStringLiteral("/search?q=cat+videos"),
         QStringLiteral("cat videos"), true},
        {"no decoded text, no match", QStringLiteral("/search?q=cat%20videos"), std::nullopt,
         QStringLiteral("cat videos"), false},
        {"canonically equivalent spelling", QStringLiteral("/cafe\u0301/"), std::nullopt, QStringLiteral("café"), true},
        {"case-sensitive", QStringLiteral("/CAT/"), std::nullopt, QStringLiteral("cat"), false},
        {"empty keyword", QStringLiteral("/cat/"), std::nullopt, QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsKeywordAsWord(c.text, c.decoded, c.keyword), c.expected) << c.name;
}

TEST(WebsiteRules, GathersTheRowsInForce)
{
    const Date now = june11(12);
    const Date later = now + 600;
    // A row whose end equals now has already expired. Rows repeated with different ends give one
    // entry, and the own domain is dropped even as a subdomain with capitals, blanks and outer
    // dots.
    const QList<BlockedWebsite> rows = {
        websiteRow(QStringLiteral("b.com"), later),
        websiteRow(QStringLiteral("a.com"), later),
        websiteRow(QStringLiteral("a.com"), later + 60),
        websiteRow(QStringLiteral("Mixed.Com"), later),
        websiteRow(QStringLiteral("expired.com"), now),
        websiteRow(encodeKeywordPseudoHost(QStringLiteral("free games")), later),
        websiteRow(encodeKeywordPseudoHost(QStringLiteral("cat")), later),
        websiteRow(encodeKeywordPseudoHost(QStringLiteral("cat")), later + 5),
        websiteRow(encodeKeywordPseudoHost(QStringLiteral("old")), now),
        websiteRow(QStringLiteral("vesper-keyword--%ZZ.vesper"), later),
        websiteRow(encodeKeywordPseudoHost(QStringLiteral("http://x")), later),
        websiteRow(kAdultSitesPseudoHost, later),
        websiteRow(QStringLiteral(" .Sub.") + kOwnDomain.toUpper() + QStringLiteral(". "), later),
        websiteRow(kOwnDomain, later),
    };
    const WebsiteRuleSet ruleSet = websiteRuleSet(rows, BreakExemptions{}, now);

    // Hosts as their rows store them, unique, in plain ascending order; an undecodable keyword travels as a host.
    EXPECT_EQ(ruleSet.hosts, (QStringList{QStringLiteral("Mixed.Com"), QStringLiteral("a.com"), QStringLiteral("b.com"),
                                          QStringLiteral("vesper-keyword--http%3A%2F%2Fx.vesper")}));
    // "%zz" comes from a row whose escape cannot be decoded but whose text is still a valid
    // keyword. It sorts first because % comes before the letters.
    EXPECT_EQ(ruleSet.keywords,
              (QStringList{QStringLiteral("%zz"), QStringLiteral("cat"), QStringLiteral("free games")}));
    EXPECT_TRUE(ruleSet.includesAdultSites);
    // Built from the sorted, unique lists, so neither the order of the rows nor duplicates change
    // it. End times are not part of it.
    EXPECT_EQ(ruleSet.fingerprint(),
              QStringLiteral("blocked-hosts:Mixed.Com|a.com|b.com|vesper-keyword--http%3A%2F%2Fx."
                             "vesper|blocked-keywords:%zz|cat|free games|allow:|adult:true"));
}

TEST(WebsiteRules, EmptyFingerprint)
{
    const Date now = june11(12);
    // The single row ends exactly now, so the set is empty, yet the fingerprint still carries its
    // labels.
    const WebsiteRuleSet empty = websiteRuleSet({websiteRow(QStringLiteral("gone.com"), now)}, BreakExemptions{}, now);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.fingerprint(), QStringLiteral("blocked-hosts:|blocked-keywords:|allow:|adult:false"));
}

TEST(WebsiteRules, BreakExemptionsLeaveTargetsOut)
{
    const Date now = june11(12);
    const QList<BlockedWebsite> rows = {
        websiteRow(QStringLiteral("News.com"), now + 60),
        websiteRow(QStringLiteral("kept.com"), now + 60),
        websiteRow(encodeKeywordPseudoHost(QStringLiteral("cat")), now + 60),
        websiteRow(encodeKeywordPseudoHost(QStringLiteral("dog")), now + 60),
        websiteRow(kAdultSitesPseudoHost, now + 60),
    };
    // The adult-site list has no field of its own here; it is exempted by putting its pseudo-host
    // among the hosts.
    const BreakExemptions exemptions{.bundleIdentifiers = {},
                                     .hosts = {QStringLiteral("news.com"), kAdultSitesPseudoHost},
                                     .keywords = {QStringLiteral("cat")}};
    // Exemptions are compared in cleaned-up form: "news.com" removes the row stored as "News.com",
    // and "cat" removes the row that holds the encoded keyword.
    const WebsiteRuleSet ruleSet = websiteRuleSet(rows, exemptions, now);
    EXPECT_EQ(ruleSet.hosts, QStringList{QStringLiteral("kept.com")});
    EXPECT_EQ(ruleSet.keywords, QStringList{QStringLiteral("dog")});
    EXPECT_FALSE(ruleSet.includesAdultSites);
    // With no rows there is nothing that could switch the adult-site list on.
    EXPECT_FALSE(websiteBlockingIncludesAdultSites({}, BreakExemptions{}, now));
}
