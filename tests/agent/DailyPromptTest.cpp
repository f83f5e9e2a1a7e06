/*
 * Checks the text handed to the model for a daily recommendation run: three sections built from
 * past records, then the two-message prompt that joins them to the instructions. Small builders
 * make rejections and pauses dated around a fixed day, 2024-06-11, and the results are compared as
 * exact text or parsed JSON. The two rejection sections take the current time as an argument, so
 * the outcome does not depend on when the tests run. The pause section and the full prompt take no
 * calendar, so their tests pin the system time zone to UTC first.
 */
#include "agent/daily/DailyPrompt.h"

#include "agent/SystemPrompt.h"

#include "support/ScopedSystemTimeZone.h"
#include "tracker/RuleOperationsSupport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace vesper;
using namespace vesper::agent;
using vesper::test::at;
using vesper::test::uuid;

namespace {

using Category = DailyRecommendationRecord::Category;
using Outcome = DailyRecommendationRecord::Outcome;
using Action = BlockRuleEventRecord::Action;

// Adding a number to a Date moves it by that many seconds, and a double also allows parts of a
// day.
constexpr double kDay = 86400;
const Calendar kUTC{QTimeZone::utc()};

// Leaving out resolvedAt gives the case where a section must fall back on createdAt. The default
// message is not empty, so a rejection missing from the message list is missing for its age, not
// for lack of text.
DailyRecommendationRecord rejection(Category category, Date createdAt, std::optional<Date> resolvedAt = std::nullopt,
                                    const QString& message = "m")
{
    return {.id = QUuid::createUuid(),
            .createdAt = createdAt,
            .category = category,
            .recommendationMessage = message,
            .outcome = Outcome::rejected,
            .resolvedAt = resolvedAt};
}

// Pauses made here share one group, name and condition, so the section has to tell rules apart by
// blockID. Empty minutes count among the durations other than 15 minutes.
BlockRuleEventRecord disable(int rule, Date createdAt, std::optional<qint64> minutes, bool strict = false)
{
    return {.id = QUuid::createUuid(),
            .createdAt = createdAt,
            .action = Action::temporarilyDisabled,
            .blockID = uuid(rule),
            .groupID = uuid(100),
            .groupName = QStringLiteral("Social"),
            .ruleDescription = QStringLiteral("Always on"),
            .recurringCondition = RecurringBlock::Condition::always(),
            .strictMode = strict,
            .disableDurationMinutes = minutes};
}

QJsonObject parsed(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

} // namespace

TEST(DailyPrompt, TheCategorySummaryCountsRejectionsByTheirDate)
{
    const Date now = at(12);
    EXPECT_EQ(rejectedCategorySummarySection({rejection(Category::bedtime, now - 31 * kDay)}, now, kUTC),
              "No rejected daily suggestions in the last 30 days.");
    // The date that counts is resolvedAt when there is one and createdAt otherwise. The first
    // strict upgrade was suggested 40 days ago but resolved 2 days ago, so it enters both windows;
    // with the one from 20 days ago that makes 1 in 7 days and 2 in 30. The 45-day-old bedtime
    // rejection drops out, leaving 0 and 1.
    const QList<DailyRecommendationRecord> rejected{
        rejection(Category::strictUpgrade, now - 40 * kDay, now - 2 * kDay),
        rejection(Category::bedtime, now - 10 * kDay),
        rejection(Category::strictUpgrade, now - 20 * kDay),
        rejection(Category::bedtime, now - 45 * kDay),
    };
    EXPECT_EQ(rejectedCategorySummarySection(rejected, now, kUTC),
              "Rejected Bedtime suggestions: 0 suggestions in the past 7 days\n"
              "Rejected Bedtime suggestions: 1 suggestion in the past 30 days\n"
              "Most recent Bedtime rejection: 10 days ago\n"
              "Rejected Strict upgrade suggestions: 1 suggestion in the past 7 days\n"
              "Rejected Strict upgrade suggestions: 2 suggestions in the past 30 days\n"
              "Most recent Strict upgrade rejection: 2 days ago");
    // 23:00 on the day before is just 13 hours before noon, yet it reads as 1 day, because the age
    // counts calendar days and not full 24-hour spans. The section call skips the two count lines.
    EXPECT_EQ(rejectedCategorySummarySection({rejection(Category::other, at(23) - kDay)}, now, kUTC).section('\n', 2),
              "Most recent Other rejection: 1 day ago");
}

TEST(DailyPrompt, RejectedMessagesComeLatestFirstWithoutEmptyOnes)
{
    const Date now = at(12);
    EXPECT_EQ(rejectedMessagesSection({rejection(Category::bedtime, now - 121 * kDay)}, now),
              "No rejected recommendation messages in the last 120 days.");
    // The bedtime rejection was created first but resolved a day ago, so it must come out ahead of
    // the one from 3 days ago. The one from 2 days ago would sit between them, but its message is
    // empty.
    const QString section =
        rejectedMessagesSection({rejection(Category::usageLimit, now - 3 * kDay, std::nullopt, "Less video"),
                                 rejection(Category::bedtime, now - 50 * kDay, now - kDay, "Sleep earlier"),
                                 rejection(Category::other, now - 2 * kDay, std::nullopt, QString())},
                                now);
    // Parsing hides the layout, so the four-space indentation has to be checked on the raw text.
    EXPECT_TRUE(section.contains("\n    ")) << qPrintable(section);
    EXPECT_EQ(parsed(section), (QJsonObject{{"rejected_recommendations",
                                             QJsonArray{QJsonObject{{"rejected_at", "2024-06-10T12:00:00Z"},
                                                                    {"category", "bedtime"},
                                                                    {"recommendation_message", "Sleep earlier"}},
                                                        QJsonObject{{"rejected_at", "2024-06-08T12:00:00Z"},
                                                                    {"category", "usage_limit"},
                                                                    {"recommendation_message", "Less video"}}}}}));
}

TEST(DailyPrompt, DisablePressureCountsPausesPerRecommendationDay)
{
    const test::ScopedSystemTimeZone zone("UTC");
    EXPECT_EQ(disablePressureSection({}, {}),
              "No qualifying recurring-rule disable patterns or active deletions were recorded in the last 7 days.");

    // For rule 1, at(12) + 0.6 * kDay is 02:24 on the next calendar day. That is still before
    // 04:00, so it belongs to the same recommendation day as the other three.
    QList<BlockRuleEventRecord> events;
    // Rule 1: four 15-minute pauses between 04:00 and 03:59 qualify it; one more on the day before adds to its sum.
    for (const Date when : {at(4, 30), at(9), at(15), at(12) + 0.6 * kDay})
        events.append(disable(1, when, 15));
    // This pause lands on another recommendation day, so the total becomes 5 while the daily peak
    // stays 4.
    events.append(disable(1, at(10) - kDay, 60));
    // Rule 2: three 15-minute pauses do not; nor do strict ones.
    for (const Date when : {at(5), at(6), at(7)})
        events.append(disable(2, when, 15));
    // Counted with the other three, this pause would reach the limit of four, so the rule's
    // absence from the result shows that strict pauses are left out.
    events.append(disable(2, at(8), 15, true));
    // Rule 3: pauses at 03:30 and 04:30 fall on two recommendation days, so its three do not qualify it.
    events.append(disable(3, at(3, 30), 5));
    // This pause and the next belong to 2024-06-11, the one at 03:30 to 2024-06-10. The fullest
    // day therefore has 2, one short of the 3 needed for such lengths.
    events.append(disable(3, at(4, 30), std::nullopt));
    events.append(disable(3, at(5), 30));
    // Rule 4: three pauses of other lengths in one day qualify it.
    for (const Date when : {at(5), at(6), at(7)})
        events.append(disable(4, when, std::nullopt));
    BlockRuleEventRecord deleted = disable(5, at(8), std::nullopt);
    deleted.action = Action::deletedWhileActive;
    deleted.groupID.reset();
    events.append(deleted);
    // The events were added rule by rule, while the section is given them newest first.
    std::ranges::stable_sort(events, [](const auto& a, const auto& b) { return a.createdAt > b.createdAt; });

    // Rule 4 has a short reference here. Rules 1 and 5 have none, so the section must build theirs
    // from the full block ID.
    const CurrentRefs refs{.groups = {{uuid(100), "grp_00000000"}}, .blocks = {{uuid(4), "blk_00000000"}}};
    const QJsonObject section = parsed(disablePressureSection(events, refs));
    const QJsonObject always{{"type", "always"}};
    EXPECT_EQ(section.value("disable_pressure_candidates").toArray(),
              (QJsonArray{QJsonObject{{"block_ref", "blk_00000000000040008000000000000001"},
                                      {"group_ref", "grp_00000000"},
                                      {"group_name", "Social"},
                                      {"condition_label", "Always on"},
                                      {"condition", always},
                                      {"disable_count_past_7_days", 5},
                                      {"peak_disables_in_one_day_past_7_days", 4},
                                      {"strict_mode_at_time", false}},
                          QJsonObject{{"block_ref", "blk_00000000"},
                                      {"group_ref", "grp_00000000"},
                                      {"group_name", "Social"},
                                      {"condition_label", "Always on"},
                                      {"condition", always},
                                      {"disable_count_past_7_days", 3},
                                      {"peak_disables_in_one_day_past_7_days", 3},
                                      {"strict_mode_at_time", false}}}));
    EXPECT_EQ(section.value("active_recurring_rule_deletions").toArray(),
              (QJsonArray{QJsonObject{{"occurred_at", "2024-06-11T08:00:00Z"},
                                      {"recommendation_day", "2024-06-11"},
                                      {"action", "deleted_while_active"},
                                      {"group_name", "Social"},
                                      {"condition_label", "Always on"},
                                      {"condition", always},
                                      {"strict_mode", false},
                                      {"block_ref", "blk_00000000000040008000000000000005"}}}));
}

TEST(DailyPrompt, TheSystemTextFramesTheInstructionsAndTheSections)
{
    const test::ScopedSystemTimeZone zone("UTC");
    // 03:30 lies before the 04:00 reset, so the prompt must show two different days: the local
    // date 2024-06-11 and the recommendation day 2024-06-10.
    test::RuleTracker tracker(at(3, 30));
    const QList<OpenAIChatMessage> prompt = buildDailyRecommendationPrompt(*tracker.tracker, at(3, 30), QLocale::c());
    ASSERT_EQ(prompt.size(), 2);
    EXPECT_EQ(prompt[1], userMessage("Run today's daily recommendation analysis. Inspect recent usage and current "
                                     "groups/blocks. Stage at most one recommendation for review, or reply exactly: No "
                                     "recommendation today."));
    EXPECT_EQ(prompt[0].role, "system");
    // Positions are part of the check. Indexes 42 and 43 hold while the instructions above them
    // keep their number of lines, so adding or removing one means changing both.
    const QStringList lines = prompt[0].content->split('\n');
    EXPECT_EQ(lines.mid(0, 5),
              (QStringList{"You are the Vesperan daily recommendation agent.",
                           "Current local datetime: " + promptDateTimeText(at(3, 30), QLocale::c()) + ".",
                           "Current local date: 2024-06-11.",
                           "Current recommendation day (resets at 04:00 local time): 2024-06-10.",
                           "You are separate from the interactive blocking assistant. Run silently once per day and "
                           "produce at most one high-confidence recommendation."}));
    EXPECT_TRUE(lines[42].startsWith("- Keep suggested scheduled-block start and end times on clean 15-minute"));
    EXPECT_EQ(
        lines.mid(43),
        (QStringList{"- Keep strict_mode false unless a matching disable_pressure_candidates entry exists and "
                     "current evidence supports strict enforcement.",
                     "- Do not mention internal refs to the user.", "",
                     "Rejected-only category summary (accepted, ignored, and pending suggestions are "
                     "intentionally excluded from these counts):",
                     "No rejected daily suggestions in the last 30 days.", "",
                     "Rejected recommendation messages from the last 120 days:",
                     "No rejected recommendation messages in the last 120 days.", "",
                     "Last 7 days of qualifying recurring-rule disable summaries and active deletions (a disable "
                     "summary qualifies after 4 or more 15-minute disables in one recommendation day, or 3 or "
                     "more disables of other durations in one recommendation day):",
                     "No qualifying recurring-rule disable patterns or active deletions were recorded in the last "
                     "7 days."}));
}
