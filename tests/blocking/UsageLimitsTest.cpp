/*
 * Pins down how time in applications and on websites is added up and held against limits given in
 * minutes. Sessions are clipped to the usage day and summed into a UsagePair, a group picks its
 * own seconds out of that pair, and the limit checks and the forecast of the earliest reach work
 * on the result. The tests share two application ids and one session builder, and the expected
 * totals can be worked out by hand from the session times.
 */
#include "blocking/rules/UsageLimits.h"

#include "BlockingTestSupport.h"
#include "model/DayBoundary.h"
#include "tracking/WebsiteAddress.h"

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;

namespace {

const QString kBrowser = QStringLiteral("org.mozilla.firefox");
const QString kGame = QStringLiteral("com.example.game");

// The display name is the last dot-separated part of the id, so com.example.game becomes "game". A
// session built without a URL adds to application time but to no host.
AppUsageSession session(const QString& bundleIdentifier, Date start, Date end,
                        std::optional<QString> focusedURL = std::nullopt)
{
    return AppUsageSession{
        QUuid::createUuid(), bundleIdentifier.section(u'.', -1), bundleIdentifier, std::move(focusedURL), start, end};
}

} // namespace

// After trimming and lower-casing, a visited host matches when it equals the blocked host or ends
// in a dot followed by it. That dot is what keeps fakenews.com apart from news.com. A side that
// trims to nothing matches nothing.
TEST(UsageLimits, EqualHostOrSubdomain)
{
    struct Case
    {
        const char* name;
        QString host;
        QString blocked;
        bool matches;
    };
    const Case cases[] = {
        {"equal", QStringLiteral("news.com"), QStringLiteral("news.com"), true},
        {"case and surrounding dots, blanks, line breaks", QStringLiteral(" .NEWS.com.\n"), QStringLiteral("news.COM"),
         true},
        {"subdomain", QStringLiteral("a.b.news.com"), QStringLiteral("news.com"), true},
        {"same letters without a dot", QStringLiteral("fakenews.com"), QStringLiteral("news.com"), false},
        {"blocked subdomain does not cover its parent", QStringLiteral("news.com"), QStringLiteral("m.news.com"),
         false},
        {"empty visited host", QStringLiteral(" . "), QStringLiteral("news.com"), false},
        {"empty blocked host", QStringLiteral("news.com"), QStringLiteral(""), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostMatchesBlockedHost(c.host, c.blocked), c.matches) << c.name;
}

TEST(UsageLimits, ClipsToTheUsageDayAndKeysByApplicationAndHost)
{
    // The usage day starts at 4 in the morning, not at midnight. The assertion ends the test if
    // that start is wrong, because the figures below depend on it.
    const DateInterval today = usageDayInterval(june11(12), 4, kBerlin);
    ASSERT_EQ(today.start, june11(4));
    const QList<AppUsageSession> sessions = {
        session(kGame, june11(3, 50), june11(4, 10)), // only the 10 minutes after the boundary count
        session(kBrowser, june11(9), june11(9, 10), QStringLiteral("https://WWW.Games.com")),
        session(kBrowser, june11(10), june11(10, 5), QStringLiteral("about:blank")),
        session(kGame, june11(11), june11(11, 10)), // an open session closed at now
        session(kGame, berlin(2024, 6, 10, 20), june11(3)),
    };
    const UsagePair usage = accumulateUsage(sessions, today);
    // The game gets 600 s from 4:00 to 4:10 and 600 s from 11:00 to 11:10; its session that ended
    // at 3:00 adds nothing. The browser gets 600 + 300 = 900 s, whatever page it showed.
    EXPECT_EQ(usage.appUsage, (QHash<QString, double>{{kGame, 1200.0}, {kBrowser, 900.0}}));
    EXPECT_EQ(usage.websiteUsage, (QHash<QString, double>{{QStringLiteral("games.com"), 600.0}}));
}

TEST(UsageLimits, ApplicationsPlusHostsAndSubdomains)
{
    AppGroup games =
        group(1, QStringLiteral("Games"), {kGame, kBrowser},
              {QStringLiteral("games.com"), QStringLiteral("m.games.com")}, {QStringLiteral("games")}, true);
    // The 5000-second entries are decoys that would swamp the sum if counted: an application id
    // that differs in case, a host that merely ends in the same letters, and a host outside the
    // group's list.
    const UsagePair usage{
        .appUsage = {{kGame, 100.0}, {kBrowser, 600.0}, {kGame.toUpper(), 5000.0}},
        .websiteUsage = {{QStringLiteral("games.com"), 300.0},
                         {QStringLiteral("x.m.games.com"), 60.0}, // matches both hosts, counts once
                         {QStringLiteral("freegames.com"), 5000.0},
                         {QStringLiteral("porn.example"), 5000.0}},
    };
    // A browser session on a group host counts under the browser and under the host.
    EXPECT_DOUBLE_EQ(usageSeconds(games, usage), 100.0 + 600.0 + 300.0 + 60.0);
    // Hosts are compared without regard to case, unlike application ids: 300 s on games.com plus
    // 60 s on its subdomain.
    EXPECT_DOUBLE_EQ(usageSeconds(QStringList{QStringLiteral("GAMES.com")}, usage.websiteUsage), 360.0);
}

TEST(UsageLimits, OneApplicationsFiguresCountAsTheHashedFiguresDo)
{
    // The game is listed twice on purpose: a group counts an application's seconds once per
    // listing, and both ways of counting have to agree on that.
    const AppGroup twice = group(1, QStringLiteral("Games"), {kGame, kBrowser, kGame}, {QStringLiteral("games.com")});
    const AppGroup other = group(2, QStringLiteral("Other"), {kGame.toUpper(), QStringLiteral("com.example")});
    const AppGroup hostsOnly = group(3, QStringLiteral("Hosts"), {}, {QStringLiteral("GAMES.com")});
    // A second a second, as the open session's next second adds up: not quite 1.
    const double second = (Date(1718100000.3) + 1) - Date(1718100000.3);
    const struct
    {
        const char* name;
        UsagePair usage;
    } cases[] = {
        {"a named application, twice", usagePair({{kGame, second}})},
        {"another application", usagePair({{QStringLiteral("org.example.mail"), 0.1}})},
        {"a browser on a group host", usagePair({{kBrowser, second}}, {{QStringLiteral("m.games.com"), second}})},
        {"a browser elsewhere", usagePair({{kBrowser, 0.7}}, {{QStringLiteral("example.org"), 0.7}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<OneApplicationUsage> one = oneApplicationUsage(c.usage);
        ASSERT_TRUE(one.has_value());
        // EXPECT_EQ on doubles allows no rounding tolerance, so both overloads must arrive at
        // exactly the same value, not just a close one.
        for (const AppGroup& g : {twice, other, hostsOnly})
            EXPECT_EQ(usageSeconds(g, *one), usageSeconds(g, c.usage)) << g.name.toStdString();
    }
    EXPECT_EQ(usageSeconds(twice, *oneApplicationUsage(usagePair({{kGame, 0.1}}))), 0.1 + 0.1);
    // The short form exists for exactly one application; with none or with two the caller gets
    // nothing and has to use the full pair.
    EXPECT_FALSE(oneApplicationUsage(UsagePair{}).has_value());
    EXPECT_FALSE(oneApplicationUsage(usagePair({{kGame, 1.0}, {kBrowser, 1.0}})).has_value());
}

TEST(UsageLimits, ReachedAtExactlyTheLimit)
{
    const AppGroup games = group(1, QStringLiteral("Games"), {kGame});
    const auto usage = [](double seconds) { return usagePair({{kGame, seconds}}); };
    // The limit is in minutes and the usage in seconds, so 30 means 1800 s. Reaching it exactly is
    // enough, one second less is not.
    EXPECT_FALSE(isUsageLimitReached(30, games, usage(1799)));
    EXPECT_TRUE(isUsageLimitReached(30, games, usage(1800)));
    EXPECT_FALSE(isUsageLimitReached(30, games, UsagePair{}));
    EXPECT_DOUBLE_EQ(usageLimitProgress(30, games, usage(900)), 0.5);
    // 2700 s of 1800 s would be 1.5; progress is capped at 1.
    EXPECT_DOUBLE_EQ(usageLimitProgress(30, games, usage(2700)), 1.0);
    EXPECT_DOUBLE_EQ(usageLimitProgress(30, games, UsagePair{}), 0.0);
}

TEST(UsageLimits, NoLimitIsUsedUpBeforeTheEarliestReachAndTheFastestUseReachesItThen)
{
    // A group counts an application once for every target naming it, and its websites once more.
    const AppGroup games = group(1, QStringLiteral("Games"), {kGame, kGame, kBrowser}, {QStringLiteral("games.com")});
    const AppGroup browsing = group(2, QStringLiteral("Browsing"), {kBrowser});
    const AppGroup empty = group(3, QStringLiteral("Empty"));
    // The most often listed application counts twice and the websites add one more, giving 3
    // counted seconds per real second. A group with no targets cannot grow at all.
    EXPECT_DOUBLE_EQ(fastestUsageGrowth(games), 3.0);
    EXPECT_DOUBLE_EQ(fastestUsageGrowth(browsing), 1.0);
    EXPECT_DOUBLE_EQ(fastestUsageGrowth(empty), 0.0);

    const Date now = june11(12);
    const DateInterval today = usageDayInterval(now, 4, kBerlin);
    const QList<AppUsageSession> before = {session(kGame, june11(9), june11(9, 10)),
                                           session(kBrowser, june11(10), june11(10, 5))};
    // This gives 600 s for the game and 300 s for the browser. The games group counts 2 x 600 +
    // 300 = 1500 s, the browsing group 300 s.
    const UsagePair usage = accumulateUsage(before, today);
    const QList<AppGroup> groups = {games, browsing, empty};
    const QList<RecurringBlock> rules = {
        recurring(10, 1, RecurringBlock::Condition::usageLimit(30)), // 1200 + 300 of 1800 s: 300 s left, 3 a second
        recurring(11, 2, RecurringBlock::Condition::usageLimit(5)),  // used up
        recurring(12, 3, RecurringBlock::Condition::usageLimit(1)),  // nothing counts toward it
        recurring(13, 2, RecurringBlock::Condition::always()),
    };
    // Without the first rule no reach lies ahead: one limit is already used up, one belongs to a
    // group that cannot grow, and the last rule has no limit.
    EXPECT_FALSE(earliestUsageLimitReach(rules.mid(1), groups, usage, now));
    const std::optional<Date> reach = earliestUsageLimitReach(rules, groups, usage, now);
    ASSERT_TRUE(reach);
    EXPECT_NEAR(*reach - now, 100.0, 0.01);
    // The reach must fall slightly before the full 100 s, so that the limit is still open when
    // that moment comes.
    EXPECT_LT(*reach, now + 100.0);

    // Whatever is used from now on, the limit holds until then; the browsing limit at its one second a second is
    // used up exactly at its reach.
    for (const AppUsageSession& next : {session(kGame, now, *reach), session(kBrowser, now, *reach),
                                        session(kBrowser, now, *reach, QStringLiteral("https://games.com/x"))}) {
        QList<AppUsageSession> sessions = before;
        sessions.append(next);
        // In about 100 s the game adds 200, the plain browser 100 and the browser on games.com
        // 200, so the group stays at or below roughly 1700 of 1800 s.
        EXPECT_FALSE(isUsageLimitReached(30, games, accumulateUsage(sessions, today)))
            << next.bundleIdentifier.toStdString();
    }
    const RecurringBlock browsingLimit = recurring(14, 2, RecurringBlock::Condition::usageLimit(10));
    // 300 of 600 s are used and the group grows by one second per second, so the reach lies about
    // 300 s ahead.
    const std::optional<Date> browsingReach = earliestUsageLimitReach({browsingLimit}, groups, usage, now);
    ASSERT_TRUE(browsingReach);
    QList<AppUsageSession> sessions = before;
    // The extra 2 ms make up for the reach being set slightly early.
    sessions.append(session(kBrowser, now, *browsingReach + 0.002));
    EXPECT_TRUE(isUsageLimitReached(10, browsing, accumulateUsage(sessions, today)));
}
