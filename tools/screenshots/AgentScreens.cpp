/*
 * Fills the Block Agent chat with a made-up conversation and photographs it, then does the same
 * for five kinds of pending proposal, first one by one and then together. Proposals are staged by
 * setting pending values on the chat's view model or on the tracker, and the widget is captured
 * afterwards. The pending values stay set until cleared, so the order of clearing and staging
 * decides which cards a picture holds. At the end a message is sent through the model and the
 * reply is awaited before the last picture.
 */
#include "AgentScreens.h"

#include <QElapsedTimer>

#include "agent/BlockAgentChatViewModel.h"
#include "app/VesperApp.h"
#include "tracker/AppUsageTracker.h"
#include "ui/agent/BlockAgentChatView.h"
#include "ui/main/ContentView.h"

#include <QTextStream>

namespace vesper::screenshots {

using namespace Qt::Literals::StringLiterals;
using Role = agent::BlockAgentChatViewModel::ChatMessage::Role;

namespace {

// Pending proposals live in two places: four on the chat's model and the block suggestion on the
// tracker. A new kind of card needs its reset here too, or it would linger in the pictures of the
// others.
void clearProposals(agent::BlockAgentChatViewModel& model, AppUsageTracker& tracker)
{
    model.setPendingGroupSuggestion(std::nullopt);
    model.setPendingPostGroupBlockChoice(std::nullopt);
    model.setPendingGroupBlockBundle(std::nullopt);
    model.setPendingAgentMutation(std::nullopt);
    tracker.setPendingAgentBlockSuggestion(std::nullopt);
}

} // namespace

void shootAgentScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    auto* chat = content.findChild<ui::chat::BlockAgentChatView*>();
    AppUsageTracker& tracker = *vesper.tracker();
    // The check on the groups must come before first() below, which may not be called on an empty
    // list. The function then returns without a picture, and the caller carries on.
    if (!chat || tracker.appGroups().isEmpty()) {
        QTextStream(stderr) << "the Block Agent panel or the demo groups are missing\n";
        return;
    }
    agent::BlockAgentChatViewModel& model = chat->viewModel();
    const AppGroup& group = tracker.appGroups().first();

    model.appendMessage(u"I keep opening social apps after dinner. Can you help?"_s, Role::user);
    model.appendMessage(u"You spent 2 h 10 min in "_s + group.name +
                            u" this week, most of it between 9 PM and 11 PM. A daily limit of 30 minutes would "
                            "keep the evenings for you. Shall I suggest one?"_s,
                        Role::assistant);
    model.appendMessage(u"Yes, and make it strict."_s, Role::user);
    model.appendMessage(u"Block suggestion dismissed."_s, Role::event);
    model.appendMessage(u"Created “Evening Focus”."_s, Role::event);
    model.appendMessage(u"Done. The limit starts counting today."_s, Role::assistant);
    shoot.window(u"agent-chat"_s);

    const agent::PendingGroupSuggestion groupSuggestion{
        {.name = u"Evening Focus"_s,
         .appTargets = {{u"Discord"_s, u"discord"_s}, {u"Slack"_s, u"com.slack.Slack"_s}},
         .websiteHosts = {u"reddit.com"_s, u"x.com"_s},
         .websiteKeywords = {u"shorts"_s},
         .blocksAdultSites = true},
        QUuid::createUuid()};
    const agent::PendingPostGroupBlockChoice choice{QUuid::createUuid(), group.id, group.name};
    // The schedule is given in minutes after midnight: 1320 is 22:00 and 420 is 7:00, so the end
    // is the smaller number because the block runs past midnight. The start agrees with the 10 PM
    // in the explanation text.
    const agent::PendingGroupBlockBundle bundle{
        {.name = u"Late Night"_s, .appTargets = {{u"Steam"_s, u"steam"_s}}, .websiteHosts = {u"youtube.com"_s}},
        QUuid::createUuid(),
        agent::PendingGroupBlockBundle::BlockKind::recurring(RecurringBlock::Condition::scheduled({1320, 420})),
        true,
        u"You were online past midnight four times this week. Winding down at 10 PM "
        "would give you an extra hour of sleep."_s,
        {},
        agent::SuggestionSource::dailyRecommendation};
    // The creation time comes from the tracker's clock rather than the system's, so it fits the
    // other times the tracker deals with.
    const AgentBlockSuggestion blockSuggestion{.id = QUuid::createUuid(),
                                               .groupID = group.id,
                                               .groupName = group.name,
                                               .strictMode = true,
                                               .kind = AgentBlockSuggestion::Kind::recurringUsageLimit(30),
                                               .createdAt = tracker.now(),
                                               .source = AgentBlockSuggestion::Source::chat};
    const agent::PendingAgentMutation mutation{
        .id = QUuid::createUuid(),
        .kind = agent::MutationDeleteGroup{group.id, group.name},
        .title = u"Delete “"_s + group.name + u"”"_s,
        .summary = {u"Removes the group and its 3 targets."_s, u"No active block uses it."_s},
        .source = agent::SuggestionSource::chat};

    // Each entry pairs a picture name with the step that stages its card. The lambdas capture the
    // locals above by reference, so they may run only while this function does.
    const struct
    {
        const char* name;
        std::function<void()> stage;
    } cards[] = {
        {"agent-card-group", [&] { model.setPendingGroupSuggestion(groupSuggestion); }},
        {"agent-card-post-group", [&] { model.setPendingPostGroupBlockChoice(choice); }},
        {"agent-card-bundle", [&] { model.setPendingGroupBlockBundle(bundle); }},
        {"agent-card-block", [&] { tracker.setPendingAgentBlockSuggestion(blockSuggestion); }},
        {"agent-card-change", [&] { model.setPendingAgentMutation(mutation); }},
    };
    for (const auto& card : cards) {
        // Clearing first keeps the previous card out of the picture.
        clearProposals(model, tracker);
        card.stage();
        shoot.widget(QString::fromLatin1(card.name), *chat);
        // The card waiting in the chat at the pane's height, over the window as the display shows it.
        shoot.window(QString::fromLatin1(card.name) + u"-window"_s);
    }
    // No clearing between the cards here, so the five pending values stand side by side. The last
    // card is still set from the loop above and is simply set again.
    for (const auto& card : cards)
        card.stage();
    shoot.window(u"agent-cards-all"_s);
    // The cards must be gone before the real turn, or they would appear in its picture as well.
    clearProposals(model, tracker);

    // A real turn through the account service to the scripted model server: it calls a tool, and the reply names
    // what the tool found in the demo week.
    model.setDraftMessage(u"Which app groups do I have?"_s);
    model.sendMessage();
    QElapsedTimer turn;
    turn.start();
    settle(100);
    // Polls in steps of 100 ms until the turn is over or 30 seconds have passed. Running out of
    // time is not treated as an error: the picture then shows the chat as it stands.
    while (model.isSending() && turn.elapsed() < 30000)
        settle(100);
    settle();
    shoot.window(u"agent-chat-model"_s);
}

} // namespace vesper::screenshots
