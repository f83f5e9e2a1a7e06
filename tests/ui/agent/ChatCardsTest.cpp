// What the chat's cards and rows say, as tables, without a window.

#include "ui/agent/ChatCards.h"

#include <gtest/gtest.h>

namespace vesper::ui::chat {
namespace {

using agent::BlockAgentChatViewModel;
using Kind = AgentBlockSuggestion::Kind;
using Source = AgentBlockSuggestion::Source;
using Condition = RecurringBlock::Condition;

// Flattens a card to the texts of its rows in display order, so one list comparison checks
// wording, order and row count together. Styles are lost here, so tests that care about them look
// at card.rows directly. A divider row has no text and appears as an empty string in the list.
QStringList rowTexts(const CardContent& card)
{
    QStringList texts;
    for (const CardRow& row : card.rows)
        texts.append(row.text);
    return texts;
}

// Gives the button labels from left to right. Actions, styles and the enabled flag are not part of
// the result, so the tests check those by button index.
QStringList buttonLabels(const CardContent& card)
{
    QStringList labels;
    for (const CardButton& button : card.buttons)
        labels.append(button.label);
    return labels;
}

TEST(ChatCards, TheClockTextHasTwelveHoursAndNoLeadingZero)
{
    const struct
    {
        // Minutes counted from midnight: 1019 is 16 × 60 + 59, hence 4:59 PM. Values outside the
        // day are clamped, not wrapped. -30 gives 12:00 AM instead of 11:30 PM, and 2000 gives
        // 11:59 PM instead of the 9:20 AM that wrapping by 1440 would produce.
        qint64 minute;
        const char* text;
    } cases[] = {{0, "12:00 AM"},   {5, "12:05 AM"},    {540, "9:00 AM"},  {720, "12:00 PM"},
                 {1019, "4:59 PM"}, {1439, "11:59 PM"}, {-30, "12:00 AM"}, {2000, "11:59 PM"}};
    for (const auto& c : cases)
        EXPECT_EQ(timeOfDayText(c.minute), QString::fromUtf8(c.text)) << c.minute;
}

TEST(ChatCards, ABlockSuggestionIsSummarisedByItsKind)
{
    // Scheduled kinds take a start and an end minute of the day: 1320 is 22 × 60 and 390 is 6 × 60
    // + 30. That range crosses midnight and is still printed start first, with no mark for the
    // next day. Durations stay in minutes.
    const struct
    {
        Kind kind;
        bool strict;
        const char* summary;
    } cases[] = {
        {Kind::oneTime(45), false, "One-time • 45m • Strict: Off"},
        {Kind::recurringScheduled(1320, 390), false, "Recurring scheduled • 10:00 PM–6:30 AM • Strict: Off"},
        {Kind::recurringScheduled(540, 1020), true, "Recurring scheduled • 9:00 AM–5:00 PM • Strict: On"},
        {Kind::recurringUsageLimit(90), true, "Daily limit • 90m/day • Strict: On"},
        {Kind::recurringAlways(), false, "Always blocked • Strict: Off"},
    };
    for (const auto& c : cases) {
        const AgentBlockSuggestion suggestion{.strictMode = c.strict, .kind = c.kind};
        // The expected texts hold a bullet and an en dash, which are not ASCII, so they are
        // decoded as UTF-8 before comparing.
        EXPECT_EQ(blockSuggestionSummary(suggestion), QString::fromUtf8(c.summary));
    }
}

TEST(ChatCards, ABundleNamesItsBlockAndItsTargetsWithoutKeywords)
{
    using BlockKind = agent::PendingGroupBlockBundle::BlockKind;
    // A bundle words its block differently from a single suggestion: "30 minutes per day" here,
    // against "90m/day" in the suggestion summary. A long one-time block is not turned into hours,
    // so 1500 minutes stays 1500 and does not become 25 hours. Strict mode is no part of this
    // line.
    const struct
    {
        BlockKind kind;
        const char* line;
    } cases[] = {
        {BlockKind::oneTime(1500), "One-time block: 1500 minutes"},
        {BlockKind::recurring(Condition::scheduled({1320, 420})), "Recurring block: 10:00 PM–7:00 AM daily"},
        {BlockKind::recurring(Condition::usageLimit(30)), "Recurring block: 30 minutes per day"},
        {BlockKind::recurring(Condition::always()), "Recurring block: Always on"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bundleBlockLine(c.kind), QString::fromUtf8(c.line));

    // One target of each sort, so the list below shows both the order and what is left out. Apps
    // appear by display name and not by identifier, then the hosts, then the adult sites entry.
    // The keyword "casino" is missing from the expected list.
    agent::PendingGroupBlockBundle bundle{{.name = "Late",
                                           .appTargets = {{"Chat", "com.example.chat"}, {"Games", "com.example.games"}},
                                           .websiteHosts = {"video.example"},
                                           .websiteKeywords = {"casino"},
                                           .blocksAdultSites = true}};
    EXPECT_EQ(bundleTargets(bundle), (QStringList{"Chat", "Games", "video.example", "Adult sites"}));
    // Assigning a whole new bundle drops the apps, hosts and adult sites flag of the first one,
    // leaving a keyword as its sole content.
    bundle = {{.name = "Words", .websiteKeywords = {"casino"}}};
    EXPECT_TRUE(bundleTargets(bundle).isEmpty());
    // Joining the rows lets one search cover the whole card. With no targets to name, the card
    // must leave the row out, not show "Targets:" with nothing behind it.
    EXPECT_FALSE(rowTexts(groupBlockBundleCard(bundle)).join('|').contains("Targets"));
}

TEST(ChatCards, EventLinesAboutDismissalsOrNoBlockAreNegative)
{
    // The match ignores case and looks for the phrases anywhere in the text. The last entry is a
    // near miss: it has "Blocked", "nothing" and "dismissal", but neither "dismissed" nor "no
    // block", so it must not count as negative.
    const struct
    {
        const char* text;
        bool negative;
    } cases[] = {{"Change dismissed.", true},         {"Group suggestion DISMISSED.", true},
                 {"No block created.", true},         {"there is NO BLOCK", true},
                 {"Created “Focus”.", false},         {"Block started: Social (45m).", false},
                 {"Blocked nothing dismissal", false}};
    for (const auto& c : cases)
        EXPECT_EQ(isNegativeEventText(QString::fromUtf8(c.text)), c.negative) << c.text;
}

TEST(ChatCards, TheGroupCardListsWhatIsPresentAndItsThreeButtons)
{
    // The random id makes the draft comparison further down meaningful: it can match only if the
    // suggestion's own id is carried over.
    const agent::PendingGroupSuggestion full{{.name = "Focus",
                                              .appTargets = {{"Slack", "com.slack"}, {"Discord", "com.discord"}},
                                              .websiteHosts = {"x.com", "reddit.com"},
                                              .websiteKeywords = {"shorts"},
                                              .blocksAdultSites = true},
                                             QUuid::createUuid()};
    // The second argument decides whether Edit can be pressed. With false the button is still
    // listed, but disabled.
    const CardContent card = groupSuggestionCard(full, false);
    EXPECT_EQ(rowTexts(card),
              (QStringList{"Suggested group: Focus", "Apps: Slack, Discord", "Sites: x.com, reddit.com",
                           "Keywords: shorts", "Adult sites: Included", "Approve to create this app group."}));
    EXPECT_EQ(card.rows.first().style, CardRowStyle::title);
    EXPECT_EQ(card.rows.last().style, CardRowStyle::hint);
    EXPECT_EQ(buttonLabels(card), (QStringList{"Approve", "Edit", "Dismiss"}));
    EXPECT_EQ(card.buttons[0].style, PillStyle::primary);
    // Actions are pointers to view model methods, so comparing them proves which operation a
    // button runs without building a view model or pressing anything.
    EXPECT_EQ(card.buttons[0].action, &BlockAgentChatViewModel::approveGroupSuggestion);
    EXPECT_FALSE(card.buttons[1].enabled);
    EXPECT_EQ(card.buttons[1].action, &BlockAgentChatViewModel::editGroupSuggestion);
    EXPECT_EQ(card.buttons[2].action, &BlockAgentChatViewModel::dismissGroupSuggestion);
    // The same suggestion with the flag set enables Edit, so the state comes from the caller and
    // not from what the suggestion contains.
    EXPECT_TRUE(groupSuggestionCard(full, true).buttons[1].enabled);

    // The draft that editing starts from must carry all the group's fields as well as its id. A
    // field dropped in the conversion would make this comparison fail.
    EXPECT_EQ(groupDraft(full), (AppGroupDraft{{.name = "Focus",
                                                .appTargets = full.appTargets,
                                                .websiteHosts = full.websiteHosts,
                                                .websiteKeywords = {"shorts"},
                                                .blocksAdultSites = true},
                                               full.id}));

    // With just a name, the rows for apps, sites, keywords and adult sites are left out
    // altogether, not shown with empty values. The title and the closing hint remain.
    const agent::PendingGroupSuggestion bare{{.name = "Empty"}};
    EXPECT_EQ(rowTexts(groupSuggestionCard(bare, false)),
              (QStringList{"Suggested group: Empty", "Approve to create this app group."}));
}

TEST(ChatCards, TheSecondButtonFollowsTheSource)
{
    // For a suggestion from the chat, the declining button has its own wording on each of the
    // three cards and the secondary style. For a daily recommendation it is "Reject" in the reject
    // style on all three.
    const struct
    {
        Source source;
        const char* blockLabel;
        const char* bundleLabel;
        const char* changeLabel;
        PillStyle style;
    } cases[] = {
        {Source::chat, "Not now", "Dismiss", "Cancel", PillStyle::secondary},
        {Source::dailyRecommendation, "Reject", "Reject", "Reject", PillStyle::reject},
    };
    for (const auto& c : cases) {
        const CardContent block = blockSuggestionCard({.groupName = "Social", .source = c.source}, false);
        EXPECT_EQ(buttonLabels(block), (QStringList{"Approve", "Edit", c.blockLabel}));
        // The block suggestion card has an Edit button in the middle, so its declining button sits
        // at index 2. The bundle and change cards have no Edit, which puts theirs at index 1.
        EXPECT_EQ(block.buttons[2].style, c.style);
        EXPECT_EQ(block.buttons[2].action, &BlockAgentChatViewModel::dismissBlockSuggestion);

        agent::PendingGroupBlockBundle late{{.name = "Late"}};
        // The source is set separately because the inner braces above name fields of the bundle's
        // leading group part, while the source comes later among the bundle's own members.
        late.source = c.source;
        const CardContent bundle = groupBlockBundleCard(late);
        EXPECT_EQ(buttonLabels(bundle), (QStringList{"Approve", c.bundleLabel}));
        EXPECT_EQ(bundle.buttons[1].style, c.style);
        // Label and style vary with the source, but the action does not: "Dismiss" and "Reject"
        // run the same method.
        EXPECT_EQ(bundle.buttons[1].action, &BlockAgentChatViewModel::dismissGroupBlockBundle);

        const CardContent change = agentMutationCard({.title = "Delete Social", .source = c.source});
        EXPECT_EQ(buttonLabels(change), (QStringList{"Approve", c.changeLabel}));
        EXPECT_EQ(change.buttons[1].style, c.style);
        EXPECT_EQ(change.buttons[0].action, &BlockAgentChatViewModel::approveAgentMutation);
        EXPECT_EQ(change.buttons[1].action, &BlockAgentChatViewModel::dismissAgentMutation);
    }
}

TEST(ChatCards, MessagesShowOnlyWhenTheyHaveText)
{
    // Two ways to have no message: an optional without a value, and one that holds an empty
    // string. Both must give the same rows; testing just has_value() would add a blank row in the
    // second case.
    for (const std::optional<QString>& message : {std::optional<QString>(), std::optional<QString>(QString())}) {
        EXPECT_EQ(rowTexts(blockSuggestionCard(
                      {.groupName = "Social", .kind = Kind::oneTime(30), .recommendationMessage = message}, false)),
                  (QStringList{"Suggested block", "Group: Social", "One-time • 30m • Strict: Off"}));
        // Each summary entry becomes a row of its own, placed between the title and the hint.
        EXPECT_EQ(rowTexts(agentMutationCard({.title = "T", .summary = {"a", "b"}, .recommendationMessage = message})),
                  (QStringList{"T", "a", "b", "Approve to apply this change."}));
    }
    // The members after the group part are filled by position, so this list depends on their
    // declaration order. The block kind is followed by the strict flag, the message and, at the
    // end, the source.
    const CardContent bundle = groupBlockBundleCard({{.name = "Late", .appTargets = {{"Chat", "com.example.chat"}}},
                                                     {},
                                                     agent::PendingGroupBlockBundle::BlockKind::oneTime(20),
                                                     true,
                                                     "Sleep earlier.",
                                                     {},
                                                     Source::dailyRecommendation});
    // The empty third text is the divider, which separates the recommendation's heading and
    // message from the group's details. "· Strict" is added by the card, since the block line on
    // its own does not include it.
    EXPECT_EQ(rowTexts(bundle), (QStringList{"Daily recommendation", "Sleep earlier.", "", "New group: Late",
                                             "Targets: Chat", "One-time block: 20 minutes · Strict"}));
    EXPECT_EQ(bundle.rows[1].style, CardRowStyle::message);
    EXPECT_EQ(bundle.rows[2].style, CardRowStyle::divider);
}

TEST(ChatCards, ThePostGroupChoiceOffersOneTimeRecurringAndNotNow)
{
    // The markup in the name is deliberate test input. The card must hand the name over exactly as
    // given, neither escaped nor stripped.
    const CardContent card = postGroupBlockChoiceCard({.groupName = "<b>Focus</b>"});
    EXPECT_EQ(rowTexts(card), (QStringList{"Block this group now?", "<b>Focus</b>",
                                           "Choose a type to configure it before anything starts."}));
    EXPECT_EQ(buttonLabels(card), (QStringList{"One-time", "Recurring", "Not now"}));
    EXPECT_EQ(card.buttons[0].action, &BlockAgentChatViewModel::choosePostGroupOneTimeBlock);
    EXPECT_EQ(card.buttons[1].action, &BlockAgentChatViewModel::choosePostGroupRecurringBlock);
    EXPECT_EQ(card.buttons[2].action, &BlockAgentChatViewModel::declinePostGroupBlock);
    // The three buttons share weight and inset, so none of the choices may differ in these two
    // properties.
    for (const CardButton& button : card.buttons) {
        EXPECT_TRUE(button.semibold);
        EXPECT_EQ(button.horizontalInset, 14);
    }
}

} // namespace
} // namespace vesper::ui::chat
