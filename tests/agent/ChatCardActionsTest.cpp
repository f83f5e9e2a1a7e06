// The chat panel's actions on the view model over a real tracker: the five cards, the edited group's save, the
// app-state bridge and the group lookup.

#include "agent/BlockAgentChatViewModel.h"

#include "platform/Uuid.h"
#include "tracker/RuleOperationsSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::agent;
using vesper::test::at;
using vesper::test::RuleTracker;

namespace {

using Role = BlockAgentChatViewModel::ChatMessage::Role;
using Outcome = DailyRecommendationRecord::Outcome;
using Kind = AgentBlockSuggestion::Kind;
// lastEvent and eventCount both recognise UI events by this exact text, and lastEvent parses
// everything after it as JSON. If the wording here and the text the view model writes drift apart,
// eventCount returns 0 and lastEvent returns an empty object.
const QString kEventPrefix = QStringLiteral("UI action event (ground truth): ");

// Leaves the outcome unset, so the record starts at the default that the tests read back as
// Outcome::suggested. A test that expects suggested after an action is therefore checking that the
// action did not resolve the record.
DailyRecommendationRecord waitingRecord(const QUuid& id)
{
    return DailyRecommendationRecord{.id = id,
                                     .createdAt = at(8),
                                     .recommendationMessage = QStringLiteral("Rest your eyes"),
                                     .kind = QStringLiteral("group"),
                                     .title = QStringLiteral("Evening"),
                                     .details = QStringLiteral("details")};
}

/// A tracker with a Social group and one waiting daily recommendation record, and a view model attached to it.
struct ChatActions : RuleTracker
{
    // Fixed, since the record is seeded before the members exist.
    static inline const QUuid recommendationID =
        QUuid::fromString(QStringLiteral("5F0C2D1E-8A44-4C39-9B7E-2B1D6C3A9E10"));
    // Filled in the constructor body, because the group can be created only once the RuleTracker
    // base has built its tracker.
    QUuid social;
    // Built on the clock of the base class, so model and tracker share one time. As a member of
    // the derived struct it is destroyed before the base, and so before the tracker it is attached
    // to.
    BlockAgentChatViewModel model{*fixture.clock};

    // The state goes in through the base constructor, so the tracker starts out with the record.
    // The clock begins at at(9), one hour after the record's createdAt of at(8).
    ChatActions() : RuleTracker(at(9), seeded(recommendationID))
    {
        // The group is created before attach, so the model meets a tracker that already holds
        // Social and the waiting record.
        social = createGroup(QStringLiteral("Social"), {test::app(QStringLiteral("com.example.chat"))});
        model.attach(tracker.get(), nullptr);
    }

    // Static because it runs as an argument to the base constructor, before this object's own
    // members exist. The parameter hides the static member of the same name, so the caller passes
    // the ID explicitly.
    static PersistedBlockingState seeded(const QUuid& recommendationID)
    {
        PersistedBlockingState state;
        state.dailyRecommendationRecords = {waitingRecord(recommendationID)};
        return state;
    }

    // Looks the seeded record up afresh on each call, so it reflects whatever the last action
    // stored.
    Outcome recommendationOutcome() const
    {
        for (const DailyRecommendationRecord& record : tracker->dailyRecommendationRecords()) {
            if (record.id == recommendationID)
                return record.outcome;
        }
        // ADD_FAILURE marks the test as failed but does not leave the function, so a value still
        // has to be returned. No test here expects ignored, so the caller's own comparison fails
        // as well.
        ADD_FAILURE() << "the record is gone";
        return Outcome::ignored;
    }

    /// The last UI action event, parsed; empty when the last history message is none.
    QJsonObject lastEvent() const
    {
        // QList::last() needs a non-empty list, so an empty history is answered here with an empty
        // object.
        if (model.apiMessages().isEmpty())
            return {};
        const QString content = model.apiMessages().last().content.value_or(QString());
        if (!content.startsWith(kEventPrefix))
            return {};
        QJsonObject event = QJsonDocument::fromJson(content.mid(kEventPrefix.size()).toUtf8()).object();
        // Both fields are dropped so that tests can compare whole objects exactly. In return, no
        // test built on lastEvent notices a missing or wrong value in either. All other keys
        // count: one extra or missing key fails the comparison.
        event.remove(QStringLiteral("occurred_at"));
        event.remove(QStringLiteral("source"));
        return event;
    }
    // Counts over the whole history, where lastEvent looks at the final message alone. That makes
    // it the way to show that a repeated press added no second event.
    qsizetype eventCount() const
    {
        return std::count_if(model.apiMessages().cbegin(), model.apiMessages().cend(), [](const auto& message) {
            return message.content.value_or(QString()).startsWith(kEventPrefix);
        });
    }

    /// The transcript after the welcome line, as (role, text).
    QList<std::pair<Role, QString>> lines() const
    {
        QList<std::pair<Role, QString>> result;
        // Starting at 1 skips the welcome line. With no messages at all the loop does not run and
        // the result is empty.
        for (qsizetype i = 1; i < model.messages().size(); ++i)
            result.append({model.messages()[i].role, model.messages()[i].text});
        return result;
    }

    // Carries the ID of the seeded record whatever the source is. A chat suggestion therefore
    // matches the record by ID too, which lets the tests show that the source, not the ID alone,
    // decides whether the record is resolved.
    PendingGroupSuggestion groupSuggestion(const QString& name, SuggestionSource source) const
    {
        return {{.name = name,
                 .appTargets = {test::app(QStringLiteral("com.example.focus"), QStringLiteral("Focus App"))},
                 .websiteHosts = {QStringLiteral("news.example")}},
                recommendationID,
                source};
    }

    // Points at the real Social group and reuses the seeded record's ID, so approving it can both
    // start a block and resolve the record. Tests that need a refusal overwrite groupID
    // afterwards.
    AgentBlockSuggestion blockSuggestion(Kind kind, SuggestionSource source, bool strict = false) const
    {
        return {.id = recommendationID,
                .groupID = social,
                .groupName = QStringLiteral("Social"),
                .strictMode = strict,
                .kind = kind,
                .createdAt = at(8),
                .source = source};
    }

