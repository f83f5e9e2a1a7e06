/*
 * Checks the readers that turn the JSON text of a tool call into typed records, and the small
 * value types used beside them. A reader returns an optional record whose fields are optional too,
 * which keeps three outcomes apart: text that can't be read, a field that was not given, and a
 * field given with an empty or false value. Unknown keys are passed over, while a known key with a
 * value of the wrong type rejects the whole text.
 */
#include "agent/ToolArguments.h"

#include <QSet>

#include <gtest/gtest.h>

namespace vesper::agent {
namespace {

TEST(ToolArguments, EmptyTextsGiveARecordWithEveryFieldAbsent)
{
    // An empty optional never equals a record, so this comparison also proves that blank text
    // counts as readable, just like an empty object.
    for (const QString text : {"", "  \n\t ", "{}", " {} \n"})
        EXPECT_EQ(readToolArguments<SuggestGroupArgs>(text), SuggestGroupArgs()) << text.toStdString();
}

TEST(ToolArguments, NullIsAbsentAndAnEmptyTextIsPresent)
{
    EXPECT_EQ(readToolArguments<SuggestGroupArgs>(R"({"group_name":null})")->group_name, std::nullopt);
    // QString treats null and empty as equal, so the difference from the case above lies in the
    // optional holding a value at all.
    EXPECT_EQ(readToolArguments<SuggestGroupArgs>(R"({"group_name":""})")->group_name, QString(""));
}

TEST(ToolArguments, EveryKeyOfARecordIsRead)
{
    // The numbers and texts differ from field to field, so a key read into the wrong field would
    // show. The key "invented" belongs to no field, and even its array value does no harm.
    const auto edit = readToolArguments<EditBlockArgs>(
        R"({"block_id":"A","block_ref":"b1","new_group_ref":"g2","duration_minutes":30,"mode":"always",
            "start_time":"9:00","end_time":"17:00","minutes_per_day":45,"strict_mode":true,
            "break_duration_minutes":5,"break_limit_count":2,"recommendation_message":"m",
            "recommendation_category":"bedtime","invented":[1,2]})");
    // Stops the test before the dereference below if the text was refused.
    ASSERT_TRUE(edit);
    EXPECT_EQ(*edit, (EditBlockArgs{.block_id = "A",
                                    .block_ref = "b1",
                                    .new_group_ref = "g2",
                                    .duration_minutes = 30,
                                    .mode = "always",
                                    .start_time = "9:00",
                                    .end_time = "17:00",
                                    .minutes_per_day = 45,
                                    .strict_mode = true,
                                    .break_duration_minutes = 5,
                                    .break_limit_count = 2,
                                    .recommendation_message = "m",
                                    .recommendation_category = "bedtime"}));
    EXPECT_EQ(readToolArguments<ExtendActiveBlockArgs>(R"({"group_name":"Social","add_minutes":15})"),
              (ExtendActiveBlockArgs{.group_name = "Social", .add_minutes = 15}));
    // The false given for blocks_adult_sites must arrive as a present value, since an absent one
    // would mean that the call said nothing about it.
    EXPECT_EQ(readToolArguments<UpdateGroupArgs>(R"({"group_ref":"g1","remove_keywords_csv":"a,b",
                                                     "apps_json":"[]","blocks_adult_sites":false})"),
              (UpdateGroupArgs{
                  .group_ref = "g1", .apps_json = "[]", .remove_keywords_csv = "a,b", .blocks_adult_sites = false}));
    // Designated initializers must follow the declaration order of the struct, not that of the
    // JSON, so limit comes first here. Reordering the fields of a record means reordering these
    // lists.
    EXPECT_EQ(readToolArguments<GetUsageStatsArgs>(R"({"window":"custom","start":"2025-01-01","limit":5})"),
              (GetUsageStatsArgs{.limit = 5, .window = "custom", .start = "2025-01-01"}));
    EXPECT_EQ(readToolArguments<GetUsageTimelineArgs>(R"({"date":"2025-01-01"})")->date, "2025-01-01");
    EXPECT_EQ(readToolArguments<SearchInstalledAppsArgs>(R"({"query":"","limit":3})"),
              (SearchInstalledAppsArgs{.query = "", .limit = 3}));
    EXPECT_EQ(readToolArguments<DeleteGroupArgs>(R"({"group_id":"X"})")->group_id, "X");
}

