/*
 * Checks the tools through which the model reads usage, groups and blocks, by comparing their JSON
 * text with known data. Each test builds a fixture, makes a tracker from it and passes arguments
 * as the raw text a model would send, malformed text included. The fixture is declared before the
 * tracker and so outlives it. Two rules run through the usage tests: a host on the adult-site list
 * appears only as its category, and a store or list that cannot be read yields a failure, not an
 * empty result. The remaining tests cover rounding, usage-day limits and which keys are null or
 * left out.
 */
#include "agent/tools/ReadingTools.h"

#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "support/AdultSiteListFile.h"
#include "tracker/TrackerFixture.h"
#include "tracking/UsageDatabase.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace vesper;
using namespace vesper::agent::tools;
using vesper::test::TrackerFixture;

namespace {

// Text that is not a JSON object becomes an empty object, so lookups on it give undefined values
// and do not throw.
QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

/// A tracker over a store holding sessions of the morning of 2024-06-11 (the fixture's clock is at noon UTC), with
/// an adult-site list that knows adult.example.
struct UsageFixture : TrackerFixture
{
    // The list file has to exist before the blocklist is constructed from its path. The database
    // object is local, so it is gone again before a test asks for a tracker over the same store.
    UsageFixture()
    {
        const QString listPath = directory.filePath(QStringLiteral("adult-domains.bin"));
        test::writeAdultSiteList(listPath, {QStringLiteral("adult.example")});
        adultSites = std::make_unique<AdultSiteBlocklist>(listPath);
        UsageDatabase database(databasePath, *clock);
        const Date nine = utc(2024, 6, 11, 9);
        // 269 seconds is 4.48 minutes and rounds to 4, one second short of the 270 that round to
        // 5. Together with Mail below, this marks the exact edge of the five-minute limit.
        database.insertSession({QUuid::createUuid(), QStringLiteral("Editor"), QStringLiteral("org.editor"),
                                std::nullopt, nine, nine + 269});
        database.insertSession({QUuid::createUuid(), QStringLiteral("Mail"), QStringLiteral("org.mail"), std::nullopt,
                                nine + 1000, nine + 1270});
        // Both Firefox sessions count towards one app, 600 + 900 = 1500 seconds or 25 minutes, but
        // towards two different websites.
        database.insertSession({QUuid::createUuid(), QStringLiteral("Firefox"), QStringLiteral("firefox"),
                                QStringLiteral("https://adult.example"), nine + 2000, nine + 2600});
        database.insertSession({QUuid::createUuid(), QStringLiteral("Firefox"), QStringLiteral("firefox"),
                                QStringLiteral("https://news.example"), nine + 3000, nine + 3900});
    }
};

} // namespace

TEST(ReadingTools, RefusesWindowsAndBoundsAsTheModelMustBeToldWhy)
{
    UsageFixture fixture;
    const auto tracker = fixture.makeTracker();
    // Empty text and text that is not JSON are treated like arguments without a window, so the
    // model gets the list of valid values instead of a parser message. In the last case both times
    // are the same instant written differently, which shows that end must be strictly later than
    // start.
    const struct
    {
        const char* arguments;
        const char* error;
    } cases[] = {
        {"", "window is required and must be one of: today, past_week, past_month, custom."},
        {"not json", "window is required and must be one of: today, past_week, past_month, custom."},
        {R"({"window":"week"})", "window is required and must be one of: today, past_week, past_month, custom."},
        {R"({"window":"custom","start":"2024-06-11"})", "Custom window requires both start and end."},
        {R"({"window":"custom","start":"yesterday","end":"2024-06-11"})",
         "start and end must be ISO-8601 timestamps (for example, 2026-04-14T00:00:00Z)."},
        {R"({"window":"custom","start":"2024-06-11T09:00:00Z","end":"2024-06-11T09:00:00.000Z"})",
         "end must be after start."},
    };
    // The complete result is compared, so the wording and the envelope of a failure are both
    // fixed.
    for (const auto& testCase : cases)
        EXPECT_EQ(getUsageStats(QString::fromUtf8(testCase.arguments), *tracker),
                  failureResult(QString::fromUtf8(testCase.error)))
            << testCase.arguments;
}