    // The literal true is strict mode, which the success event and the one-time block report back.
    // The website host is the group's sole target; a group without targets is refused a block, and
    // the rollback test relies on removing exactly this host.
    PendingGroupBlockBundle bundle(PendingGroupBlockBundle::BlockKind kind, SuggestionSource source,
                                   const QString& name = QStringLiteral("Evening")) const
    {
        return {{.name = name, .websiteHosts = {QStringLiteral("video.example")}},
                recommendationID,
                kind,
                true,
                {},
                {},
                source};
    }

    // Keeps the tracker's order, so comparing two of these lists also catches a reordering.
    QStringList groupNames() const
    {
        QStringList names;
        for (const AppGroup& group : tracker->appGroups())
            names.append(group.name);
        return names;
    }
};

// Turns an ID into the same text form that the events carry, so expected JSON can be written
// inline.
QString id(const QUuid& uuid)
{
    return uuidText(uuid);
}

} // namespace

// Runs the same approval for both sources. The visible result is identical; the difference is the
// daily record, which is accepted for dailyRecommendation and stays suggested for chat.
TEST(ChatCardActions, ApproveCreatesTheGroupOffersTheBlockChoiceAndResolvesADailyRecommendation)
{
    for (const SuggestionSource source : {SuggestionSource::chat, SuggestionSource::dailyRecommendation}) {
        ChatActions f;
        // A leftover edit context with an unrelated ID. Approving must clear this as well as the
        // suggestion, or a later save from the editor would be recorded against an edit that is
        // over.
        f.model.setPendingEditedGroupContext(EditedPendingGroupContext{QUuid::createUuid(), source});
        f.model.setPendingGroupSuggestion(f.groupSuggestion(QStringLiteral("Focus"), source));
        f.model.approveGroupSuggestion();

        EXPECT_FALSE(f.model.pendingGroupSuggestion());
        EXPECT_FALSE(f.model.pendingEditedGroupContext());
        EXPECT_TRUE(f.groupNames().contains(QStringLiteral("Focus")));
        EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::event, QStringLiteral("Created “Focus”.")}}));
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_group"},
                                              {"outcome", "success"},
                                              {"suggestion_id", id(f.recommendationID)},
                                              {"group_name", "Focus"},
                                              {"edited_before_save", false}}));
        // The lookup by name yields the group just made, whose ID the block choice must carry,
        // since the block will be created by group ID.
        const AppGroup created = *BlockAgentChatViewModel::newestGroup(QStringLiteral("Focus"), *f.tracker);
        ASSERT_TRUE(f.model.pendingPostGroupBlockChoice());
        EXPECT_EQ(f.model.pendingPostGroupBlockChoice()->groupID, created.id);
        EXPECT_EQ(f.model.pendingPostGroupBlockChoice()->groupName, QStringLiteral("Focus"));
        EXPECT_EQ(f.recommendationOutcome(), source == SuggestionSource::chat ? Outcome::suggested : Outcome::accepted);

        // A second press finds the slot empty.
        f.model.approveGroupSuggestion();
        EXPECT_EQ(f.lines().size(), 1);
    }
}

// The proposed "social" collides with the existing "Social", so group names are compared without
// regard to case. Unlike a refused block or bundle, a refused group suggestion is withdrawn rather
// than kept for another try.
TEST(ChatCardActions, ARefusedApproveShowsTheTrackerReasonAndWithdrawsTheSuggestion)
{
    ChatActions f;
    f.model.setPendingGroupSuggestion(
        f.groupSuggestion(QStringLiteral("social"), SuggestionSource::dailyRecommendation));
    f.model.approveGroupSuggestion();

    // One refusal text has three readers: the tracker's error, the assistant line in the
    // transcript and the event's error field must all agree.
    const QString refusal = *f.tracker->errorMessage();
    EXPECT_TRUE(refusal.contains(QStringLiteral("already exists"))) << qPrintable(refusal);
    EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::assistant, refusal}}));
    // The failure event has an error field in place of edited_before_save, and the group name is
    // reported as proposed.
    EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_group"},
                                          {"outcome", "failure"},
                                          {"suggestion_id", id(f.recommendationID)},
                                          {"group_name", "social"},
                                          {"error", refusal}}));
    EXPECT_FALSE(f.model.pendingGroupSuggestion());
    EXPECT_FALSE(f.model.pendingPostGroupBlockChoice());
    // Neither accepted nor rejected: the user agreed but nothing was created, so the record stays
    // open even though the card is gone.
    EXPECT_EQ(f.recommendationOutcome(), Outcome::suggested);
}

// Edit and dismiss both empty the slot. Edit moves the ID and source into the edit context and
// leaves the record open, with no transcript line; dismiss adds a line and rejects the record.
TEST(ChatCardActions, EditAndDismissWithdrawTheSuggestionEachInItsWay)
{
    ChatActions f;
    f.model.setPendingGroupSuggestion(
        f.groupSuggestion(QStringLiteral("Focus"), SuggestionSource::dailyRecommendation));
    f.model.editGroupSuggestion();
    // The context keeps the ID and source after the suggestion is gone, which is what
    // saveEditedGroupSuggestion later needs to name the suggestion in its event and resolve the
    // record.
    EXPECT_EQ(f.model.pendingEditedGroupContext(),
              (EditedPendingGroupContext{f.recommendationID, SuggestionSource::dailyRecommendation}));
    EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "edit_group_suggestion"},
                                          {"outcome", "editor_opened"},
                                          {"suggestion_id", id(f.recommendationID)},
                                          {"group_name", "Focus"}}));
    EXPECT_FALSE(f.model.pendingGroupSuggestion());
    EXPECT_TRUE(f.lines().isEmpty());
    EXPECT_EQ(f.recommendationOutcome(), Outcome::suggested);

    // Staged again because editing consumed the first one.
    f.model.setPendingGroupSuggestion(
        f.groupSuggestion(QStringLiteral("Focus"), SuggestionSource::dailyRecommendation));
    f.model.dismissGroupSuggestion();
    // Dismissing must also leave no edit context behind, although the earlier edit in this test
    // had set one.
    EXPECT_FALSE(f.model.pendingEditedGroupContext());
    EXPECT_FALSE(f.model.pendingGroupSuggestion());
    EXPECT_EQ(f.lastEvent()["outcome"], "dismissed");
    EXPECT_EQ(f.lines(),
              (QList<std::pair<Role, QString>>{{Role::event, QStringLiteral("Group suggestion dismissed.")}}));
    EXPECT_EQ(f.recommendationOutcome(), Outcome::rejected);
    EXPECT_FALSE(f.groupNames().contains(QStringLiteral("Focus")));
}

