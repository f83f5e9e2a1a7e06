/*
 * Checks how a set of staged proposals turns into one daily recommendation entry, made of a record
 * (kind, title, details, category, outcome) and optional event details in JSON. Small builders
 * make proposals with fixed ids and texts, so the tests can compare the entry with literal values.
 * The first test converts one proposal of each kind by itself. The second stages several together
 * to show which one is picked and that those from a chat never are.
 */
#include "agent/daily/DailyStaging.h"

#include "blocking/rules/RecurringActivity.h"

#include <gtest/gtest.h>

#include <QJsonArray>

using namespace vesper;
using namespace vesper::agent;

namespace {

constexpr auto kDaily = SuggestionSource::dailyRecommendation;
constexpr auto kChat = SuggestionSource::chat;

// Pads n with zeros to the twelve digits of a UUID's last group, so id(3) ends in 000000000003.
// Each builder uses its own number, which lets a test tell from the entry's id which proposal was
// picked.
QUuid id(int n)
{
    return QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar(u'0')));
}

AgentBlockSuggestion blockSuggestion(AgentBlockSuggestion::Kind kind, SuggestionSource source = kDaily)
{
    // The message "m" reappears at the front of the expected details, as in "m; 45 minutes".
    return {.id = id(1),
            .groupName = "Social",
            .strictMode = true,
            .kind = kind,
            .recommendationMessage = "m",
            .recommendationCategory = RecommendationCategory::bedtime,
            .source = source};
}

PendingGroupBlockBundle bundle(PendingGroupBlockBundle::BlockKind kind, SuggestionSource source = kDaily)
{
    // The values are positional, so they must follow the order of the struct's fields. No
    // recommendation message is set, and the entry is expected to carry an empty one. The keyword
    // is there so that the second test can show it stays out of the event.
    return {{.name = "Night",
             .appTargets = {{"Slack", "com.slack"}, {"Zoom", "us.zoom"}},
             .websiteHosts = {"a.com"},
             .websiteKeywords = {"poker"},
             .blocksAdultSites = true},
            id(3),
            kind,
            {},
            {},
            RecommendationCategory::morningFocus,
            source};
}

PendingAgentMutation mutation(SuggestionSource source = kDaily)
{
    // The two summary lines are used in two forms: joined with "; " after the message in the
    // record's details, and as a JSON array under proposal_details in the event.
    return {.id = id(4),
            .title = "Edit recurring block on \"Social\"",
            .summary = {"Strict mode: Off \u2192 On", "Break count: 2 \u2192 0"},
            .recommendationMessage = "You paused it often.",
            .recommendationCategory = RecommendationCategory::strictUpgrade,
            .source = source};
}

} // namespace

TEST(DailyStaging, EachKindOfProposalGivesItsRecordKindAndDetails)
{
    using Kind = AgentBlockSuggestion::Kind;
    const struct
    {
        // Each row fills a single member and leaves the others empty, so this table tests the
        // conversion and not the choice between proposals.
        StagedProposals proposals;
        QString kind;
        QString title;
        // Schedules are given in minutes after midnight: 1350 is 22 * 60 + 30, so 22:30. The end
        // of 1440 would be 24:00 and is written as 23:59.
        QString details;
        // A plain group suggestion is built without a category here, and its record falls back to
        // other.
        RecommendationCategory category;
    } cases[] = {
        {{.blockSuggestion = blockSuggestion(Kind::recurringUsageLimit(90))},
         "usage_limit",
         "Social",
         "m; 90 minutes/day",
         RecommendationCategory::bedtime},
        {{.blockSuggestion = blockSuggestion(Kind::recurringScheduled(1350, 1440))},
         "scheduled",
         "Social",
         "m; 22:30-23:59",
         RecommendationCategory::bedtime},
        {{.blockSuggestion = blockSuggestion(Kind::oneTime(45))},
         "one_time",
         "Social",
         "m; 45 minutes",
         RecommendationCategory::bedtime},
        {{.blockSuggestion = blockSuggestion(Kind::recurringAlways())},
         "always",
         "Social",
         "m; always blocked",
         RecommendationCategory::bedtime},
        {{.groupSuggestion = PendingGroupSuggestion{{.name = "Empty"}, id(2), kDaily}},
         "group",
         "Empty",
         "new group",
         RecommendationCategory::other},
        {{.groupSuggestion = PendingGroupSuggestion{{.name = "Full",
                                                     .appTargets = {{"Slack", "com.slack"}, {"Zoom", "us.zoom"}},
                                                     .websiteHosts = {"a.com", "b.com"},
                                                     .websiteKeywords = {"poker"},
                                                     .blocksAdultSites = true},
                                                    id(2),
                                                    kDaily}},
         "group",
         "Full",
         "apps: Slack, Zoom; sites: a.com, b.com; keywords: poker; adult sites: included",
         RecommendationCategory::other},
        {{.bundle = bundle(PendingGroupBlockBundle::BlockKind::recurring(RecurringBlock::Condition::always()))},
         "group_with_recurring_block",
         "Night",
         "Always on",
         RecommendationCategory::morningFocus},
        {{.bundle = bundle(PendingGroupBlockBundle::BlockKind::oneTime(20))},
         "group_with_one_time_block",
         "Night",
         "20 minutes",
         RecommendationCategory::morningFocus},
        {{.mutation = mutation()},
         "block_edit",
         "Edit recurring block on \"Social\"",
         "You paused it often.; Strict mode: Off \u2192 On; Break count: 2 \u2192 0",
         RecommendationCategory::strictUpgrade},
    };
    for (const auto& testCase : cases) {
        const std::optional<DailyRecommendationEntry> entry = dailyRecommendationEntry(testCase.proposals);
        // Has to be an ASSERT, because the checks below dereference the entry. It ends the whole
        // test at the first row without one, and the message names that row's kind.
        ASSERT_TRUE(entry.has_value()) << qPrintable(testCase.kind);
        EXPECT_EQ(entry->record.kind, testCase.kind);
        EXPECT_EQ(entry->record.title, testCase.title);
        EXPECT_EQ(entry->record.details, testCase.details) << qPrintable(testCase.kind);
        EXPECT_EQ(entry->record.category, testCase.category) << qPrintable(testCase.kind);
        // A new entry has been proposed but not yet answered, so it has no resolution time.
        EXPECT_EQ(entry->record.outcome, DailyRecommendationRecord::Outcome::suggested);
        EXPECT_FALSE(entry->record.resolvedAt.has_value());
        // A group without a block is the one kind that yields a record but no event details.
        EXPECT_EQ(entry->eventDetails.has_value(), testCase.kind != "group") << qPrintable(testCase.kind);
    }
}