TEST(ReadingTools, RoundsFiltersAndGathersAdultSitesUnderOneHost)
{
    UsageFixture fixture;
    const auto tracker = fixture.makeTracker();
    // The padded, capitalised value must be accepted as today: a window name is trimmed and
    // compared without regard to case.
    const QJsonObject result = parsed(getUsageStats(QStringLiteral(R"({"window":"  Today "})"), *tracker));
    // Asserts rather than expects, and prints the whole reply, because each later check would fail
    // without saying why if the tool had reported an error.
    ASSERT_TRUE(result.value(QStringLiteral("success")).toBool()) << QJsonDocument(result).toJson().constData();
    const QJsonObject window = result.value(QStringLiteral("window")).toObject();
    EXPECT_EQ(window.value(QStringLiteral("start")).toString(), QStringLiteral("2024-06-11T04:00:00Z"));
    // The end is the fixture's present moment, not the end of the usage day.
    EXPECT_EQ(window.value(QStringLiteral("end")).toString(), QStringLiteral("2024-06-11T12:00:00Z"));
    // The usage day starts at 04:00; 269 + 270 + 600 + 900 s.
    EXPECT_EQ(window.value(QStringLiteral("total_minutes")).toInt(), 34);
    EXPECT_TRUE(window.value(QStringLiteral("total_minutes_note"))
                    .toString()
                    .contains(QStringLiteral("top 20 and hide rows under 5 minutes")));
    // Editor (4.48 minutes) is hidden; Mail (4.5 minutes) shows as 5.
    const QJsonArray apps = window.value(QStringLiteral("apps")).toArray();
    ASSERT_EQ(apps.size(), 2);
    // Rows come in descending order of time, and each is compared whole, so an extra member would
    // fail.
    EXPECT_EQ(apps[0].toObject(),
              (QJsonObject{{"app_name", "Firefox"}, {"bundle_identifier", "firefox"}, {"minutes", 25}}));
    EXPECT_EQ(apps[1].toObject(),
              (QJsonObject{{"app_name", "Mail"}, {"bundle_identifier", "org.mail"}, {"minutes", 5}}));
    // Comparing the serialised array fixes the order of the rows as well as their members. The
    // listed host's 600 seconds appear as 10 minutes under the category name, and only that row
    // carries the aggregation flag.
    const QString websites = QString::fromUtf8(
        QJsonDocument(window.value(QStringLiteral("websites")).toArray()).toJson(QJsonDocument::Compact));
    EXPECT_EQ(
        websites,
        QStringLiteral(
            R"([{"host":"news.example","minutes":15},{"host":"NSFW Websites","is_aggregated_category":true,"minutes":10}])"));
    EXPECT_FALSE(getUsageStats(QStringLiteral(R"({"window":"past_month"})"), *tracker)
                     .contains(QStringLiteral("adult.example")));

    // Limits outside 1 to 30 are pulled to the nearest end instead of being refused: 0 becomes 1
    // and 99 becomes 30. The trailing space in the expected text matters, since "top 1" alone
    // would also match "top 10".
    const struct
    {
        const char* arguments;
        const char* top;
    } limits[] = {{R"({"window":"past_week","limit":0})", "top 1 "},
                  {R"({"window":"past_week","limit":99})", "top 30 "}};
    for (const auto& testCase : limits) {
        const QJsonObject limited = parsed(getUsageStats(QString::fromUtf8(testCase.arguments), *tracker));
        const QJsonObject limitedWindow = limited.value(QStringLiteral("window")).toObject();
        EXPECT_TRUE(
            limitedWindow.value(QStringLiteral("total_minutes_note")).toString().contains(QLatin1String(testCase.top)));
        // The comparison with QLatin1String is by content, not by pointer, so it picks the bound
        // that belongs to the current case.
        EXPECT_LE(limitedWindow.value(QStringLiteral("apps")).toArray().size(),
                  testCase.top == QLatin1String("top 1 ") ? 1 : 30);
    }
}