TEST(ChatCardActions, WithoutATrackerApproveWaitsButDismissStillDrops)
{
    RuleTracker rules;
    // This model is never attached to the tracker, so approval has nowhere to create the group. It
    // must leave the suggestion staged and write no event, so that the press can be repeated
    // later. Dismissing needs no tracker and works at once.
    BlockAgentChatViewModel model(*rules.fixture.clock);
    const PendingGroupSuggestion suggestion{
        {.name = QStringLiteral("Focus"), .websiteHosts = {QStringLiteral("a.example")}}, QUuid::createUuid()};
    model.setPendingGroupSuggestion(suggestion);
    model.approveGroupSuggestion();
    EXPECT_EQ(model.pendingGroupSuggestion(), suggestion);
    EXPECT_TRUE(model.apiMessages().isEmpty());
    model.dismissGroupSuggestion();
    EXPECT_FALSE(model.pendingGroupSuggestion());
    EXPECT_EQ(model.messages().last().text, QStringLiteral("Group suggestion dismissed."));
}

// The editor has already created the group when saveEditedGroupSuggestion is called, so the method
// creates nothing itself. It takes the saved name, finds that group, records the event under the
// suggestion ID from the edit context, offers the block choice and resolves the record.
TEST(ChatCardActions, TheSavedNameIsRecordedAndOffersItsBlockChoice)
{
    ChatActions f;
    f.model.setPendingEditedGroupContext(
        EditedPendingGroupContext{f.recommendationID, SuggestionSource::dailyRecommendation});
    // The sheet created the group under another name than the one proposed.
    f.createGroup(QStringLiteral("Deep Work"), {test::app(QStringLiteral("com.example.editor"))});

    // A name of nothing but whitespace is ignored: no line is written and the context survives, so
    // a later call with a real name still works.
    f.model.saveEditedGroupSuggestion(QStringLiteral("   \n"));
    EXPECT_TRUE(f.model.pendingEditedGroupContext());
    EXPECT_TRUE(f.lines().isEmpty());

    // The name is trimmed before use. "  Deep Work \n" becomes "Deep Work" in the line, in the
    // event and in the group lookup.
    f.model.saveEditedGroupSuggestion(QStringLiteral("  Deep Work \n"));
    EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{
                             {Role::event, QStringLiteral("Created “Deep Work” with your changes.")}}));
    // Same action and outcome as a direct approval; edited_before_save set to true is what tells
    // the two apart.
    EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_group"},
                                          {"outcome", "success"},
                                          {"suggestion_id", id(f.recommendationID)},
                                          {"group_name", "Deep Work"},
                                          {"edited_before_save", true}}));
    ASSERT_TRUE(f.model.pendingPostGroupBlockChoice());
    EXPECT_EQ(f.model.pendingPostGroupBlockChoice()->groupName, QStringLiteral("Deep Work"));
    EXPECT_FALSE(f.model.pendingEditedGroupContext());
    EXPECT_EQ(f.recommendationOutcome(), Outcome::accepted);
}

// newestGroup trims and case-folds the name it is asked for, then picks the most recent match.
// Group 5 has the latest times of all but another name, so the name has to be matched before times
// are compared.
TEST(ChatCardActions, TheNewestGroupOfTheNameWins)
{
    // The number must stay a single digit. The UUID text ends in eleven zeros plus the number,
    // which makes the required twelve digits; a two-digit number would give a malformed string,
    // and QUuid::fromString would return a null ID.
    const auto group = [](int number, const char* name, Date created, Date updated) {
        return AppGroup{{.name = QString::fromUtf8(name), .websiteHosts = {QStringLiteral("h%1.example").arg(number)}},
                        QUuid::fromString(QStringLiteral("00000000-0000-0000-0000-00000000000%1").arg(number)),
                        created,
                        updated};
    };
    PersistedBlockingState state;
    // Groups 2 and 3 were both created at at(9), so the later update at at(10) decides for 3.
    // Group 4 has the same times as 3 but a trailing space in its stored name, and it must not be
    // the one returned.
    state.appGroups = {group(1, "Focus", at(8), at(8)), group(2, "focus", at(9), at(9)),
                       group(3, "FOCUS", at(9), at(10)), group(4, "FOCUS ", at(9), at(10)),
                       group(5, "Other", at(11), at(11))};
    // The clock starts after the latest timestamp in the list, so no group lies in the future.
    RuleTracker rules(at(12), state);
    const struct
    {
        const char* name;
        // Number of the expected group, counted from 1, with 0 for no match.
        int expected;
    } cases[] = {{"focus", 3}, {"  Focus\n", 3}, {"other", 5}, {"   ", 0}, {"Missing", 0}};
    for (const auto& c : cases) {
        const std::optional<AppGroup> found =
            BlockAgentChatViewModel::newestGroup(QString::fromUtf8(c.name), *rules.tracker);
        if (c.expected == 0) {
            EXPECT_FALSE(found) << c.name;
            continue;
        }
        ASSERT_TRUE(found) << c.name;
        // Group numbers start at 1 and list positions at 0, so expected 3 reads appGroups[2].
        EXPECT_EQ(found->id, state.appGroups[c.expected - 1].id) << c.name;
    }
}