TEST(DailyStaging, TheFirstDailyItemIsStagedAndChatItemsArePassedOver)
{
    // The bundle and the mutation both come from the daily run, so two items qualify once the chat
    // suggestion is passed over.
    const StagedProposals chatSuggestionAndDailyBundle{
        .blockSuggestion = blockSuggestion(AgentBlockSuggestion::Kind::recurringAlways(), kChat),
        .bundle = bundle(PendingGroupBlockBundle::BlockKind::recurring(RecurringBlock::Condition::always())),
        .mutation = mutation()};
    const std::optional<DailyRecommendationEntry> entry = dailyRecommendationEntry(chatSuggestionAndDailyBundle);
    ASSERT_TRUE(entry.has_value());
    // id(3) is the bundle's. The chat suggestion would have given id(1) and the mutation id(4), so
    // the bundle goes before the mutation.
    EXPECT_EQ(entry->record.id, id(3));
    EXPECT_EQ(entry->record.recommendationMessage, QString());
    // The bundle's event: its condition beside the eight fixed keys; its keywords nowhere.
    EXPECT_EQ(*entry->eventDetails, (QJsonObject{{"recurring_condition", QJsonObject{{"type", "always"}}},
                                                 {"recommendation_message", ""},
                                                 {"recommendation_category", "morning_focus"},
                                                 {"proposal_type", "group_with_recurring_block"},
                                                 {"group_name", "Night"},
                                                 {"apps", QJsonArray{"Slack", "Zoom"}},
                                                 {"websites", QJsonArray{"a.com"}},
                                                 {"includes_adult_sites", true},
                                                 {"strict_mode", false}}));

    // With nothing ahead of it the same mutation is picked. Its event has a title and
    // proposal_details where the bundle's has group, app and website keys.
    const std::optional<DailyRecommendationEntry> edit = dailyRecommendationEntry({.mutation = mutation()});
    EXPECT_EQ(*edit->eventDetails,
              (QJsonObject{{"recommendation_message", "You paused it often."},
                           {"recommendation_category", "strict_upgrade"},
                           {"proposal_type", "block_edit"},
                           {"title", "Edit recurring block on \"Social\""},
                           {"proposal_details", QJsonArray{"Strict mode: Off \u2192 On", "Break count: 2 \u2192 0"}}}));

    // Proposals that all come from a chat give no entry, the same result as staging nothing.
    EXPECT_FALSE(
        dailyRecommendationEntry({.blockSuggestion = blockSuggestion(AgentBlockSuggestion::Kind::oneTime(5), kChat),
                                  .mutation = mutation(kChat)})
            .has_value());
    EXPECT_FALSE(dailyRecommendationEntry({}).has_value());
}