TEST(ReadingTools, ACustomWindowOverTheWholeHistoryUsesLocalDaysAndFractions)
{
    UsageFixture fixture;
    const auto tracker = fixture.makeTracker();
    // A date without a time means local midnight, which the fixture's zone puts at 00:00 UTC. The
    // end has a fraction of a second, which must be accepted on input and is dropped from the
    // echoed timestamp.
    const QJsonObject whole = parsed(getUsageStats(
        QStringLiteral(R"({"window":"custom","start":"2000-01-01","end":"2024-06-11T12:00:00.250Z"})"), *tracker));
    const QJsonObject window = whole.value(QStringLiteral("window")).toObject();
    EXPECT_EQ(window.value(QStringLiteral("start")).toString(), QStringLiteral("2000-01-01T00:00:00Z"));
    EXPECT_EQ(window.value(QStringLiteral("end")).toString(), QStringLiteral("2024-06-11T12:00:00Z"));
    // The same 2039 seconds as for today, so the wide window neither loses nor repeats a session.
    EXPECT_EQ(window.value(QStringLiteral("total_minutes")).toInt(), 34);
}

TEST(ReadingTools, ABrokenStoreIsReportedNotShownAsNoUsage)
{
    UsageFixture fixture;
    const auto tracker = fixture.makeTracker();
    // Dropped only after the tracker exists, so that opening the store succeeds and the reading
    // itself is what fails.
    tracker->database()->execute("DROP TABLE usage_sessions");
    // Covers a named window, a custom one and the timeline, so that none of these paths can turn a
    // database error into an empty day. The null string stands for a call without arguments.
    for (const QString& result :
         {getUsageStats(QStringLiteral(R"({"window":"today"})"), *tracker),
          getUsageStats(QStringLiteral(R"({"window":"custom","start":"2024-06-10","end":"2024-06-11"})"), *tracker),
          getUsageTimeline(QString(), *tracker)}) {
        const QJsonObject object = parsed(result);
        // Compared with a JSON false and not read through toBool, which would also give false if
        // the key were missing.
        EXPECT_EQ(object.value(QStringLiteral("success")), QJsonValue(false)) << result.toStdString();
        EXPECT_TRUE(
            object.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("Could not read usage: ")))
            << result.toStdString();
    }
}

TEST(ReadingTools, WithoutTheAdultSiteListNoUsageIsShown)
{
    UsageFixture fixture;
    // Replaced before makeTracker, so that the tracker is built while no list is available. Hosts
    // can then not be told apart, and the tools must refuse entirely, since showing the rest could
    // reveal a listed host by name.
    fixture.adultSites = std::make_unique<AdultSiteBlocklist>(std::nullopt);
    const auto tracker = fixture.makeTracker();
    for (const QString& result : {getUsageStats(QStringLiteral(R"({"window":"past_week"})"), *tracker),
                                  getUsageTimeline(QString(), *tracker)}) {
        EXPECT_EQ(parsed(result).value(QStringLiteral("success")), QJsonValue(false)) << result.toStdString();
        EXPECT_FALSE(result.contains(QStringLiteral("adult.example")));
    }
}