// Each row gives the staged kind together with the configuration text and transcript line it must
// produce. Strict mode alternates between rows so that the event cannot pass with a fixed value.
TEST(ChatCardActions, ApproveMakesTheBlockOfEachKind)
{
    const struct
    {
        const char* name;
        Kind kind;
        bool strict;
        const char* configuration;
        const char* blockType;
        const char* line;
    } cases[] = {
        {"one-time", Kind::oneTime(45), true, "duration_minutes=45", "one_time",
         "Started a 45-minute block on “Social”."},
        {"scheduled", Kind::recurringScheduled(1320, 1600), false,
         "condition=scheduled start_minute_of_day=1320 end_minute_of_day=1600", "recurring",
         "Created a recurring block on “Social”."},
        {"usage limit", Kind::recurringUsageLimit(90), true, "condition=usage_limit minutes_per_day=90", "recurring",
         "Created a 90-minute daily limit on “Social”."},
        {"always", Kind::recurringAlways(), false, "condition=always", "recurring",
         "Created an always-on recurring block on “Social”."},
    };
    for (const auto& c : cases) {
        ChatActions f;
        // Block suggestions are staged on the tracker, not on the view model as group suggestions
        // and bundles are. Tests therefore set and read them there, while the approve, edit and
        // dismiss actions stay on the model.
        f.tracker->setPendingAgentBlockSuggestion(
            f.blockSuggestion(c.kind, SuggestionSource::dailyRecommendation, c.strict));
        f.model.approveBlockSuggestion();

        EXPECT_FALSE(f.tracker->pendingAgentBlockSuggestion()) << c.name;
        EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::event, QString::fromUtf8(c.line)}})) << c.name;
        // configuration describes the kind that was staged, not the block that was stored. In the
        // scheduled row the event says end_minute_of_day=1600 while the stored window ends at
        // 1439.
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_block"},
                                              {"outcome", "success"},
                                              {"suggestion_id", id(f.recommendationID)},
                                              {"group_id", id(f.social)},
                                              {"group_name", "Social"},
                                              {"block_type", c.blockType},
                                              {"strict_mode", c.strict},
                                              {"configuration", c.configuration}}))
            << c.name;
        EXPECT_EQ(f.recommendationOutcome(), Outcome::accepted) << c.name;
        if (c.kind.which() == Kind::Case::oneTime) {
            ASSERT_EQ(f.tracker->sessionBlocks().size(), 1) << c.name;
            const SessionBlock& block = f.tracker->sessionBlocks().first();
            // Dates differ in seconds, so 45 minutes is 2700.0.
            EXPECT_EQ(block.blockedUntil - block.startedAt, 45 * 60.0);
            EXPECT_TRUE(block.strictMode);
            // The suggestion sets no break values, and the resulting block must come out with no
            // breaks at all.
            EXPECT_EQ(block.breakDurationMinutes, 0);
            EXPECT_EQ(block.breakLimitCount, 0);
            continue;
        }
        // Past this point the kind is recurring, since the one-time row has already moved on to
        // the next case.
        ASSERT_EQ(f.tracker->recurringBlocks().size(), 1) << c.name;
        const RecurringBlock::Condition& condition = f.tracker->recurringBlocks().first().condition;
        switch (c.kind.which()) {
        case Kind::Case::recurringScheduled:
            // The window is clamped into the day; the event keeps the staged numbers.
            EXPECT_EQ(condition, RecurringBlock::Condition::scheduled({1320, 1439}).normalized()) << c.name;
            break;
        case Kind::Case::recurringUsageLimit:
            EXPECT_EQ(condition.minutesPerDay(), 90) << c.name;
            break;
        // The always row is the one left over: one-time was handled above, and the other two kinds
        // have their own cases.
        default:
            EXPECT_EQ(condition.kind(), RecurringBlock::Condition::Kind::always) << c.name;
        }
    }
}

// A refused block stays on its card and its record stays open, so the user can press again. This
// differs from a refused group suggestion, which is withdrawn.
TEST(ChatCardActions, ARefusedApproveKeepsTheCardForAnotherTry)
{
    ChatActions f;
    AgentBlockSuggestion suggestion = f.blockSuggestion(Kind::oneTime(30), SuggestionSource::dailyRecommendation);
    // A fresh ID that matches no group makes the tracker refuse. groupName still says Social, and
    // the failure event reports that name.
    suggestion.groupID = QUuid::createUuid();
    f.tracker->setPendingAgentBlockSuggestion(suggestion);
    f.model.approveBlockSuggestion();

    const QString refusal = *f.tracker->errorMessage();
    EXPECT_EQ(refusal, QStringLiteral("Select a valid app group."));
    EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::assistant, refusal}}));
    // The expected event has no group_id, unlike the success event, because the comparison is
    // exact and the staged ID names no group.
    EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_block"},
                                          {"outcome", "failure"},
                                          {"suggestion_id", id(f.recommendationID)},
                                          {"group_name", "Social"},
                                          {"error", refusal}}));
    EXPECT_EQ(f.tracker->pendingAgentBlockSuggestion(), suggestion);
    EXPECT_EQ(f.recommendationOutcome(), Outcome::suggested);

    // With the cause gone the same card succeeds and resolves the record once.
    suggestion.groupID = f.social;
    // Replaces the staged suggestion with one that differs only in groupID, keeping the ID that
    // ties it to the daily record.
    f.tracker->setPendingAgentBlockSuggestion(suggestion);
    f.model.approveBlockSuggestion();
    EXPECT_EQ(f.tracker->sessionBlocks().size(), 1);
    EXPECT_EQ(f.recommendationOutcome(), Outcome::accepted);
}

