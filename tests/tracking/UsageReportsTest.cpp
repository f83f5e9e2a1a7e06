/*
 * Checks how makeUsageStatsReport turns sessions into ranked rows per application and per website,
 * and how standardReportPeriods lays out the preset periods. The sessions come from shared
 * fixtures with times in plain seconds after 1970, measured against kPeriod, so an expected
 * duration can be worked out by hand. Helpers reduce a report to ordered name and duration pairs,
 * which lets one comparison cover names, sums and ranking. The mixed sample serves two tests, so a
 * change to it shifts the numbers expected in both.
 */
#include "tracking/UsageReports.h"

#include "UsageSessionFixtures.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesper;
using fixtures::appSession;
using fixtures::browserSession;

namespace {

// Spans 10'000 seconds; sessions below start before it, end after it or touch its end, which
// exercises the clipping.
const DateInterval kPeriod{Date(10'000), Date(20'000)};

// Compares the whole host exactly, with no subdomain or case handling of its own. The adult row
// therefore depends on the report passing the bare host, without scheme or path.
HostPredicate adultList()
{
    return [](const QString& host) { return host == QStringLiteral("adult.example"); };
}

// Keeps the report's row order, so comparing the result also checks the ranking. Durations are
// compared exactly, which works because the sample times are whole seconds.
QList<std::pair<QString, double>> appRows(const UsageStatsReport& report)
{
    QList<std::pair<QString, double>> rows;
    for (const AppUsageTotal& total : report.appTotals)
        rows.append({total.appName, total.duration});
    return rows;
}

QList<std::pair<QString, double>> websiteRows(const UsageStatsReport& report)
{
    QList<std::pair<QString, double>> rows;
    for (const WebsiteUsageTotal& total : report.websiteTotals)
        rows.append({total.host, total.duration});
    return rows;
}

/// A mixed period: an editor, a browser on an ordinary and on an adult site, the login window, and sessions that
/// reach over either end of the period or lie outside it.
QList<AppUsageSession> mixedSessions()
{
    // Inside kPeriod the browser has 600 + 400 + 100 = 1100 s. The 900 s of the login window lie
    // wholly inside the period, so their absence from a report shows exclusion by application and
    // not by time; Mail, from 30'000 on, is dropped by time.
    return {
        appSession(QStringLiteral("Editor"), QStringLiteral("org.example.editor"), 9'000, 11'000),
        browserSession(QStringLiteral("https://www.News.example/today?x=1"), 11'000, 11'600),
        browserSession(QStringLiteral("https://adult.example/a"), 11'600, 12'000),
        browserSession(QStringLiteral("https://sub.adult.example"), 12'000, 12'100),
        appSession(QStringLiteral("loginwindow"), QStringLiteral("com.apple.loginwindow"), 12'100, 13'000),
        appSession(QStringLiteral("Terminal"), QStringLiteral("org.example.terminal"), 13'000, 13'250),
        appSession(QStringLiteral("Editor"), QStringLiteral("org.example.editor"), 19'800, 25'000),
        appSession(QStringLiteral("Mail"), QStringLiteral("org.example.mail"), 30'000, 31'000),
    };
}

} // namespace

