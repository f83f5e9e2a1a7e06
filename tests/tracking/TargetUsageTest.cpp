/*
 * Checks how use is added up per target within a period, where a target is the combination of
 * name, identifier and page. One mixed history serves both tests: the first compares the in-memory
 * sum with hand-worked rows, the second stores the same sessions in a database and expects its
 * query to give the same rows. Results are turned into text lines, so that order, durations and
 * first starts are compared together.
 */
#include "tracking/TargetUsage.h"

#include "platform/testing/ManualClock.h"
#include "tracking/UsageDatabase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

// Without a url the page stays unset, which makes the session a different target from one with a
// page.
AppUsageSession session(const char* app, const char* bundle, double start, double end, const char* url = nullptr)
{
    std::optional<QString> focused;
    if (url)
        focused = QString::fromUtf8(url);
    return {QUuid::createUuid(), QString::fromUtf8(app), QString::fromUtf8(bundle), focused, Date(start), Date(end)};
}

/// "name|bundle|url|seconds|first start" lines, so that whole results compare in one assertion.
QStringList describe(const QList<TargetUsageTotal>& totals)
{
    QStringList lines;
    for (const TargetUsageTotal& total : totals)
        lines.append(QStringList{total.appName, total.bundleIdentifier, total.focusedURL.value_or(QStringLiteral("-")),
                                 QString::number(total.duration), QString::number(total.firstStart.secondsSince1970())}
                         .join(u'|'));
    return lines;
}

// The period is [1000, 2000].
const DateInterval kPeriod{Date(1000), Date(2000)};

// The sessions are not in start order, so the order of the results has to come from the adding up.
// Each call creates new ids, which do not appear in the described lines.
QList<AppUsageSession> mixedHistory()
{
    return {
        session("Editor", "org.editor", 1500, 1600),
        session("Browser", "org.browser", 1100, 1200, "https://news.example"),
        session("Editor", "org.editor", 900, 1100),                            // 100 s inside
        session("Browser", "org.browser", 1300, 1350, "https://news.example"), // same target: added up
        session("Browser", "org.browser", 1400, 1450),                         // no page: a target of its own
        session("Browser", "org.browser", 1950, 2500, "https://mail.example"), // 50 s inside
        session("Editor Beta", "org.editor", 1700, 1710),                      // another name: its own row
        session("Old", "org.old", 100, 1000),                                  // ends at the start
        session("Late", "org.late", 2000, 2100),                               // starts at the end
        session("Spanning", "org.span", -50'000, 90'000),                      // the whole period
    };
}

} // namespace

// Editor gets 100 s from 1500 to 1600 and another 100 s from the part of 900 to 1100 that lies
// inside the period. Its first start stays 900: durations are clipped, first starts are not. "Old"
// and "Late" only touch the edges and get no row.
TEST(TargetUsage, AddsUpClippedUsePerNameIdentifierAndPageInOrderOfFirstUse)
{
    EXPECT_EQ(describe(totalTargetUsage(mixedHistory(), kPeriod)),
              (QStringList{
                  QStringLiteral("Spanning|org.span|-|1000|-50000"),
                  QStringLiteral("Editor|org.editor|-|200|900"),
                  QStringLiteral("Browser|org.browser|https://news.example|150|1100"),
                  QStringLiteral("Browser|org.browser|-|50|1400"),
                  QStringLiteral("Editor Beta|org.editor|-|10|1700"),
                  QStringLiteral("Browser|org.browser|https://mail.example|50|1950"),
              }));
    EXPECT_TRUE(totalTargetUsage({}, kPeriod).isEmpty());
}

TEST(TargetUsage, TheStoreAddsUpInOneQueryWhatTheSessionsAddUpTo)
{
    // The directory and the clock are declared before the database, so they are destroyed after it
    // and the file is not removed while the database still exists.
    QTemporaryDir directory;
    platform::doubles::ManualClock clock{Date(1'700'000'000)};
    UsageDatabase database(directory.filePath(QStringLiteral("usage.sqlite")), clock);
    EXPECT_TRUE(database.fetchTargetUsageTotals(kPeriod).isEmpty());
    for (const AppUsageSession& each : mixedHistory())
        database.insertSession(each);

    const QList<TargetUsageTotal> stored = database.fetchTargetUsageTotals(kPeriod);
    // The first comparison uses the sessions as the store hands them back, the second the original
    // history; a session lost on the way in would show only in the second.
    EXPECT_EQ(describe(stored), describe(totalTargetUsage(database.fetchSessions(kPeriod), kPeriod)));
    EXPECT_EQ(describe(stored), describe(totalTargetUsage(mixedHistory(), kPeriod)));
}