// Editing writes an event and nothing else: the suggestion stays staged, so the same card can
// still be dismissed afterwards. Dismissing clears it from the tracker and rejects the record if
// the source was daily.
TEST(ChatCardActions, EditRecordsOnlyAndDismissDropsTheSuggestion)
{
    for (const SuggestionSource source : {SuggestionSource::chat, SuggestionSource::dailyRecommendation}) {
        ChatActions f;
        const AgentBlockSuggestion suggestion = f.blockSuggestion(Kind::recurringAlways(), source);
        f.tracker->setPendingAgentBlockSuggestion(suggestion);
        f.model.editBlockSuggestion();
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "edit_block_suggestion"},
                                              {"outcome", "editor_opened"},
                                              {"suggestion_id", id(f.recommendationID)},
                                              {"group_name", "Social"}}));
        EXPECT_EQ(f.tracker->pendingAgentBlockSuggestion(), suggestion);
        EXPECT_TRUE(f.lines().isEmpty());

        f.model.dismissBlockSuggestion();
        EXPECT_FALSE(f.tracker->pendingAgentBlockSuggestion());
        // A dismissal is reported as action create_block with outcome dismissed, whereas editing
        // has an action name of its own.
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_block"},
                                              {"outcome", "dismissed"},
                                              {"suggestion_id", id(f.recommendationID)},
                                              {"group_name", "Social"}}));
        EXPECT_EQ(f.lines(),
                  (QList<std::pair<Role, QString>>{{Role::event, QStringLiteral("Block suggestion dismissed.")}}));
        EXPECT_EQ(f.recommendationOutcome(), source == SuggestionSource::chat ? Outcome::suggested : Outcome::rejected);
        EXPECT_TRUE(f.tracker->recurringBlocks().isEmpty());
    }
}

// Choosing a block type after creating a group stages a suggestion but starts nothing; the user
// still has to approve it. The defaults are 60 minutes for one-time and the window 540 to 1020,
// that is 9:00 to 17:00, for recurring.
TEST(ChatCardActions, OneTimeAndRecurringStageADefaultSuggestionInPlaceOfAnyOther)
{
    const struct
    {
        const char* name;
        // A pointer to a member function, so the call below needs its parentheses: the
        // function-call operator binds tighter than the member access.
        void (BlockAgentChatViewModel::*choose)();
        Kind kind;
        const char* outcome;
    } cases[] = {
        {"one-time", &BlockAgentChatViewModel::choosePostGroupOneTimeBlock, Kind::oneTime(60), "one_time_selected"},
        {"recurring", &BlockAgentChatViewModel::choosePostGroupRecurringBlock, Kind::recurringScheduled(540, 1020),
         "recurring_selected"},
    };
    for (const auto& c : cases) {
        ChatActions f;
        // A strict 5-minute suggestion already sits in the slot. It differs from both defaults in
        // ID, strict mode and kind, so any value that leaked from it into the new suggestion would
        // show.
        f.tracker->setPendingAgentBlockSuggestion(f.blockSuggestion(Kind::oneTime(5), SuggestionSource::chat, true));
        f.model.setPendingPostGroupBlockChoice(
            PendingPostGroupBlockChoice{QUuid::createUuid(), f.social, QStringLiteral("Social")});
        (f.model.*c.choose)();

        ASSERT_TRUE(f.tracker->pendingAgentBlockSuggestion()) << c.name;
        const AgentBlockSuggestion& staged = *f.tracker->pendingAgentBlockSuggestion();
        // The replacement gets an ID of its own. Keeping the old one would tie it to the seeded
        // daily record.
        EXPECT_NE(staged.id, f.recommendationID) << c.name;
        EXPECT_EQ(staged.groupID, f.social) << c.name;
        EXPECT_EQ(staged.groupName, QStringLiteral("Social")) << c.name;
        EXPECT_FALSE(staged.strictMode) << c.name;
        EXPECT_EQ(staged.kind, c.kind) << c.name;
        EXPECT_EQ(staged.source, SuggestionSource::chat) << c.name;
        // The staging time comes from the shared clock, which still stands at at(9), and not from
        // the replaced suggestion's at(8).
        EXPECT_EQ(staged.createdAt, at(9)) << c.name;
        EXPECT_FALSE(staged.recommendationMessage) << c.name;
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "post_group_block_choice"},
                                              {"outcome", c.outcome},
                                              {"group_id", id(f.social)},
                                              {"group_name", "Social"}}))
            << c.name;
        EXPECT_FALSE(f.model.pendingPostGroupBlockChoice()) << c.name;
        EXPECT_TRUE(f.lines().isEmpty()) << c.name;
        // Checked together with the empty transcript: a choice alone must not look like a started
        // block.
        EXPECT_TRUE(f.tracker->sessionBlocks().isEmpty() && f.tracker->recurringBlocks().isEmpty()) << c.name;
    }
}

TEST(ChatCardActions, NotNowSaysSoOnceAndStartsNothing)
{
    ChatActions f;
    f.model.setPendingPostGroupBlockChoice(
        PendingPostGroupBlockChoice{QUuid::createUuid(), f.social, QStringLiteral("Social")});
    f.model.declinePostGroupBlock();
    // The first call empties the slot, so this one must do nothing. A missing guard would show as
    // a second line and an eventCount of 2.
    f.model.declinePostGroupBlock();
    EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::event, QStringLiteral("No block created.")}}));
    EXPECT_EQ(f.eventCount(), 1);
    EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "post_group_block_choice"},
                                          {"outcome", "not_now"},
                                          {"group_id", id(f.social)},
                                          {"group_name", "Social"}}));
    EXPECT_FALSE(f.tracker->pendingAgentBlockSuggestion());
}

