/*
 * Checks three list sorts: sessions, application totals and website totals. Each test passes in a
 * list that is out of order, lets the sort rearrange it in place, and reads the names back in
 * sequence. The inputs are built so that the main key ties for several entries, which leaves the
 * second key to decide.
 */
#include "tracking/SessionOrders.h"

#include "UsageSessionFixtures.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace vesper;
using fixtures::appSession;

// "long" (0 to 30) goes in ahead of "short" (0 to 10), so a sort by start alone that kept ties in
// place would leave it first. The earlier end must win.
TEST(SessionOrders, SessionOrderBreaksEqualStartsByEnd)
{
    QList<AppUsageSession> sessions{appSession(QStringLiteral("late"), QStringLiteral("l"), 50, 60),
                                    appSession(QStringLiteral("long"), QStringLiteral("a"), 0, 30),
                                    appSession(QStringLiteral("short"), QStringLiteral("b"), 0, 10)};
    sortSessions(sessions);
    QStringList names;
    for (const AppUsageSession& session : sessions)
        names.append(session.appName);
    EXPECT_EQ(names, (QStringList{QStringLiteral("short"), QStringLiteral("long"), QStringLiteral("late")}));

    QList<AppUsageSession> one{sessions.constFirst()};
    sortSessions(one);
    EXPECT_EQ(one, QList<AppUsageSession>{sessions.constFirst()});
}

TEST(SessionOrders, UsageTotalOrderIsLongestFirstThenByTitleIgnoringCase)
{
    const auto total = [](const char* title, double duration) {
        return AppUsageTotal{QString::fromUtf8(title), QString::fromUtf8(title), QString::fromUtf8(title), duration};
    };
    // In a comparison that heeds case, "Safari" would come before "notes", since capitals sort
    // first.
    QList<AppUsageTotal> totals{total("Safari", 60), total("zoom", 10),  total("notes", 60), total("Mail", 60),
                                total("apple", 10),  total("Apple", 10), total("Xcode", 120)};
    sortUsageTotals(totals);
    QStringList titles;
    for (const AppUsageTotal& entry : totals)
        titles.append(entry.appName);
    // Names equal but for case keep their previous order.
    EXPECT_EQ(titles, (QStringList{"Xcode", "Mail", "notes", "Safari", "apple", "Apple", "zoom"}));
}

TEST(SessionOrders, WebsiteTotalOrderIsLongestFirstThenByHostIgnoringCase)
{
    // One second more (31 against 30) outranks every host name.
    QList<WebsiteUsageTotal> totals{{QStringLiteral("zeta.org"), 30},
                                    {QStringLiteral("Beta.com"), 30},
                                    {QStringLiteral("alpha.net"), 30},
                                    {QStringLiteral("long.io"), 31}};
    sortWebsiteTotals(totals);
    QStringList hosts;
    for (const WebsiteUsageTotal& entry : totals)
        hosts.append(entry.id());
    EXPECT_EQ(hosts, (QStringList{"long.io", "alpha.net", "Beta.com", "zeta.org"}));
}
