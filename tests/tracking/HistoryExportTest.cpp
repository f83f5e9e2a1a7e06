/*
 * Turns usage sessions into CSV text with one row per timeline block, along with the number of
 * days and blocks. Sessions pass through filtering, joining, splitting at the start of the usage
 * day and folding into blocks; each block is then written with its main target and, if there is
 * one, a second target. The first tests cover the helpers for fields, minutes and timestamps, the
 * later ones the whole path. Start hour, calendar, label and the test for adult hosts are handed
 * in by the caller.
 */
#include "tracking/HistoryExport.h"

#include "UsageSessionFixtures.h"
#include "support/ScopedSystemTimeZone.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

using namespace vesper;
using fixtures::appSession;
using fixtures::browserSession;
using test::ScopedSystemTimeZone;

namespace {

// Nine columns. A row without a second target still has to fill the last three with empty fields,
// which is why such rows end in three commas.
const QString kHeader = QStringLiteral(
    "day,block_start,block_end,primary_name,primary_identifier,primary_minutes,secondary_name,secondary_identifier,"
    "secondary_minutes\n");

// The text carries its own offset or Z, so the instant does not depend on the zone of the machine.
Date at(const char* isoText)
{
    return Date::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODate));
}

AppUsageSession editor(Date start, Date end)
{
    return AppUsageSession{
        QUuid::createUuid(), QStringLiteral("Editor"), QStringLiteral("org.example.editor"), std::nullopt, start, end};
}

// Matches the bare host exactly, so the export has to take the host out of the URL before it asks.
HostPredicate adultList()
{
    return [](const QString& host) { return host == QStringLiteral("adult.example"); };
}

} // namespace