// A bundle creates a group and then a block on that group in one press. The checks tie the two
// together by comparing the block's groupID with the ID found through newestGroup.
TEST(ChatCardActions, ApproveCreatesTheGroupAndItsBlock)
{
    using BlockKind = PendingGroupBlockBundle::BlockKind;
    const struct
    {
        const char* name;
        BlockKind kind;
        const char* line;
    } cases[] = {
        {"one-time", BlockKind::oneTime(30), "Created “Evening” and its one-time block."},
        {"scheduled", BlockKind::recurring(RecurringBlock::Condition::scheduled({1320, 420})),
         "Created “Evening” and its recurring block."},
    };
    for (const auto& c : cases) {
        ChatActions f;
        f.model.setPendingGroupBlockBundle(f.bundle(c.kind, SuggestionSource::dailyRecommendation));
        f.model.approveGroupBlockBundle();

        const std::optional<AppGroup> group =
            BlockAgentChatViewModel::newestGroup(QStringLiteral("Evening"), *f.tracker);
        ASSERT_TRUE(group) << c.name;
        if (c.kind.isOneTime()) {
            ASSERT_EQ(f.tracker->sessionBlocks().size(), 1) << c.name;
            EXPECT_EQ(f.tracker->sessionBlocks().first().groupID, group->id);
            // The clock stands at at(9), so a 30-minute block ends at at(9, 30).
            EXPECT_EQ(f.tracker->sessionBlocks().first().blockedUntil, at(9, 30));
            EXPECT_TRUE(f.tracker->sessionBlocks().first().strictMode);
        } else {
            ASSERT_EQ(f.tracker->recurringBlocks().size(), 1) << c.name;
            EXPECT_EQ(f.tracker->recurringBlocks().first().groupID, group->id);
            // An end before the start is a valid window that runs past midnight: 1320 to 420 is
            // 22:00 to 7:00. It must be stored as given, neither swapped nor refused.
            EXPECT_EQ(f.tracker->recurringBlocks().first().condition.window(), (ScheduledWindow{1320, 420}));
        }
        EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::event, QString::fromUtf8(c.line)}})) << c.name;
        // recommendation_message is present but empty, because the bundle helper supplies no
        // message.
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_group_with_block"},
                                              {"outcome", "success"},
                                              {"suggestion_id", id(f.recommendationID)},
                                              {"group_name", "Evening"},
                                              {"recommendation_message", ""},
                                              {"strict_mode", true}}))
            << c.name;
        EXPECT_FALSE(f.model.pendingGroupBlockBundle()) << c.name;
        EXPECT_EQ(f.recommendationOutcome(), Outcome::accepted) << c.name;

        // The bundle slot is empty after success, so a second press must not create another group
        // or block.
        f.model.approveGroupBlockBundle();
        EXPECT_EQ(f.lines().size(), 1) << c.name;
    }
}

// Whichever half is at fault, the block or the group name, the outcome is the same: no group, no
// block, an unchanged card and an open record. The window ending at 1440 is one minute past the
// last valid value of 1439 and is refused here, whereas approving a single block suggestion clamps
// such an end.
TEST(ChatCardActions, ARefusalCreatesNothingAndKeepsTheCard)
{
    using BlockKind = PendingGroupBlockBundle::BlockKind;
    using Condition = RecurringBlock::Condition;
    const struct
    {
        const char* name;
        BlockKind kind;
        const char* groupName;
        const char* message;
    } cases[] = {
        {"zero minutes", BlockKind::oneTime(0), "Evening", "Block duration must be greater than zero."},
        {"window past the day", BlockKind::recurring(Condition::scheduled({600, 1440})), "Evening",
         "Scheduled window times are invalid."},
        {"zero limit", BlockKind::recurring(Condition::usageLimit(0)), "Evening",
         "Usage-limit minutes must be greater than zero."},
        {"name taken", BlockKind::recurring(Condition::always()), "SOCIAL",
         "An app group named \"SOCIAL\" already exists."},
    };
    for (const auto& c : cases) {
        ChatActions f;
        // Taken before the approval so that a group created and then left behind would show up in
        // the comparison.
        const QStringList groupsBefore = f.groupNames();
        const PendingGroupBlockBundle bundle =
            f.bundle(c.kind, SuggestionSource::dailyRecommendation, QString::fromUtf8(c.groupName));
        f.model.setPendingGroupBlockBundle(bundle);
        f.model.approveGroupBlockBundle();

        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(f.tracker->errorMessage(), message) << c.name;
        EXPECT_EQ(f.groupNames(), groupsBefore) << c.name;
        EXPECT_TRUE(f.tracker->sessionBlocks().isEmpty() && f.tracker->recurringBlocks().isEmpty()) << c.name;
        EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::assistant, message}})) << c.name;
        // The failure event leaves out strict_mode and recommendation_message and adds error.
        // group_name is the name as proposed, so the last row reports SOCIAL and not the existing
        // Social.
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_group_with_block"},
                                              {"outcome", "failure"},
                                              {"suggestion_id", id(f.recommendationID)},
                                              {"group_name", c.groupName},
                                              {"error", message}}))
            << c.name;
        // Compares the whole bundle, not just its presence, so a failed approval must not alter
        // the card either.
        EXPECT_EQ(f.model.pendingGroupBlockBundle(), bundle) << c.name;
        EXPECT_EQ(f.recommendationOutcome(), Outcome::suggested) << c.name;
    }
}