TEST(ReadingTools, ShowsTheDayOfTheDateWithAdultSitesOnlyAsTheirCategory)
{
    UsageFixture fixture;
    const auto tracker = fixture.makeTracker();
    // Missing arguments, an empty object and even a JSON array fall back to the current day. The
    // last case names the same day explicitly, with blanks around the timestamp that have to be
    // trimmed.
    for (const char* arguments : {"", "{}", "[1]", R"({"date":" 2024-06-11T10:00:00Z "})"}) {
        const QString text = getUsageTimeline(QString::fromUtf8(arguments), *tracker);
        const QJsonObject result = parsed(text);
        EXPECT_EQ(result.value(QStringLiteral("date")).toString(), QStringLiteral("2024-06-11")) << arguments;
        EXPECT_EQ(result.value(QStringLiteral("summary_type")).toString(), QStringLiteral("stored_condensed_timeline"));
        EXPECT_FALSE(result.value(QStringLiteral("blocks")).toArray().isEmpty()) << arguments;
        // Searches the raw text rather than chosen members, so the host is caught wherever it
        // might slip in.
        EXPECT_FALSE(text.contains(QStringLiteral("adult.example"))) << arguments;
        for (const QJsonValue& block : result.value(QStringLiteral("blocks")).toArray()) {
            for (const char* key : {"primary", "secondary"}) {
                // A block without a secondary target holds null there; toObject turns that into an
                // empty object, whose identifier does not match, so the block is passed over.
                const QJsonObject target = block.toObject().value(QLatin1String(key)).toObject();
                if (target.value(QStringLiteral("identifier")) == QStringLiteral("usage-category:nsfw")) {
                    EXPECT_EQ(target.value(QStringLiteral("title")), QStringLiteral("NSFW Websites"));
                }
            }
        }
    }
    // The loop above checks titles only where the category occurs and would pass if it never did.
    // This makes sure that it does occur.
    EXPECT_TRUE(getUsageTimeline(QStringLiteral(R"({"date":"2024-06-11T10:00:00Z"})"), *tracker)
                    .contains(QStringLiteral("usage-category:nsfw")));
    // Local midnight lies in the usage day before, which starts at 04:00.
    const QJsonObject midnight = parsed(getUsageTimeline(QStringLiteral(R"({"date":"2024-06-11"})"), *tracker));
    // 00:00 on the 11th comes before 04:00 and therefore belongs to the 10th, for which the store
    // holds no sessions. A caller who wants the 11th has to give a time from 04:00 on.
    EXPECT_EQ(midnight.value(QStringLiteral("date")).toString(), QStringLiteral("2024-06-10"));
    EXPECT_EQ(midnight.value(QStringLiteral("blocks")).toArray().size(), 0);
    // Only a missing date falls back to today; one that is present but unreadable is refused, so
    // the model does not mistake another day for the one it asked about.
    EXPECT_EQ(getUsageTimeline(QStringLiteral(R"({"date":"June 9"})"), *tracker),
              failureResult(QStringLiteral("date must be YYYY-MM-DD or an ISO-8601 timestamp.")));
}

TEST(ReadingTools, TargetsCountStartedMinutes)
{
    // The durations sit just past a full minute and well below one: 61 seconds must give 2 and 20
    // seconds must give 1. Rounding to the nearest minute, as the usage totals do, would give 1
    // and 0.
    CachedTimelineBlock block{.id = QUuid::createUuid(),
                              .start = TrackerFixture::utc(2024, 6, 11, 9, 5),
                              .end = TrackerFixture::utc(2024, 6, 11, 9, 7),
                              .primaryTitle = QStringLiteral("Editor"),
                              .primaryIdentifier = QStringLiteral("org.editor"),
                              .primaryDuration = 61,
                              .secondaryTitle = QStringLiteral("x"),
                              .secondaryIdentifier = QStringLiteral("usage-category:nsfw"),
                              .secondaryDuration = 20};
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    const QJsonObject object = timelineBlockJSON(block, *tracker);
    EXPECT_EQ(object.value(QStringLiteral("start_timestamp")).toString(), QStringLiteral("2024-06-11T09:05:00Z"));
    EXPECT_EQ(object.value(QStringLiteral("primary")).toObject().value(QStringLiteral("minutes")).toInt(), 2);
    // The stored title "x" is ignored for the category identifier, and the fixed category name is
    // shown instead.
    EXPECT_EQ(object.value(QStringLiteral("secondary")).toObject(),
              (QJsonObject{{"title", "NSFW Websites"}, {"identifier", "usage-category:nsfw"}, {"minutes", 1}}));
    // Clearing the title alone is enough to make the secondary target null, although its
    // identifier and duration are still set.
    block.secondaryTitle.reset();
    block.primaryDuration = 0;
    const QJsonObject single = timelineBlockJSON(block, *tracker);
    // isNull is false for a missing key, so this also proves that the key is written with an
    // explicit null.
    EXPECT_TRUE(single.value(QStringLiteral("secondary")).isNull());
    // A duration of zero still shows as one minute, so a target that is listed never claims to
    // have taken no time.
    EXPECT_EQ(single.value(QStringLiteral("primary")).toObject().value(QStringLiteral("minutes")).toInt(), 1);
}