TEST(UsageReports, CountsApplicationsAndWebsitesInsideThePeriod)
{
    const UsageStatsReport report =
        makeUsageStatsReport(mixedSessions(), kPeriod, QStringLiteral("custom"), 10, adultList());

    EXPECT_EQ(report.key, QStringLiteral("custom"));
    EXPECT_EQ(report.start, kPeriod.start);
    EXPECT_EQ(report.end, kPeriod.end);
    // The editor counts 1000 s after the period's start and 200 s before its end; the login window not at all;
    // adult time stays with the browser that showed it.
    const QList<std::pair<QString, double>> expectedApps{
        {QStringLiteral("Editor"), 1200}, {QStringLiteral("Firefox"), 1100}, {QStringLiteral("Terminal"), 250}};
    EXPECT_EQ(appRows(report), expectedApps);
    // The id equals the bundle identifier, not the shown name.
    EXPECT_EQ(report.appTotals[1].id, QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(report.appTotals[1].bundleIdentifier, QStringLiteral("org.mozilla.firefox"));
    // "sub.adult.example" is not on this list and keeps its own row.
    const QList<std::pair<QString, double>> expectedWebsites{{QStringLiteral("news.example"), 600},
                                                             {QStringLiteral("NSFW Websites"), 400},
                                                             {QStringLiteral("sub.adult.example"), 100}};
    // Rows run from longest to shortest, and the merged adult row is ranked by its 400 s like an
    // ordinary host.
    EXPECT_EQ(websiteRows(report), expectedWebsites);
    // Website time is part of the total, not added to it.
    EXPECT_DOUBLE_EQ(report.totalDuration, 2550);
}

TEST(UsageReports, RowLimitCutsTheListsButNotTheTotal)
{
    const struct
    {
        const char* name;
        // Needs 64 bits for the last case: cut down to a signed 32-bit integer, 1'000'000'000'000
        // would turn negative and give no rows instead of three.
        qint64 limit;
        qsizetype appRows;
        qsizetype websiteRows;
    } cases[] = {
        {"zero", 0, 0, 0},
        {"negative", -3, 0, 0},
        {"one", 1, 1, 1},
        {"larger than the lists", 1'000'000'000'000, 3, 3},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const UsageStatsReport report =
            makeUsageStatsReport(mixedSessions(), kPeriod, QStringLiteral("today"), testCase.limit, adultList());
        EXPECT_EQ(report.appTotals.size(), testCase.appRows);
        EXPECT_EQ(report.websiteTotals.size(), testCase.websiteRows);
        // The total is 1200 + 1100 + 250 over the uncut application rows, so it holds even when a
        // limit of zero leaves no row to show.
        EXPECT_DOUBLE_EQ(report.totalDuration, 2550);
    }
}

TEST(UsageReports, OneBundleIdentifierIsOneRowUnderTheFirstNameMet)
{
    // The second session has another name but the same identifier, so its 300 s join the first 100
    // s. The name met first stays, although the other one lasted longer.
    const QList<AppUsageSession> sessions{
        appSession(QStringLiteral("Code"), QStringLiteral("com.example.code"), 10'000, 10'100),
        appSession(QStringLiteral("Visual Studio Code"), QStringLiteral("com.example.code"), 10'100, 10'400),
    };
    const UsageStatsReport report = makeUsageStatsReport(sessions, kPeriod, QStringLiteral("k"), 5, adultList());
    const QList<std::pair<QString, double>> expected{{QStringLiteral("Code"), 400}};
    EXPECT_EQ(appRows(report), expected);
}

TEST(UsageReports, EqualDurationsListByNameIgnoringCase)
{
    // Input order, identifiers and plain character order would each put Safari among the first two
    // applications. Ignoring case gives Mail, notes, Safari, so the limit of 2 cuts Safari.
    const QList<AppUsageSession> sessions{
        appSession(QStringLiteral("Safari"), QStringLiteral("b.safari"), 10'000, 10'100),
        appSession(QStringLiteral("notes"), QStringLiteral("c.notes"), 10'100, 10'200),
        appSession(QStringLiteral("Mail"), QStringLiteral("a.mail"), 10'200, 10'300),
        browserSession(QStringLiteral("https://zeta.example"), 10'300, 10'330),
        browserSession(QStringLiteral("https://Alpha.example"), 10'330, 10'360),
    };
    // A null predicate is accepted and leaves the hosts under their own names.
    const UsageStatsReport report = makeUsageStatsReport(sessions, kPeriod, QStringLiteral("k"), 2, nullptr);
    const QList<std::pair<QString, double>> expectedApps{{QStringLiteral("Mail"), 100}, {QStringLiteral("notes"), 100}};
    EXPECT_EQ(appRows(report), expectedApps);
    const QList<std::pair<QString, double>> expectedWebsites{{QStringLiteral("alpha.example"), 30},
                                                             {QStringLiteral("zeta.example"), 30}};
    EXPECT_EQ(websiteRows(report), expectedWebsites);
}

TEST(UsageReports, NoSessionsInThePeriodGiveAnEmptyReport)
{
    // The one session starts at the very second the period ends. It overlaps by zero seconds and
    // must not leave a row of zero length behind.
    const UsageStatsReport report =
        makeUsageStatsReport({appSession(QStringLiteral("Mail"), QStringLiteral("a.mail"), 20'000, 20'500)}, kPeriod,
                             QStringLiteral("k"), 5, adultList());
    EXPECT_TRUE(report.appTotals.isEmpty());
    EXPECT_TRUE(report.websiteTotals.isEmpty());
    EXPECT_EQ(report.totalDuration, 0);
}

TEST(UsageReports, StandardPeriodsEndNowAndTodayStartsAtTheUsageDay)
{
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    // The texts carry their UTC offset, so they parse to a fixed instant whatever the zone of the
    // machine.
    const auto at = [&](const char* text) {
        return Date::fromDateTime(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate));
    };
    const struct
    {
        const char* name;
        const char* now;
        const char* todayStart;
    } cases[] = {
        {"after the start hour", "2024-07-01T15:00:00+02:00", "2024-07-01T04:00:00+02:00"},
        {"before the start hour", "2024-07-01T03:00:00+02:00", "2024-06-30T04:00:00+02:00"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Date now = at(testCase.now);
        // The two longer periods are rolling spans counted back from now, 7 × 86400 = 604800 s and
        // 30 × 86400 = 2592000 s. They do not snap to the start of a usage day as today does.
        const QList<ReportPeriod> expected{
            {QStringLiteral("today"), {at(testCase.todayStart), now}},
            {QStringLiteral("past_7_days"), {now - 604800, now}},
            {QStringLiteral("past_30_days"), {now - 2592000, now}},
        };
        // With the day starting at hour 4, 03:00 on 1 July still belongs to the day that began 23
        // hours earlier, on 30 June at 04:00.
        EXPECT_EQ(standardReportPeriods(now, 4, berlin), expected);
    }
}