// Forces the refusal to fall between the two steps: the group is created, then loses its target,
// then the block is refused. The approval must undo the group it made, both in memory and in the
// store, and still report why the block failed.
TEST(ChatCardActions, ABlockRefusedAfterTheGroupWasMadeTakesTheGroupAway)
{
    ChatActions f;
    const QList<AppGroup> groupsBefore = f.tracker->appGroups();
    // Whatever made the group unusable between its creation and its block: here its only target goes away the
    // moment it is stored, as another window could do.
    bool interfered = false;
    // The handler runs directly inside the tracker's signal, so it finishes its change before the
    // approval goes on to create the block.
    QObject::connect(f.tracker.get(), &AppUsageTracker::publishedFieldChanged, [&](AppUsageTracker::Field field) {
        if (field != AppUsageTracker::Field::AppGroups || interfered)
            return;
        // Set before anything is changed, because the delete and the reload below alter the groups
        // themselves and could bring the signal back into this handler.
        interfered = true;
        for (const AppGroup& group : f.tracker->appGroups()) {
            if (group.name == QStringLiteral("Evening")) {
                f.tracker->rules().deleteAppGroup(group.id);
                PersistedBlockingState state = f.stored();
                AppGroup emptied = group;
                // The bundle's group has website hosts and no app targets, so clearing the hosts
                // leaves it with nothing to block. Its ID stays the same, which is why the block
                // is refused for missing targets and not for an unknown group.
                emptied.websiteHosts.clear();
                state.appGroups = f.tracker->appGroups();
                state.appGroups.append(emptied);
                f.fixture.store->setString(tracker::RuleBook::kBlockingStateKey,
                                           QString::fromUtf8(encodePersistedBlockingState(state)));
                // Makes the tracker take over the edited state from the store. Without this it
                // would go on using the groups it holds in memory and the block would start.
                f.tracker->loadPersistedBlockingState();
            }
        }
    });
    const PendingGroupBlockBundle bundle =
        f.bundle(PendingGroupBlockBundle::BlockKind::oneTime(30), SuggestionSource::dailyRecommendation);
    f.model.setPendingGroupBlockBundle(bundle);
    f.model.approveGroupBlockBundle();

    // Shows that the handler really ran; otherwise the checks below could pass or fail for another
    // reason.
    ASSERT_TRUE(interfered);
    EXPECT_EQ(f.tracker->appGroups(), groupsBefore);
    // The store is checked apart from the tracker, since a group removed only from memory would
    // return at the next load.
    EXPECT_EQ(f.stored().appGroups, groupsBefore);
    EXPECT_TRUE(f.tracker->sessionBlocks().isEmpty());
    const QString refusal = QStringLiteral("Selected group has no targets.");
    // Removing the group must not replace or clear the tracker's error, as the user needs to see
    // the reason for the refused block.
    EXPECT_EQ(f.tracker->errorMessage(), refusal);
    EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::assistant, refusal}}));
    EXPECT_EQ(f.model.pendingGroupBlockBundle(), bundle);
    EXPECT_EQ(f.recommendationOutcome(), Outcome::suggested);
}

// Both sources share the method and the event, but the transcript line and the record differ. The
// daily source gives "Recommendation dismissed." and rejects the record; the chat source names the
// group and block and leaves the record suggested.
TEST(ChatCardActions, TheSecondButtonDropsTheBundleWithTheLineOfItsSource)
{
    const struct
    {
        SuggestionSource source;
        const char* line;
        Outcome outcome;
    } cases[] = {
        {SuggestionSource::dailyRecommendation, "Recommendation dismissed.", Outcome::rejected},
        {SuggestionSource::chat, "Group and block suggestion dismissed.", Outcome::suggested},
    };
    for (const auto& c : cases) {
        ChatActions f;
        f.model.setPendingGroupBlockBundle(f.bundle(PendingGroupBlockBundle::BlockKind::oneTime(30), c.source));
        f.model.dismissGroupBlockBundle();
        EXPECT_FALSE(f.model.pendingGroupBlockBundle()) << c.line;
        EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::event, QString::fromUtf8(c.line)}}));
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "create_group_with_block"},
                                              {"outcome", "dismissed"},
                                              {"suggestion_id", id(f.recommendationID)},
                                              {"group_name", "Evening"}}));
        EXPECT_EQ(f.recommendationOutcome(), c.outcome) << c.line;
    }
}

// A change is cleared whether it succeeds or fails, unlike block suggestions and bundles, which
// stay for another try. The record follows the result: accepted on success and rejected on
// failure. Deleting a group that no longer exists counts as success, since the wanted state is
// already there.
TEST(ChatCardActions, ApproveAppliesTheChangeAndAlwaysClearsIt)
{
    struct Case
    {
        const char* name;
        // Prepares the tracker as well as building the change, for example by starting the block
        // that the change will edit. It therefore has to run on the same ChatActions that is
        // approved later.
        std::function<PendingAgentMutation::Kind(ChatActions&)> kind;
        const char* action;
        bool success;
        // Called after the approval, because a refusal text from the tracker does not exist before
        // then.
        std::function<QString(ChatActions&)> text;
    };
    const auto fixed = [](const char* text) { return [text](ChatActions&) { return QString::fromUtf8(text); }; };
    const auto trackerText = [](ChatActions& f) { return f.tracker->errorMessage().value_or(QString()); };
    const Case cases[] = {
        {"update",
         [](ChatActions& f) {
             return MutationUpdateGroup{
                 {.name = QStringLiteral("Social Media"), .websiteHosts = {QStringLiteral("x.example")}}, f.social};
         },
         "update_group", true, fixed("Updated the group.")},
        {"delete in use",
         [](ChatActions& f) {
             // A running block on Social makes the tracker refuse the delete, so this row
             // exercises the failure path with the tracker's own message.
             EXPECT_TRUE(f.tracker->rules().startSessionBlock(f.social, 600, false, 0, 0));
             return MutationDeleteGroup{f.social, QStringLiteral("Social")};
         },
         "delete_group", false, trackerText},
        {"delete gone",
         [](ChatActions&) {
             return MutationDeleteGroup{QUuid::createUuid(), QStringLiteral("Old name")};
         },
         "delete_group", true, fixed("Deleted “Old name”.")},
        {"one-time",
         [](ChatActions& f) {
             EXPECT_TRUE(f.tracker->rules().startSessionBlock(f.social, 600, false, 0, 0));
             return MutationEditOneTimeBlock{f.lastSessionBlockID(), 45};
         },
         "edit_one_time_block", true, fixed("Updated the one-time block.")},
        {"recurring gone",
         [](ChatActions& f) {
             // Leaves an unrelated error on the tracker beforehand. The result must be the fixed
             // text about the missing block, which shows that an old error is not passed off as
             // the reason.
             f.tracker->setErrorMessage(QStringLiteral("Something else"));
             return MutationEditRecurringBlock{.blockID = QUuid::createUuid(), .groupID = f.social};
         },
         "edit_recurring_block", false, fixed("Could not edit that block because it no longer exists.")},
        {"recurring",
         [](ChatActions& f) {
             EXPECT_TRUE(
                 f.tracker->rules().createRecurringBlock(f.social, RecurringBlock::Condition::always(), false, 0, 0));
             return MutationEditRecurringBlock{.blockID = f.lastRecurringBlockID(),
                                               .groupID = f.social,
                                               .condition = RecurringBlock::Condition::usageLimit(30)};
         },
         "edit_recurring_block", true, fixed("Updated the recurring block.")},
    };
    for (const Case& c : cases) {
        ChatActions f;
        const PendingAgentMutation mutation{.id = f.recommendationID,
                                            .kind = c.kind(f),
                                            .title = QStringLiteral("Change %1").arg(QString::fromUtf8(c.name)),
                                            .source = SuggestionSource::dailyRecommendation};
        f.model.setPendingAgentMutation(mutation);
        f.model.approveAgentMutation();

        const QString text = c.text(f);
        // Guards the row that reads its text from the tracker: without an error there, the
        // expected text would be empty and the comparison below would lose its meaning.
        EXPECT_FALSE(text.isEmpty()) << c.name;
        EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{c.success ? Role::event : Role::assistant, text}}))
            << c.name;
        // Changes are identified by mutation_id, not suggestion_id, and the result field is
        // present on success and failure alike.
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", c.action},
                                              {"outcome", c.success ? "success" : "failure"},
                                              {"mutation_id", id(f.recommendationID)},
                                              {"title", mutation.title},
                                              {"result", text}}))
            << c.name;
        EXPECT_FALSE(f.model.pendingAgentMutation()) << c.name;
        EXPECT_EQ(f.recommendationOutcome(), c.success ? Outcome::accepted : Outcome::rejected) << c.name;
    }
}