TEST(HistoryExport, CsvFieldEscaping)
{
    // The apostrophe keeps a spreadsheet from reading the field as a formula. White space before
    // the sign does not hide it, and a leading tab or carriage return counts as a sign itself,
    // while spaces alone do not. The apostrophe goes in first and the quotes around the result:
    // =A1,B1 becomes '=A1,B1 and is then quoted for its comma.
    const struct
    {
        const char* name;
        QString field;
        QString expected;
    } cases[] = {
        {"plain", QStringLiteral("Editor"), QStringLiteral("Editor")},
        {"empty", QString(), QString()},
        {"formula", QStringLiteral("=SUM(A1)"), QStringLiteral("'=SUM(A1)")},
        {"plus", QStringLiteral("+1"), QStringLiteral("'+1")},
        {"at sign", QStringLiteral("@cmd"), QStringLiteral("'@cmd")},
        {"space then minus", QStringLiteral(" -1"), QStringLiteral("' -1")},
        {"line break then equals", QStringLiteral("\n=1"), QStringLiteral("\"'\n=1\"")},
        {"minus inside", QStringLiteral("a-1"), QStringLiteral("a-1")},
        {"comma", QStringLiteral("a,b"), QStringLiteral("\"a,b\"")},
        {"double quote", QStringLiteral("say \"hi\""), QStringLiteral("\"say \"\"hi\"\"\"")},
        {"line feed", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
        {"spaces only", QStringLiteral("   "), QStringLiteral("   ")},
        {"tab alone", QStringLiteral("\t"), QStringLiteral("'\t")},
        {"tab first", QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {"carriage return alone", QStringLiteral("\r"), QStringLiteral("\"'\r\"")},
        {"formula with comma", QStringLiteral("=A1,B1"), QStringLiteral("\"'=A1,B1\"")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(csvEscapedField(testCase.field), testCase.expected);
    }
}

TEST(HistoryExport, MinutesRoundUpAndAreAtLeastOne)
{
    // Differs from ceiledMinutes in that zero, negative and non-finite durations give 1, so a
    // written row does not claim zero minutes. 61 s is 1.02 minutes and gives 2; 1e30 s is finite
    // but too large for 64 bits, so it saturates.
    const struct
    {
        const char* name;
        double seconds;
        std::int64_t minutes;
    } cases[] = {
        {"59 s", 59, 1},
        {"61 s", 61, 2},
        {"exactly 120 s", 120, 2},
        {"a fraction of a second", 0.001, 1},
        {"zero", 0, 1},
        {"negative", -300, 1},
        {"not a number", std::nan(""), 1},
        {"infinite", std::numeric_limits<double>::infinity(), 1},
        {"beyond 64 bits", 1e30, std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(exportMinutes(testCase.seconds), testCase.minutes);
    }
}

TEST(HistoryExport, TimestampsAreLocalTimeWithTheirOffset)
{
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    // The fraction is cut off, not rounded: 59.9 s must stay at second 59 and not move into the
    // next minute. The winter case also shows the date following the local time, as 23:30 UTC is
    // already 00:30 of the next day. UTC is written as Z, not as +00:00.
    const struct
    {
        const char* name;
        Date instant;
        Calendar calendar;
        QString expected;
    } cases[] = {
        {"summer time", at("2024-07-01T12:00:00Z"), berlin, QStringLiteral("2024-07-01T14:00:00+02:00")},
        {"winter time", at("2024-01-15T23:30:00Z"), berlin, QStringLiteral("2024-01-16T00:30:00+01:00")},
        {"fraction dropped", at("2024-07-01T12:00:00Z") + 59.9, berlin, QStringLiteral("2024-07-01T14:00:59+02:00")},
        {"UTC", at("2024-07-01T12:00:00Z"), Calendar(QTimeZone::utc()), QStringLiteral("2024-07-01T12:00:00Z")},
        {"negative half hour", at("2024-01-15T12:00:00Z"), Calendar(QTimeZone("America/St_Johns")),
         QStringLiteral("2024-01-15T08:30:00-03:30")},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(isoLocalTimestamp(testCase.instant, testCase.calendar), testCase.expected);
    }
}

TEST(HistoryExport, NoSessionsExportTheHeaderAlone)
{
    const HistoryExport result =
        timelineHistoryCSV({}, 4, Calendar(QTimeZone::utc()), QStringLiteral("Private"), adultList());
    // Compares the text and both counts at once; the header is there even without rows.
    EXPECT_EQ(result, (HistoryExport{kHeader, 0, 0}));
}

TEST(HistoryExport, IgnoredApplicationsAreLeftOut)
{
    // Lasts a full hour, so its absence from the result cannot come from being too short.
    const QList<AppUsageSession> sessions{
        appSession(QStringLiteral("loginwindow"), QStringLiteral("com.apple.loginwindow"), 1'700'000'000,
                   1'700'003'600),
    };
    const HistoryExport result =
        timelineHistoryCSV(sessions, 4, Calendar(QTimeZone::utc()), QStringLiteral("Private"), adultList());
    EXPECT_EQ(result, (HistoryExport{kHeader, 0, 0}));
}

TEST(HistoryExport, SessionOverMidnightGivesRowsOnBothDays)
{
    ScopedSystemTimeZone zone("UTC");
    // Two pieces 0.5 s apart are one session before the split.
    const QList<AppUsageSession> sessions{
        editor(at("2024-03-09T23:30:00Z"), at("2024-03-09T23:45:00Z")),
        editor(at("2024-03-09T23:45:00.500Z"), at("2024-03-10T00:30:00Z")),
    };
    // Start hour 0 puts the day boundary at midnight. The joined session from 23:30 to 00:30 is
    // cut there into two blocks of 30 minutes, each listed under its own day.
    const HistoryExport result =
        timelineHistoryCSV(sessions, 0, Calendar(QTimeZone::utc()), QStringLiteral("Private"), adultList());
    EXPECT_EQ(result.text, kHeader + QStringLiteral("2024-03-09,2024-03-09T23:30:00Z,2024-03-10T00:00:00Z,Editor,"
                                                    "org.example.editor,30,,,\n"
                                                    "2024-03-10,2024-03-10T00:00:00Z,2024-03-10T00:30:00Z,Editor,"
                                                    "org.example.editor,30,,,\n"));
    EXPECT_EQ(result.dayCount, 2);
    EXPECT_EQ(result.blockCount, 2);
}

TEST(HistoryExport, DaysFollowTheStartHourAndTimesTheCalendarZone)
{
    ScopedSystemTimeZone zone("Europe/Berlin");
    const Calendar berlin(QTimeZone("Europe/Berlin"));
    // Before 04:00 the usage day is still the previous calendar day; the later day is listed second even though
    // its session comes first.
    const QList<AppUsageSession> sessions{
        editor(at("2024-07-01T04:00:00+02:00"), at("2024-07-01T04:30:00+02:00")),
        editor(at("2024-07-01T03:20:00+02:00"), at("2024-07-01T03:40:00+02:00")),
    };
    // With start hour 4, 03:20 belongs to June 30 while its timestamps still show July 1. A
    // session that starts at exactly 04:00 already belongs to the new day.
    const HistoryExport result = timelineHistoryCSV(sessions, 4, berlin, QStringLiteral("Private"), adultList());
    EXPECT_EQ(result.text,
              kHeader + QStringLiteral("2024-06-30,2024-07-01T03:20:00+02:00,2024-07-01T03:40:00+02:00,Editor,"
                                       "org.example.editor,20,,,\n"
                                       "2024-07-01,2024-07-01T04:00:00+02:00,2024-07-01T04:30:00+02:00,Editor,"
                                       "org.example.editor,30,,,\n"));
    EXPECT_EQ(result.dayCount, 2);
    EXPECT_EQ(result.blockCount, 2);
}

TEST(HistoryExport, AdultSitesAreNamedByCategoryWhateverTheLabel)
{
    ScopedSystemTimeZone zone("UTC");
    const double start = at("2024-03-09T10:00:00Z").secondsSince1970();
    // Site, editor, site: the editor's four minutes are absorbed into one block titled by the site's twelve.
    const QList<AppUsageSession> adultFirst{
        browserSession(QStringLiteral("https://adult.example/x"), start, start + 360),
        appSession(QStringLiteral("Editor"), QStringLiteral("org.example.editor"), start + 360, start + 600),
        browserSession(QStringLiteral("https://adult.example/y"), start + 600, start + 960),
    };
    // The two pages have different paths but count as one target: 360 + 360 s make 12 minutes, the
    // editor's 240 s make 4, and the block spans all 16. Neither the host nor the label "Private"
    // may appear in the row.
    const HistoryExport result =
        timelineHistoryCSV(adultFirst, 4, Calendar(QTimeZone::utc()), QStringLiteral("Private"), adultList());
    EXPECT_EQ(result.text,
              kHeader + QStringLiteral("2024-03-09,2024-03-09T10:00:00Z,2024-03-09T10:16:00Z,NSFW Websites,"
                                       "usage-category:nsfw,12,Editor,org.example.editor,4\n"));

    // As the secondary target too.
    const QList<AppUsageSession> editorFirst{
        appSession(QStringLiteral("Editor"), QStringLiteral("org.example.editor"), start, start + 360),
        browserSession(QStringLiteral("https://adult.example/x"), start + 360, start + 600),
        appSession(QStringLiteral("Editor"), QStringLiteral("org.example.editor"), start + 600, start + 960),
    };
    const HistoryExport secondary =
        timelineHistoryCSV(editorFirst, 4, Calendar(QTimeZone::utc()), QStringLiteral("Private"), adultList());
    EXPECT_EQ(secondary.text, kHeader + QStringLiteral("2024-03-09,2024-03-09T10:00:00Z,2024-03-09T10:16:00Z,Editor,"
                                                       "org.example.editor,12,NSFW Websites,usage-category:nsfw,4\n"));
}

TEST(HistoryExport, RowsRoundMinutesUpAndEscapeNames)
{
    ScopedSystemTimeZone zone("UTC");
    const double start = at("2024-03-09T10:00:00Z").secondsSince1970();
    // Two short sessions fold into one block of 660 s: 599 s of the first name, 61 s of the second.
    const QList<AppUsageSession> sessions{
        appSession(QStringLiteral("Acme, Inc."), QStringLiteral("com.acme"), start, start + 599),
        appSession(QStringLiteral("=calc"), QStringLiteral("org.calc"), start + 599, start + 660),
    };
    const HistoryExport result =
        timelineHistoryCSV(sessions, 4, Calendar(QTimeZone::utc()), QStringLiteral("Private"), adultList());
    // Each target is rounded up by itself: 599 s gives 10 and 61 s gives 2. The sum of 12 may
    // therefore exceed the block's 11 minutes. Names are escaped one by one, the first for its
    // comma and the second for its equals sign.
    EXPECT_EQ(result.text, kHeader + QStringLiteral("2024-03-09,2024-03-09T10:00:00Z,2024-03-09T10:11:00Z,"
                                                    "\"Acme, Inc.\",com.acme,10,'=calc,org.calc,2\n"));
    EXPECT_EQ(result.blockCount, 1);
}

TEST(HistoryExport, SessionsWithoutFiniteTimesAreLeftOut)
{
    // One session has an infinite end, the other a NaN start. Comparisons with NaN are false, so a
    // check of the order of start and end could not be relied on to drop it.
    const QList<AppUsageSession> sessions{
        editor(Date(1'700'000'000), Date(std::numeric_limits<double>::infinity())),
        editor(Date(std::nan("")), Date(1'700'000'000)),
    };
    const HistoryExport result =
        timelineHistoryCSV(sessions, 4, Calendar(QTimeZone::utc()), QStringLiteral("Private"), adultList());
    EXPECT_EQ(result, (HistoryExport{kHeader, 0, 0}));
}