TEST(ToolArguments, AValueOfAnotherTypeMakesTheWholeTextUnreadable)
{
    // Several rows pair a valid group_name with one bad value: the good field must not survive
    // alone. Nothing is converted either, so "30" is no number, 30.5 is not rounded and 1 is not
    // true.
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {
        {"a duration as a string", R"({"group_name":"ok","duration_minutes":"30"})"},
        {"a fractional duration", R"({"group_name":"ok","duration_minutes":30.5})"},
        {"strict mode as 1", R"({"strict_mode":1})"},
        {"strict mode as a string", R"({"strict_mode":"true"})"},
        {"a name as a number", R"({"group_name":7})"},
        {"a top-level array", R"([{"group_name":"x"}])"},
        {"a bare string", R"("group")"},
        {"not JSON", "group_name=x"},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(readToolArguments<SuggestBlockArgs>(testCase.text), std::nullopt) << testCase.name;
    // The application list is a JSON text inside a string, never an array itself.
    EXPECT_EQ(readToolArguments<SuggestGroupArgs>(R"({"apps_json":[{"app_name":"Discord"}]})"), std::nullopt);
}

TEST(ToolArguments, ApplicationListsAreObjectsOrNames)
{
    // The unknown key "x" is ignored inside list entries as well.
    EXPECT_EQ(readAppObjects(R"([{"app_name":"Discord"},{"bundle_identifier":"com.apple.Safari","x":1}])"),
              (QList<AppInput>{{.app_name = "Discord"}, {.bundle_identifier = "com.apple.Safari"}}));
    // Each reader refuses the other's form, so a caller can try one and then the other without
    // mistaking names for objects.
    EXPECT_EQ(readAppObjects(R"(["Discord","Safari"])"), std::nullopt);
    EXPECT_EQ(readAppNames(R"(["Discord","Safari"])"), (QList<QString>{"Discord", "Safari"}));
    EXPECT_EQ(readAppNames(R"([{"app_name":"Discord"}])"), std::nullopt);
    // A single object is not wrapped into a list of one.
    EXPECT_EQ(readAppObjects(R"({"app_name":"Discord"})"), std::nullopt);
    EXPECT_EQ(readAppNames("Discord, Safari"), std::nullopt);
}

TEST(ToolArguments, InstalledAppsDifferInAnyFieldAndKindsHaveTheirRawTexts)
{
    const InstalledDesktopApp app{"Firefox", "org.mozilla.firefox", "/usr/share/applications/firefox.desktop", 10};
    InstalledDesktopApp larger = app;
    larger.sizeBytes = 11;
    EXPECT_NE(app, larger);
    // The repeated app collapses while the larger one stays, which needs the hash to agree with
    // equality over the size field.
    EXPECT_EQ((QSet<InstalledDesktopApp>{app, larger, app}).size(), 2);

    const auto& kinds = allCases<ManualDailyRecommendationKind>();
    ASSERT_EQ(kinds.size(), 5u);
    EXPECT_EQ(kinds.front(), ManualDailyRecommendationKind::bedtime);
    EXPECT_EQ(kinds.back(), ManualDailyRecommendationKind::other);
    EXPECT_EQ(rawValue(ManualDailyRecommendationKind::morningFocus), "morningFocus");
    EXPECT_EQ(fromRawValue<ManualDailyRecommendationKind>("strictUpgrade"),
              ManualDailyRecommendationKind::strictUpgrade);
    // Raw texts are the camelCase case names; the snake_case spelling that the tool schema uses
    // for categories is not accepted here.
    EXPECT_EQ(fromRawValue<ManualDailyRecommendationKind>("morning_focus"), std::nullopt);
}

} // namespace
} // namespace vesper::agent