// Checks the tracker's contents after a change, where the table above checks what the panel
// reports.
TEST(ChatCardActions, TheAppliedChangesReachTheTracker)
{
    ChatActions f;
    ASSERT_TRUE(f.tracker->rules().startSessionBlock(f.social, 600, false, 0, 0));
    f.model.setPendingAgentMutation(
        PendingAgentMutation{.id = QUuid::createUuid(), .kind = MutationEditOneTimeBlock{f.lastSessionBlockID(), 45}});
    // The clock moves on five minutes so that counting from the start of the block and counting
    // from the approval give different ends.
    f.setNow(at(9, 5));
    f.model.approveAgentMutation();
    // The new duration counts from the approval: at(9, 5) plus 45 times 60, or 2700 seconds, ends
    // at at(9, 50). Counted from the block's start it would end at at(9, 45).
    EXPECT_EQ(f.tracker->sessionBlocks().first().blockedUntil, at(9, 5) + 2700.0);

    // The block on this group runs until at(9, 50), so the update is applied while the group is in
    // use. An active non-strict block stops a delete but not this edit.
    f.model.setPendingAgentMutation(PendingAgentMutation{
        .id = QUuid::createUuid(),
        .kind = MutationUpdateGroup{
            {.name = QStringLiteral("Social Media"), .websiteHosts = {QStringLiteral("x.example")}}, f.social}});
    f.model.approveAgentMutation();
    EXPECT_EQ(f.groupNames(), QStringList{QStringLiteral("Social Media")});
    EXPECT_EQ(f.tracker->appGroups().first().websiteHosts, QStringList{QStringLiteral("x.example")});
}

TEST(ChatCardActions, CancelAndRejectDropTheChangeAndOnlyTheDailyOneIsRejected)
{
    for (const SuggestionSource source : {SuggestionSource::chat, SuggestionSource::dailyRecommendation}) {
        ChatActions f;
        f.model.setPendingAgentMutation(PendingAgentMutation{.id = f.recommendationID,
                                                             .kind = MutationDeleteGroup{f.social, "Social"},
                                                             .title = QStringLiteral("Delete Social"),
                                                             .source = source});
        // One method serves both sources. Its event uses the action pending_mutation whatever the
        // change was, so the reader learns which change it was from mutation_id and title.
        f.model.dismissAgentMutation();
        EXPECT_FALSE(f.model.pendingAgentMutation());
        EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "pending_mutation"},
                                              {"outcome", "dismissed"},
                                              {"mutation_id", id(f.recommendationID)},
                                              {"title", "Delete Social"}}));
        EXPECT_EQ(f.lines(), (QList<std::pair<Role, QString>>{{Role::event, QStringLiteral("Change dismissed.")}}));
        EXPECT_EQ(f.recommendationOutcome(), source == SuggestionSource::chat ? Outcome::suggested : Outcome::rejected);
        // The staged change was a delete, so finding Social still there shows that dismissing
        // applied nothing.
        EXPECT_EQ(f.groupNames(), QStringList{QStringLiteral("Social")});
    }
}

// handleAppStateChange writes each accepted event twice: the full text goes into the history for
// the model, and a short summary goes into the transcript for the user.
TEST(ChatCardActions, AContextEventBecomesAnEventForTheModelAndItsSummaryLine)
{
    ChatActions f;
    // Text that is empty after trimming leaves neither a line nor an event.
    f.model.handleAppStateChange(AgentContextEvent{QUuid::createUuid(), QStringLiteral(" \n\t "), at(9)});
    EXPECT_TRUE(f.lines().isEmpty());
    EXPECT_EQ(f.eventCount(), 0);

    // duration_minutes appears twice: 25 for the block that was started and 60 for the one
    // suggested. The summary must take the first and read 25m; a parser that lets later keys
    // overwrite earlier ones would show 60 minutes.
    const QString text =
        QStringLiteral("ui_block_created source=agent_suggestion suggestion_id=%1 group_id=%2 group_name=\"Social\" "
                       "block_type=one_time strict_mode=true duration_minutes=25 break_minutes=0 break_limit=0 "
                       "suggested_kind=one_time duration_minutes=60")
            .arg(id(QUuid::createUuid()), id(f.social));
    // The added spaces and newline must be trimmed off, because the event below is compared with
    // the bare text.
    f.model.handleAppStateChange(AgentContextEvent{QUuid::createUuid(), QStringLiteral("  ") + text + "\n", at(9)});
    EXPECT_EQ(f.lines(),
              (QList<std::pair<Role, QString>>{{Role::event, QStringLiteral("Block started: Social (strict, 25m).")}}));
    EXPECT_EQ(f.lastEvent(), (QJsonObject{{"action", "app_state_change"}, {"outcome", "success"}, {"event", text}}));
}
