/*
 * Checks three steps that give usage a productivity label: turning a session into a target with a
 * key, looking up the label stored under such a key, and choosing a default for a target from
 * block rules and title words. The tests call free functions on values built in place, so they
 * share nothing but a start time and can run in any order. The two tables print a case's name when
 * its comparison fails.
 */
#include "trends/ProductivityTargets.h"

#include "TrendsTestSupport.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::trends;
using Kind = ProductivityTarget::Kind;

namespace {

const Date kStart = test::utcAt(2024, 6, 10, 9);

TEST(ProductivityTargets, SessionsAreKeyedByCategoryThenHostThenApplication)
{
    // The expected key shows which source won. The first session has a page at example.com, yet
    // its category gives both key and name. The browser's identifier is trimmed and lower-cased
    // while its name keeps the capitals. A file: address yields no host key, so the last session
    // falls back to its application.
    struct Case
    {
        const char* name;
        AppUsageSession session;
        SessionTarget expected;
    } cases[] = {
        {"adult-site category whatever its page",
         {QUuid::createUuid(), QStringLiteral("Private"), QStringLiteral("usage-category:nsfw"),
          QStringLiteral("https://example.com"), kStart, kStart + 60},
         {QStringLiteral("usage-category:nsfw"), QStringLiteral("Private"), Kind::website}},
        {"page host, lower-cased, without www",
         test::pageUse(QStringLiteral("https://www.YouTube.com/watch?v=1"), kStart, kStart + 60),
         {QStringLiteral("web:youtube.com"), QStringLiteral("youtube.com"), Kind::website}},
        {"browser without a page is the browser",
         test::appUse(QStringLiteral(" Org.Mozilla.Firefox "), kStart, kStart + 60, QStringLiteral("Firefox")),
         {QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), Kind::app}},
        {"page that is no website is the application",
         {QUuid::createUuid(), QStringLiteral("Files"), QStringLiteral("org.gnome.Nautilus"),
          QStringLiteral("file:///home"), kStart, kStart + 60},
         {QStringLiteral("org.gnome.nautilus"), QStringLiteral("Files"), Kind::app}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(productivityTarget(c.session), c.expected) << c.name;
}

TEST(ProductivityTargets, LabelsAreFoundUnderTheNormalisedKeyAndDefaultToNeutral)
{
    // The stored key is already trimmed and lower-cased; the lookup brings the key it is asked for
    // into that form, so the space, capitals and line break below still find web:x.com.
    const QHash<QString, ProductivityLabel> labels{{QStringLiteral("web:x.com"), ProductivityLabel::productive}};
    EXPECT_EQ(productivityLabel(labels, QStringLiteral(" WEB:X.com\n")), ProductivityLabel::productive);
    // A key without an entry reads as neutral rather than as no answer, unlike the default label
    // below, which can be empty.
    EXPECT_EQ(productivityLabel(labels, QStringLiteral("web:y.com")), ProductivityLabel::neutral);
}

TEST(ProductivityTargets, DefaultsFollowTheRulesFirstThenTheWordsOfTheTitle)
{
    // The group's entries carry capitals while the targets below are in lower case, so the two
    // meet only if case is ignored.
    AppGroup group{{.name = QStringLiteral("Social"),
                    .appTargets = {{QStringLiteral("Steam"), QStringLiteral("Com.Valve.Steam")}},
                    .websiteHosts = {QStringLiteral("Calendar.example.com")}}};
    const DefaultLabelSources sources = defaultLabelSources(
        {BlockedApp{.appName = QStringLiteral("Chat"), .bundleIdentifier = QStringLiteral("chat.app")}},
        {HardBlockTarget{.appName = QStringLiteral("Code"), .bundleIdentifier = QStringLiteral("hard.code")}},
        {BlockedWebsite{.host = QStringLiteral("news.example")}}, {group});
    // Some targets match more than one source, which fixes the order: hard.code has a title whose
    // word alone would make it productive, as in Code Game, but the rule is asked first.
    // com.valve.steam is distracting as an application and gets no default as a website, so a
    // group's applications and hosts are matched separately.
    struct Case
    {
        const char* name;
        ProductivityTarget target;
        // An empty value means that neither a rule nor a word applied, which is not the same as a
        // neutral label.
        std::optional<ProductivityLabel> expected;
    } cases[] = {
        {"website of a group, even titled calendar",
         {QStringLiteral("web:calendar.example.com"), Kind::website, QStringLiteral("calendar.example.com")},
         ProductivityLabel::distracting},
        {"blocked website",
         {QStringLiteral("web:news.example"), Kind::website, QStringLiteral("news.example")},
         ProductivityLabel::distracting},
        {"application of a group, any case",
         {QStringLiteral("com.valve.steam"), Kind::app, QStringLiteral("Steam")},
         ProductivityLabel::distracting},
        {"hard-block target named Code",
         {QStringLiteral("hard.code"), Kind::app, QStringLiteral("Code")},
         ProductivityLabel::distracting},
        {"blocked application",
         {QStringLiteral("chat.app"), Kind::app, QStringLiteral("Chat")},
         ProductivityLabel::distracting},
        {"both word lists: productive wins",
         {QStringLiteral("x.y"), Kind::app, QStringLiteral("Code Game")},
         ProductivityLabel::productive},
        {"a word inside another word",
         {QStringLiteral("x.h"), Kind::app, QStringLiteral(" HotMail Helper ")},
         ProductivityLabel::productive},
        {"distracting word",
         {QStringLiteral("web:anime.example"), Kind::website, QStringLiteral("anime.example")},
         ProductivityLabel::distracting},
        {"a group's app id is no website",
         {QStringLiteral("web:com.valve.steam"), Kind::website, QStringLiteral("com.valve.steam")},
         std::nullopt},
        {"nothing known", {QStringLiteral("org.gnome.terminal"), Kind::app, QStringLiteral("Terminal")}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(defaultProductivityLabel(c.target, sources), c.expected) << c.name;
}

} // namespace