TEST(ReadingTools, ShowGroupsAndBlocksWithReferencesAndNulls)
{
    TrackerFixture fixture;
    const auto tracker = fixture.makeTracker();
    // Compared as exact text, which also fixes that an empty list is written as an array and not
    // omitted.
    EXPECT_EQ(listCurrentGroups(*tracker), QStringLiteral(R"({"groups":[],"success":true})"));
    EXPECT_EQ(parsed(listCurrentBlocks(*tracker)).value(QStringLiteral("session_blocks")).toArray().size(), 0);

    ASSERT_TRUE(
        tracker->rules().createAppGroup(QStringLiteral("Web"), {}, {QStringLiteral("news.example")}, {}, false));
    // Gives the second group a later creation time, so that the newest-first order is determined.
    // It also moves the present to 12:00:10, which the end of the session block below depends on.
    fixture.clock->advance(10);
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Apps"),
                                                {{QStringLiteral("Mail"), QStringLiteral("org.mail")}}, {}, {}, true));
    // The ids are looked up by name, the only one of the three selectors given here, because the
    // create calls are only tested for success.
    const QUuid webID = resolveGroup(std::nullopt, std::nullopt, QStringLiteral("Web"), *tracker)->id;
    const QUuid appsID = resolveGroup(std::nullopt, std::nullopt, QStringLiteral("Apps"), *tracker)->id;
    const QJsonArray groups = parsed(listCurrentGroups(*tracker)).value(QStringLiteral("groups")).toArray();
    ASSERT_EQ(groups.size(), 2);
    const QJsonObject latest = groups[0].toObject();
    EXPECT_EQ(latest.value(QStringLiteral("name")).toString(), QStringLiteral("Apps"));
    EXPECT_EQ(latest.value(QStringLiteral("group_ref")).toString(), groupRef(*tracker, appsID));
    EXPECT_TRUE(latest.contains(QStringLiteral("apps")));
    // A group lists only the kinds of target it has; empty kinds are left out, not written as
    // empty arrays. Blocks do the opposite and write unset values as null.
    EXPECT_FALSE(latest.contains(QStringLiteral("websites")));
    EXPECT_FALSE(latest.contains(QStringLiteral("keywords")));
    EXPECT_FALSE(groups[1].toObject().contains(QStringLiteral("apps")));

    ASSERT_TRUE(tracker->rules().startSessionBlock(webID, 3600, true, 5, 2));
    // Times are minutes after midnight: 1290 = 21 × 60 + 30 is 21:30 and 420 = 7 × 60 is 07:00.
    // The start is larger than the end, so the schedule runs past midnight and must be accepted as
    // such.
    ASSERT_TRUE(
        tracker->rules().createRecurringBlock(appsID, RecurringBlock::Condition::scheduled({1290, 420}), false, 0, 0));
    const QJsonObject blocks = parsed(listCurrentBlocks(*tracker));
    const QJsonObject oneTime = blocks.value(QStringLiteral("session_blocks")).toArray().first().toObject();
    // The number of keys is fixed so that unset values keep their key; a member added to or
    // dropped from the output has to be reflected here.
    EXPECT_EQ(oneTime.size(), 11);
    EXPECT_EQ(oneTime.value(QStringLiteral("group_name")).toString(), QStringLiteral("Web"));
    // 3600 seconds after 12:00:10, the time to which the clock was advanced.
    EXPECT_EQ(oneTime.value(QStringLiteral("blocked_until")).toString(), QStringLiteral("2024-06-11T13:00:10Z"));
    EXPECT_TRUE(oneTime.value(QStringLiteral("strict_unlock_requested_at")).isNull());
    const QJsonObject recurring = blocks.value(QStringLiteral("recurring_blocks")).toArray().first().toObject();
    EXPECT_EQ(recurring.size(), 14);
    EXPECT_TRUE(recurring.value(QStringLiteral("active_break_until")).isNull());
    EXPECT_EQ(recurring.value(QStringLiteral("condition")).toObject(),
              (QJsonObject{{"type", "scheduled"}, {"start_time", "21:30"}, {"end_time", "07:00"}}));
    // The reference must equal the one the shared table gives for this block's id, so that the
    // model can hand it back to the tools that resolve references.
    EXPECT_EQ(recurring.value(QStringLiteral("block_ref")).toString(),
              blockRefs(*tracker).value(tracker->recurringBlocks().first().id));
}
