// The Block Agent panel offscreen: sending against the loopback service, the cards in their order with their
// buttons, the daily trigger over a manual clock, and the app-state bridge.

#include "ui/agent/BlockAgentChatView.h"

#include "agent/AgentServiceFixture.h"
#include "agent/tools/ChangeTools.h"
#include "agent/tools/ToolReferences.h"
#include "platform/Uuid.h"
#include "tracker/TrackerFixture.h"
#include "ui/agent/ChatMessageList.h"
#include "ui/widgets/CapsuleButton.h"

#include <QAccessible>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace vesper::ui::chat {
namespace {

using agent::BlockAgentChatViewModel;
using Role = BlockAgentChatViewModel::ChatMessage::Role;
using test::TrackerFixture;

namespace {

/// The demo agent's suggestion of a group of apps, sites, keywords and adult sites: a tall card.
agent::PendingGroupSuggestion demoGroupSuggestion()
{
    // Each call makes a new id, so calling this twice stages two different suggestions with the
    // same contents.
    return {{.name = "Evening Focus",
             .appTargets = {{"Discord", "com.discordapp.Discord"}, {"Slack", "com.slack.Slack"}},
             .websiteHosts = {"reddit.com", "x.com"},
             .websiteKeywords = {"shorts"},
             .blocksAdultSites = true},
            QUuid::createUuid()};
}

} // namespace

// Joins the agent service fixture with a tracker on a manual clock and builds the panel on both.
// The view takes model, tracker and manager by reference, so it is declared last and destroyed
// first. Tests that replace the model do so only while there is no view.
class ChatViewTest : public agent::AgentServiceFixture
{
protected:
    // Leaves the panel unbuilt, so that a test can stage cards, events or a due daily run before
    // show().
    void SetUp() override
    {
        AgentServiceFixture::SetUp();
        // 14:00 is well past the early hour at which the recommendation day changes, so the day is
        // 2025-03-05 and agrees with the last-run key stored below.
        trackers.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = trackers.makeTracker();
        ASSERT_TRUE(tracker->rules().createAppGroup("Social", {{"Chat", "com.example.chat"}}, {}, {}, false));
        // The group made on the line above is the only one, so first() is that group. The
        // suggestions in the tests refer to it by this id.
        social = tracker->appGroups().first().id;
        // Built without a tracker or a session; the view hands those over. The test of the refused
        // draft uses the model in exactly this bare state.
        model = std::make_unique<BlockAgentChatViewModel>(*trackers.clock);
        // The day's run has happened, so showing the panel starts none unless a test asks for it.
        trackers.store->setString(BlockAgentChatViewModel::kLastRunDayKey, "2025-03-05");
    }

    // Building and showing the view connects the model to tracker and session, handles a context
    // event that is already waiting and can start the daily run. Whatever those steps should find
    // has to be in place before the call.
    BlockAgentChatView& show()
    {
        view = std::make_unique<BlockAgentChatView>(*model, *tracker, *manager);
        view->resize(460, 640);
        view->show();
        settle();
        return *view;
    }
    // Runs the events that are pending now and does not wait. That is enough for redraws and
    // layout after a change in this process, but not for the service's replies, which the tests
    // await with runEventsUntil.
    static void settle() { QCoreApplication::processEvents(); }
    /// Puts the view in a pane of the dashboard's right column, which sets the pane's height by its split; the pane.
    QWidget* putInColumnPane(QWidget& column)
    {
        column.resize(420, 700);
        // The column owns the pane, and in the tests the column is a local variable.
        auto* pane = new QWidget(&column);
        auto* paneLayout = new QVBoxLayout(pane);
        // Without margins the view fills the pane, so the pane's height can be compared with
        // positions measured inside the view.
        paneLayout->setContentsMargins(0, 0, 0, 0);
        // From here on the view has a parent that would delete it, while the fixture's unique_ptr
        // owns it as well. The caller must take it out with setParent(nullptr) before the column
        // is destroyed.
        view->setParent(pane);
        paneLayout->addWidget(view.get());
        column.show();
        settle();
        return pane;
    }
    /// Gives the pane this height and lets the layout follow.
    static void setPaneHeight(QWidget* pane, int height)
    {
        // The column has no layout of its own, so nothing undoes a geometry that is set by hand.
        pane->setGeometry(0, 0, 420, height);
        // A new height can lead to further layout work as the messages and the cards divide it
        // between them, so the events are run more than once.
        for (int turn = 0; turn < 3; ++turn)
            settle();
    }

    // Takes the first label of each card as its title, which holds as long as a card creates its
    // title label before its others. The titles come in the order of the view's cards.
    QStringList cardTitles() const
    {
        QStringList titles;
        for (ChatCardFrame* card : view->cards())
            titles.append(card->findChildren<QLabel*>().first()->text());
        return titles;
    }
    QList<std::pair<Role, QString>> linesAfterWelcome() const
    {
        // Starts at index 1, because index 0 is the welcome text. An empty result means that
        // nothing has been said since.
        QList<std::pair<Role, QString>> lines;
        for (qsizetype i = 1; i < model->messages().size(); ++i)
            lines.append({model->messages()[i].role, model->messages()[i].text});
        return lines;
    }
    // Presses a card's button with the mouse and names the label if the button is missing or
    // disabled. The press may remove or rebuild cards, so callers look a card up again for the
    // next press and do not keep the old pointer.
    void click(ChatCardFrame* card, const QString& label)
    {
        ASSERT_NE(card, nullptr);
        CapsuleButton* button = card->button(label);
        ASSERT_NE(button, nullptr) << qPrintable(label);
        ASSERT_TRUE(button->isEnabled()) << qPrintable(label);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Gives null when no card has the title. click() reports that as a failure, while a caller
    // that uses the result directly has to know that the card is there.
    ChatCardFrame* cardTitled(const QString& title) const
    {
        for (ChatCardFrame* card : view->cards()) {
            if (card->findChildren<QLabel*>().first()->text() == title)
                return card;
        }
        return nullptr;
    }
    // Returns at once when no run was started. The tests therefore also count the requests, which
    // tells a finished run from one that never began.
    void waitForDailyRunToEnd()
    {
        ASSERT_TRUE(test::runEventsUntil([this] { return !model->isDailyRecommendationRunning(); }));
    }

    // Holds the clock and the store that the tracker and the model are built on, so it is declared
    // before them and outlives them.
    TrackerFixture trackers;
    std::unique_ptr<AppUsageTracker> tracker;
    QUuid social;
    std::unique_ptr<BlockAgentChatViewModel> model;
    std::unique_ptr<BlockAgentChatView> view;
};

using BlockAgentChatViewTest = ChatViewTest;

TEST_F(BlockAgentChatViewTest, AFreshPanelShowsTheWelcomeBubbleNoCardAndAnEmptyInput)
{
    show();
    EXPECT_EQ(view->messageList()->model()->rowCount(), 1);
    EXPECT_EQ(view->messageList()->model()->index(0, 0).data(ChatMessageModel::TextRole).toString(),
              BlockAgentChatViewModel::kWelcomeText);
    EXPECT_TRUE(view->cards().isEmpty());
    EXPECT_EQ(view->inputField()->placeholderText(), "Ask the block agent...");
    EXPECT_TRUE(view->inputField()->isEnabled());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    // The fixture made the model without these two, so finding them here shows that the view
    // passed them on.
    EXPECT_EQ(model->tracker(), tracker.get());
    EXPECT_EQ(model->authSession(), manager.get());
}

TEST_F(BlockAgentChatViewTest, SendingShowsTheUserLineAndThinkingThenTheAnswer)
{
    show();
    // The spaces around the answer must be gone from the message that is finally shown. Holding
    // the reply keeps the waiting state in place for the checks in between.
    Reply held = textReply("  Here is your plan.  ");
    held.hold = true;
    enqueue(held);

    QTest::keyClicks(view->inputField(), "  plan my evening ");
    // The draft keeps the spaces as typed. Both the line in the chat and the request carry the
    // trimmed "plan my evening".
    EXPECT_EQ(model->draftMessage(), "  plan my evening ");
    EXPECT_TRUE(view->sendButton()->isEnabled());
    QTest::keyClick(view->inputField(), Qt::Key_Return);
    settle();

    EXPECT_EQ(linesAfterWelcome(), (QList<std::pair<Role, QString>>{{Role::user, "plan my evening"}}));
    EXPECT_TRUE(view->inputField()->toPlainText().isEmpty());
    // Waits until the request has reached the service and is being held; the checks after this
    // need the model to be still sending.
    ASSERT_TRUE(test::runEventsUntil([this] { return service.heldCount() == 1; }));
    settle();
    EXPECT_TRUE(model->isSending());
    EXPECT_FALSE(view->inputField()->isEnabled());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    const QAbstractItemModel* rows = view->messageList()->model();
    // Welcome, user line and the thinking row. That third row belongs to the list alone:
    // model->messages(), which linesAfterWelcome() reads, has no entry for it.
    ASSERT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(rows->index(2, 0).data(ChatMessageModel::TextRole).toString(), "Thinking...");
    EXPECT_EQ(rows->index(2, 0).data(ChatMessageModel::MessageIdRole).toString(), ChatMessageModel::kThinkingRowID);
    EXPECT_TRUE(view->messageList()->isThinkingPulseRunning());
    EXPECT_EQ(modelRequests().first()["messages"].toArray().last()["content"].toString(), "plan my evening");

    service.releaseHeldReplies();
    ASSERT_TRUE(test::runEventsUntil([this] { return !model->isSending(); }));
    settle();
    EXPECT_EQ(linesAfterWelcome(), (QList<std::pair<Role, QString>>{{Role::user, "plan my evening"},
                                                                    {Role::assistant, "Here is your plan."}}));
    // Still three rows, because the answer takes the place of the thinking row and does not follow
    // it.
    EXPECT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(rows->index(2, 0).data(ChatMessageModel::TextRole).toString(), "Here is your plan.");
    EXPECT_FALSE(view->messageList()->isThinkingPulseRunning());
    EXPECT_TRUE(view->inputField()->isEnabled());
}

TEST_F(BlockAgentChatViewTest, TheFieldSendsOnlyTrimmedTextAndBreaksLinesWithShift)
{
    show();
    QTest::keyClicks(view->inputField(), "   ");
    EXPECT_FALSE(view->sendButton()->isEnabled());
    QTest::keyClick(view->inputField(), Qt::Key_Return);
    settle();
    // The one message is the welcome text: Return on blanks sends nothing, and the draft below is
    // left as it was typed.
    EXPECT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->draftMessage(), "   ");

    enqueue(textReply("ok"));
    // The refused Return left the three spaces in the field; without clearing them the text below
    // would start with blanks.
    view->inputField()->clear();
    QTest::keyClicks(view->inputField(), "first");
    QTest::keyClick(view->inputField(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(view->inputField(), "second");
    EXPECT_EQ(view->inputField()->visibleLineCount(), 2);
    QTest::mouseClick(view->sendButton(), Qt::LeftButton);
    settle();
    // At least two and not exactly two, because the answer may have arrived already.
    ASSERT_GE(model->messages().size(), 2);
    EXPECT_EQ(model->messages()[1].text, "first\nsecond");
    // The field is disabled while a message is under way, so the typing below has to wait for the
    // end of the reply.
    ASSERT_TRUE(test::runEventsUntil([this] { return model->messages().size() == 3 && !model->isSending(); }));
    settle();

    // The field grows to four lines and no further.
    for (int line = 0; line < 6; ++line) {
        // Six rounds of text and Shift+Return make seven lines, the last one empty, in a field
        // that the sending had emptied.
        QTest::keyClicks(view->inputField(), "line");
        QTest::keyClick(view->inputField(), Qt::Key_Return, Qt::ShiftModifier);
    }
    EXPECT_EQ(view->inputField()->visibleLineCount(), 4);
}

TEST_F(BlockAgentChatViewTest, WithoutATrackerOrSessionTheDraftStaysAndTheReasonIsSaid)
{
    // There is no show() here, so no view has attached anything and the model has neither tracker
    // nor session.
    model->setDraftMessage("hello");
    model->sendMessage();
    EXPECT_EQ(linesAfterWelcome(),
              (QList<std::pair<Role, QString>>{{Role::assistant, "Tracker is unavailable in this view."}}));
    EXPECT_EQ(model->draftMessage(), "hello");

    // With the tracker given and the session still null, the reason changes to the account. The
    // tracker is checked first, so each refusal names one missing thing.
    model->attach(tracker.get(), nullptr);
    model->sendMessage();
    EXPECT_EQ(
        linesAfterWelcome().last(),
        (std::pair<Role, QString>{Role::assistant, "Your account session is unavailable. Please sign in again."}));
    EXPECT_EQ(model->draftMessage(), "hello");
    // Both refusals happen before anything is sent to the service.
    EXPECT_TRUE(service.requests(kRoute).isEmpty());
}

TEST_F(BlockAgentChatViewTest, ANewMessageSupersedesTheBlockChoiceButNoOtherCard)
{
    show();
    // The message typed below leads to a request, so its answer is queued first.
    enqueue(textReply("fine"));
    model->setPendingPostGroupBlockChoice(agent::PendingPostGroupBlockChoice{QUuid::createUuid(), social, "Social"});
    model->setPendingAgentMutation(agent::PendingAgentMutation{.id = QUuid::createUuid(), .title = "Delete Social"});
    settle();
    EXPECT_EQ(cardTitles(), (QStringList{"Block this group now?", "Delete Social"}));

    QTest::keyClicks(view->inputField(), "something else");
    QTest::keyClick(view->inputField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(cardTitles(), QStringList{"Delete Social"});
    // The agent has to read that its question was passed over before it reads the new message, so
    // the event stands at index 1 and the user's text at index 2.
    const QString event = model->apiMessages().at(1).content.value_or(QString());
    EXPECT_TRUE(event.contains("\"outcome\":\"superseded_by_message\"")) << qPrintable(event);
    EXPECT_TRUE(event.contains("\"group_id\":\"" + uuidText(social) + "\"")) << qPrintable(event);
    EXPECT_EQ(model->apiMessages().at(2).content, "something else");
    // The answer is awaited so that no request is under way when the fixture is taken down. The
    // three messages are the welcome, the user's line and the answer.
    ASSERT_TRUE(test::runEventsUntil([this] { return !model->isSending() && model->messages().size() == 3; }));
}

TEST_F(BlockAgentChatViewTest, TheCardsStandInTheirFixedOrderAndGoOneByOne)
{
    show();
    // The cards are staged in another order than the one expected: the block comes first here but
    // stands fourth, and the group comes last but stands first. The order thus follows the kind of
    // card and not its arrival.
    tracker->setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid(),
                                                                 .groupID = social,
                                                                 .groupName = "Social",
                                                                 .kind = AgentBlockSuggestion::Kind::oneTime(25)});
    model->setPendingAgentMutation(agent::PendingAgentMutation{
        .id = QUuid::createUuid(), .kind = agent::MutationDeleteGroup{social, "Social"}, .title = "Delete Social"});
    model->setPendingGroupBlockBundle(
        agent::PendingGroupBlockBundle{{.name = "Late", .websiteHosts = {"video.example"}},
                                       QUuid::createUuid(),
                                       agent::PendingGroupBlockBundle::BlockKind::oneTime(30)});
    model->setPendingPostGroupBlockChoice(agent::PendingPostGroupBlockChoice{QUuid::createUuid(), social, "Social"});
    model->setPendingGroupSuggestion(
        agent::PendingGroupSuggestion{{.name = "Focus", .websiteHosts = {"x.example"}}, QUuid::createUuid()});
    settle();
    EXPECT_EQ(cardTitles(), (QStringList{"Suggested group: Focus", "Block this group now?", "Suggested group and block",
                                         "Suggested block", "Delete Social"}));
    // A card squeezed below its minimum hint would cut its texts. With five cards in 640 pixels
    // the area has to scroll and leave each card its height.
    for (ChatCardFrame* card : view->cards())
        EXPECT_TRUE(card->isVisible() && card->height() >= card->minimumSizeHint().height());
    // The cards leave the conversation a few lines and scroll beyond that.
    EXPECT_GE(view->messageList()->height(), 56);
    EXPECT_GT(view->findChild<QWidget*>("chatCardsArea")->height(), 200);
    // No setEditors() call has given this panel any sheets to open, so Edit is disabled.
    // GivenTheSheetsEditOpensThemOnTheSuggestion covers the other case.
    EXPECT_FALSE(cardTitled("Suggested group: Focus")->button("Edit")->isEnabled());
    EXPECT_FALSE(cardTitled("Suggested block")->button("Edit")->isEnabled());

    // Each press reaches the tracker and the chat, and takes away its card only.
    click(cardTitled("Suggested block"), "Approve");
    // The approval has to create the block in the tracker and not just write a line. The 25
    // minutes in that line come from the oneTime(25) staged above.
    EXPECT_EQ(tracker->sessionBlocks().size(), 1);
    EXPECT_EQ(linesAfterWelcome().last(),
              (std::pair<Role, QString>{Role::event, "Started a 25-minute block on “Social”."}));
    EXPECT_EQ(cardTitles(), (QStringList{"Suggested group: Focus", "Block this group now?", "Suggested group and block",
                                         "Delete Social"}));

    click(cardTitled("Delete Social"), "Cancel");
    EXPECT_EQ(linesAfterWelcome().last(), (std::pair<Role, QString>{Role::event, "Change dismissed."}));
    // One approval creates both the group and its block, so this card leads to no question about
    // blocking the new group, unlike the plain group suggestion further down.
    click(cardTitled("Suggested group and block"), "Approve");
    EXPECT_EQ(linesAfterWelcome().last(),
              (std::pair<Role, QString>{Role::event, "Created “Late” and its one-time block."}));
    click(cardTitled("Block this group now?"), "Not now");
    EXPECT_EQ(linesAfterWelcome().last(), (std::pair<Role, QString>{Role::event, "No block created."}));
    EXPECT_EQ(cardTitles(), QStringList{"Suggested group: Focus"});

    click(cardTitled("Suggested group: Focus"), "Approve");
    EXPECT_EQ(linesAfterWelcome().last(), (std::pair<Role, QString>{Role::event, "Created “Focus”."}));
    // The earlier question about "Social" has been answered. This card is a new one that follows
    // from creating "Focus", as its second label shows.
    EXPECT_EQ(cardTitles(), QStringList{"Block this group now?"});
    EXPECT_EQ(view->cards().first()->findChildren<QLabel*>().at(1)->text(), "Focus");

    // One-time stages the default block; as the sheet cannot open here, its card offers it for approval.
    click(cardTitled("Block this group now?"), "One-time");
    EXPECT_EQ(cardTitles(), QStringList{"Suggested block"});
    // The card names what the new group blocks.
    EXPECT_EQ(view->cards().first()->findChildren<QLabel*>().at(2)->text(), "Targets: x.example");
    // 60 minutes without strict mode is what One-time stages by itself; the 25 minutes belonged to
    // the agent's own suggestion.
    EXPECT_EQ(view->cards().first()->findChildren<QLabel*>().at(3)->text(), "One-time • 60m • Strict: Off");
}

TEST_F(BlockAgentChatViewTest, OutsideTextIsShownAsPlainText)
{
    show();
    // A QLabel left at its default format detects rich text on its own and would show this name in
    // bold with an image.
    const QString name = "<b>Focus</b><img src=x>";
    model->setPendingGroupSuggestion(
        agent::PendingGroupSuggestion{{.name = name, .websiteHosts = {"x.example"}}, QUuid::createUuid()});
    settle();
    ASSERT_EQ(view->cards().size(), 1);
    // Every label is checked and not just the title, because the other lines of a card also repeat
    // names and sites from the suggestion.
    for (QLabel* label : view->cards().first()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << qPrintable(label->text());
    EXPECT_EQ(view->cards().first()->findChildren<QLabel*>().first()->text(), "Suggested group: " + name);
}

TEST_F(BlockAgentChatViewTest, AContextEventFromTheBlockSheetBecomesALineAndIsClearedOnce)
{
    // The text holds minutes_per_day twice: 30 for the block that was made and 45 for what had
    // been suggested. The line in the chat must use the first, "30m/day".
    tracker->rules().recordAgentContextEvent(
        "ui_block_created source=agent_suggestion suggestion_id=" + uuidText(QUuid::createUuid()) +
        " group_id=" + uuidText(social) +
        " group_name=\"Social\" block_type=recurring strict_mode=false condition=usage_limit minutes_per_day=30 "
        "break_minutes=0 break_limit=0 suggested_kind=recurring_usage_limit minutes_per_day=45");
    // Published before the panel existed: handled when it is made.
    show();
    EXPECT_EQ(linesAfterWelcome(),
              (QList<std::pair<Role, QString>>{{Role::event, "Block started: Social (recurring, 30m/day)."}}));
    // Handling the event clears it, so that a panel made later does not say the same line again.
    EXPECT_FALSE(tracker->latestAgentContextEvent());

    // An event that is not about a created block has no wording of its own and gives the general
    // line "Block updated."
    tracker->rules().recordAgentContextEvent("group_renamed Social");
    settle();
    EXPECT_EQ(linesAfterWelcome().last(), (std::pair<Role, QString>{Role::event, "Block updated."}));
    EXPECT_FALSE(tracker->latestAgentContextEvent());
    // Two events, two lines: the first was not repeated when the second arrived.
    EXPECT_EQ(linesAfterWelcome().size(), 2);
}

TEST_F(BlockAgentChatViewTest, TheDailyRunStartsOncePerRecommendationDay)
{
    // Nothing further to say: the run ends with the model's text.
    service.setFunctionHandler("openai-agent", [](const auto&) { return textReply("Nothing today."); });
    // The stored day is the 4th and the clock stands at 23:00 on the 5th, so a run is due as soon
    // as the panel shows. Afterwards the key must name the 5th.
    trackers.store->setString(BlockAgentChatViewModel::kLastRunDayKey, "2025-03-04");
    trackers.clock->set(TrackerFixture::utc(2025, 3, 5, 23));
    show();
    waitForDailyRunToEnd();
    EXPECT_EQ(service.requests(kRoute).size(), 1);
    EXPECT_EQ(trackers.store->string(BlockAgentChatViewModel::kLastRunDayKey), "2025-03-05");

    const struct
    {
        int day;
        int hour;
        int minute;
        // The running total since the test began, not the number of requests that one appearance
        // adds.
        qsizetype requests;
    } appearances[] = {{6, 3, 30, 1}, {6, 4, 1, 2}, {6, 9, 0, 2}};
    // At 3:30 on the 6th the recommendation day is still the 5th, which has had its run, so the
    // total stays at 1. At 4:01 the new day has begun and a second run starts. At 9:00 that day
    // has had its run too, and the total stays at 2.
    for (const auto& appearance : appearances) {
        trackers.clock->set(TrackerFixture::utc(2025, 3, appearance.day, appearance.hour, appearance.minute));
        // The panel looks at the day when it appears, so each row hides it and shows it again
        // after moving the clock.
        view->hide();
        view->show();
        settle();
        waitForDailyRunToEnd();
        EXPECT_EQ(service.requests(kRoute).size(), appearance.requests) << appearance.hour << ":" << appearance.minute;
    }
}

TEST_F(BlockAgentChatViewTest, AWaitingCardHoldsTheDailyRunBack)
{
    service.setFunctionHandler("openai-agent", [](const auto&) { return textReply("Nothing today."); });
    // With the 4th stored as the last day a run is due, so only the waiting card can be what holds
    // it back.
    trackers.store->setString(BlockAgentChatViewModel::kLastRunDayKey, "2025-03-04");
    tracker->setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid(),
                                                                 .groupID = social,
                                                                 .groupName = "Social",
                                                                 .kind = AgentBlockSuggestion::Kind::oneTime(25)});
    show();
    EXPECT_TRUE(service.requests(kRoute).isEmpty());

    click(view->cards().first(), "Not now");
    // Answering the card does not start the run by itself; the next appearance of the panel does.
    EXPECT_TRUE(service.requests(kRoute).isEmpty());
    view->hide();
    view->show();
    settle();
    waitForDailyRunToEnd();
    EXPECT_EQ(service.requests(kRoute).size(), 1);
}

TEST_F(BlockAgentChatViewTest, TheListFollowsTheNewestLine)
{
    show();
    // Sixty lines after the welcome text make 61 rows, so the newest has index 60. Each line
    // repeats its words eight times, to fill more than the list can show.
    for (int i = 0; i < 60; ++i)
        model->appendMessage(QString("line %1 ").arg(i).repeated(8), i % 2 ? Role::user : Role::assistant);
    QScrollBar* bar = view->messageList()->verticalScrollBar();
    // A list that has not been laid out yet has its bar at 0 of 0, which would pass for the
    // bottom; maximum() > 0 rules that out.
    ASSERT_TRUE(test::runEventsUntil([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, 3000));
    const QModelIndex newest = view->messageList()->model()->index(60, 0);
    const QRect shown = view->messageList()->visualRect(newest);
    EXPECT_LE(shown.bottom(), view->messageList()->viewport()->height());
    // A top edge inside the viewport shows that the newest line is not cut off above; the check
    // before it covers the lower edge.
    EXPECT_GT(shown.top(), 0);

    // A card taking room keeps the newest line in view.
    model->setPendingAgentMutation(agent::PendingAgentMutation{.id = QUuid::createUuid(), .title = "Delete Social"});
    ASSERT_TRUE(test::runEventsUntil([this] { return view->cards().size() == 1; }));
    settle();
    // The card makes the list shorter and so moves the end of the bar's range. The value has to
    // follow it, or the newest line would slip under the card.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_LE(view->messageList()->visualRect(newest).bottom(), view->messageList()->viewport()->height());
}

} // namespace
} // namespace vesper::ui::chat

namespace vesper::ui::chat {
namespace {

TEST_F(BlockAgentChatViewTest, GivenTheSheetsEditOpensThemOnTheSuggestion)
{
    show();
    std::optional<AppGroupDraft> openedGroup;
    int blockEditorOpenings = 0;
    // Giving the panel its editors enables the Edit buttons. These two only record what they are
    // asked to open, so no sheet appears during the test.
    view->setEditors([&](const AppGroupDraft& draft) { openedGroup = draft; }, [&] { ++blockEditorOpenings; });
    const agent::PendingGroupSuggestion suggestion{{.name = "Focus",
                                                    .appTargets = {{"Chat", "com.example.chat"}},
                                                    .websiteHosts = {"x.example"},
                                                    .websiteKeywords = {"shorts"},
                                                    .blocksAdultSites = true},
                                                   QUuid::createUuid()};
    model->setPendingGroupSuggestion(suggestion);
    tracker->setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid(),
                                                                 .groupID = social,
                                                                 .groupName = "Social",
                                                                 .kind = AgentBlockSuggestion::Kind::oneTime(25)});
    settle();

    click(cardTitled("Suggested group: Focus"), "Edit");
    // The sheet gets the complete suggestion as a draft, with the id of the suggestion, so that
    // what is saved there can be matched to it.
    EXPECT_EQ(openedGroup, groupDraft(suggestion));
    EXPECT_EQ(openedGroup->id, suggestion.id);
    // The model remembers which suggestion is being edited and that it came from the chat, since
    // its card has already gone.
    EXPECT_EQ(model->pendingEditedGroupContext(),
              (agent::EditedPendingGroupContext{suggestion.id, agent::SuggestionSource::chat}));
    EXPECT_EQ(cardTitles(), QStringList{"Suggested block"});

    click(cardTitled("Suggested block"), "Edit");
    EXPECT_EQ(blockEditorOpenings, 1);
    // Unlike the group's card, the block's card stays while its sheet is open. The agent is told
    // only that the editor was opened.
    EXPECT_EQ(cardTitles(), QStringList{"Suggested block"});
    EXPECT_TRUE(model->apiMessages().last().content->contains("\"outcome\":\"editor_opened\""));

    model->setPendingPostGroupBlockChoice(agent::PendingPostGroupBlockChoice{QUuid::createUuid(), social, "Social"});
    settle();
    click(cardTitled("Block this group now?"), "Recurring");
    EXPECT_EQ(blockEditorOpenings, 2);
    // Choosing Recurring replaces the waiting 25-minute suggestion. The numbers are minutes after
    // midnight: 540 is 9:00 and 1020 is 17:00.
    EXPECT_EQ(tracker->pendingAgentBlockSuggestion()->kind, AgentBlockSuggestion::Kind::recurringScheduled(540, 1020));
}

TEST_F(BlockAgentChatViewTest, ACardsButtonsStayInViewAboveTheInputAtEveryPaneHeight)
{
    show();
    model->setPendingGroupSuggestion(agent::PendingGroupSuggestion{
        {.name = "Focus", .websiteHosts = {"x.example", "y.example"}, .websiteKeywords = {"shorts"}},
        QUuid::createUuid()});
    tracker->setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid(),
                                                                 .groupID = social,
                                                                 .groupName = "Social",
                                                                 .kind = AgentBlockSuggestion::Kind::oneTime(25)});
    // In a pane of the dashboard's right column, which sets its height by the split.
    QWidget column;
    QWidget* pane = putInColumnPane(column);
    // The chat pane at the window's minimum size and smallest split, at the default size and split, and taller.
    for (const int paneHeight : {151, 212, 244, 400}) {
        SCOPED_TRACE(paneHeight);
        setPaneHeight(pane, paneHeight);
        const QList<ChatCardFrame*> cards = view->cards();
        ASSERT_EQ(cards.size(), 2);
        const QWidget* viewport = view->findChild<QScrollArea*>("chatCardsArea")->viewport();
        // The viewport, the input and the buttons have different parents, so all of them are
        // mapped into the view's coordinates before they are compared.
        const QRect shown(viewport->mapTo(view.get(), QPoint(0, 0)), viewport->size());
        const int inputTop = view->inputField()->mapTo(view.get(), QPoint(0, 0)).y();
        EXPECT_LE(shown.bottom(), inputTop);
        // The lower edge of the input has to lie inside the pane; otherwise the cards would have
        // pushed it out of sight.
        EXPECT_LE(view->inputField()->mapTo(view.get(), QPoint(0, view->inputField()->height())).y(), paneHeight);
        // Only the first card is checked: the second one may have to be scrolled to when the pane
        // is low.
        for (const char* label : {"Approve", "Edit", "Dismiss"}) {
            const CapsuleButton* button = cards.first()->button(QString::fromUtf8(label));
            ASSERT_TRUE(button) << label;
            const QRect rect(button->mapTo(view.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(shown.contains(rect)) << label;
        }
    }
    // A press on the visible button reaches the suggestion.
    click(view->cards().first(), "Dismiss");
    EXPECT_FALSE(model->pendingGroupSuggestion().has_value());
    // The column is destroyed at the end of this test, before the fixture's members, and would
    // delete a view that is still in its pane.
    view->setParent(nullptr);
}

} // namespace
} // namespace vesper::ui::chat

namespace vesper::ui::chat {
namespace {

TEST_F(BlockAgentChatViewTest, TheInputAndTheSendButtonHaveNamesAScreenReaderSays)
{
    show();
    // Typed first, because the name has to stay the same once the field holds text.
    QTest::keyClicks(view->inputField(), "Block YouTube");
    for (QWidget* control : {static_cast<QWidget*>(view->inputField()),
                             static_cast<QWidget*>(view->findChild<QWidget*>("chatSendButton"))}) {
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).trimmed().isEmpty())
            << qPrintable(control->objectName());
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->inputField())->text(QAccessible::Name),
              "Message to the Block Agent");
}

TEST_F(BlockAgentChatViewTest, ACardsSubjectIsInViewWheneverItsApproveButtonIs)
{
    const struct
    {
        const char* name;
        // Receives the model as an argument, because every round builds a new one after this table
        // has been made.
        std::function<void(BlockAgentChatViewModel&)> propose;
        // The texts that must be on screen together with Approve. The recommendation message of
        // the first case is not among them, so a card may leave it out when room is short.
        QStringList subject;
    } cases[] = {
        {"a destructive change",
         [](BlockAgentChatViewModel& chat) {
             chat.setPendingAgentMutation(agent::PendingAgentMutation{
                 .id = QUuid::createUuid(),
                 .title = "Delete group \"Agent Video\"",
                 .summary = {"Targets: Firefox, youtube.com, vimeo.com", "This is permanent."},
                 .recommendationMessage = "Delete the Agent Video group, I no longer need it."});
         },
         {"Delete group \"Agent Video\"", "Targets: Firefox, youtube.com, vimeo.com", "This is permanent."}},
        {"a suggested group",
         [](BlockAgentChatViewModel& chat) {
             chat.setPendingGroupSuggestion(agent::PendingGroupSuggestion{
                 {.name = "Focus", .websiteHosts = {"x.example", "y.example"}, .websiteKeywords = {"shorts"}},
                 QUuid::createUuid()});
         },
         {"Suggested group: Focus", "Sites: x.example, y.example", "Keywords: shorts"}},
        {"a suggested group of apps, sites and keywords",
         [](BlockAgentChatViewModel& chat) { chat.setPendingGroupSuggestion(demoGroupSuggestion()); },
         {"Suggested group: Evening Focus", "Apps: Discord, Slack", "Sites: reddit.com, x.com", "Keywords: shorts",
          "Adult sites: Included"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model starts without cards, so each case sees only its own. No view refers to the
        // old model any more: the previous round reset it.
        model = std::make_unique<BlockAgentChatViewModel>(*trackers.clock);
        show();
        c.propose(*model);
        QWidget column;
        QWidget* pane = putInColumnPane(column);
        // The pane heights of the card layout test: the smallest window and split, the default, and taller.
        for (const int paneHeight : {151, 212, 244, 400}) {
            SCOPED_TRACE(paneHeight);
            setPaneHeight(pane, paneHeight);
            ASSERT_EQ(view->cards().size(), 1);
            ChatCardFrame* card = view->cards().first();
            const QWidget* viewport = view->findChild<QScrollArea*>("chatCardsArea")->viewport();
            const QRect shown(viewport->mapTo(view.get(), QPoint(0, 0)), viewport->size());
            // isVisible() is also true for a widget that has been scrolled out of sight, so its
            // whole rectangle has to lie in the viewport as well.
            const auto inView = [&](const QWidget* widget) {
                return widget->isVisible() &&
                       shown.contains(QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size()));
            };
            // Asserted first: with the button out of view, the rule that the subject shows along
            // with it would have nothing to prove.
            ASSERT_TRUE(inView(card->button("Approve")));
            // Even in the smallest pane the title and what the card changes stand over its buttons.
            for (const QString& text : c.subject) {
                // On a line of its own, or run on with the others in a card short of room.
                const QLabel* label = nullptr;
                for (const QLabel* candidate : card->findChildren<QLabel*>()) {
                    // A card may hold the same text in more than one label, for example alone and
                    // run on with others, so a hidden label does not count as showing it.
                    if (candidate->isVisible() && candidate->text().contains(text))
                        label = candidate;
                }
                ASSERT_NE(label, nullptr) << qPrintable(text);
                EXPECT_TRUE(inView(label)) << qPrintable(text);
            }
        }
        view->setParent(nullptr);
        view.reset();
    }
}

// The first card waiting in the chat shows whole, from its title to its buttons, inside the cards' visible area:
// with a second card under it, at the right column's widths (the window's default and minimum sizes, the sidebar open
// or closed) and every pane height from a tall one down to the smallest window's at the smallest split under a banner
// of several lines (about 130), whether the cards come while the pane has its height or the pane changes under them.
TEST_F(BlockAgentChatViewTest, TheFirstCardShowsWholeAtEveryPaneHeight)
{
    // The second card competes for the same area, so the first one must get its full height while
    // something is waiting below it.
    const auto stageCards = [this] {
        model->setPendingGroupSuggestion(demoGroupSuggestion());
        tracker->setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid(),
                                                                     .groupID = social,
                                                                     .groupName = "Social",
                                                                     .strictMode = true,
                                                                     .kind = AgentBlockSuggestion::Kind::oneTime(25)});
    };
    // The tracker's suggestion has to be cleared as well as the model's: it outlives the model,
    // which every width replaces.
    const auto clearCards = [this] {
        model->setPendingGroupSuggestion(std::nullopt);
        tracker->setPendingAgentBlockSuggestion(std::nullopt);
    };
    const auto expectFirstCardWhole = [this] {
        ASSERT_EQ(view->cards().size(), 2);
        ChatCardFrame* first = view->cards().first();
        const QWidget* viewport = view->findChild<QScrollArea*>("chatCardsArea")->viewport();
        const QRect shown(viewport->mapTo(view.get(), QPoint(0, 0)), viewport->size());
        const QRect card(first->mapTo(view.get(), QPoint(0, 0)), first->size());
        // The whole rectangle of the card must fit, not only its buttons, so a card that has to be
        // scrolled fails even when every button can be pressed.
        EXPECT_TRUE(shown.contains(card))
            << "the card at (" << card.x() << ", " << card.y() << ") " << card.width() << "x" << card.height()
            << " in the area at (" << shown.x() << ", " << shown.y() << ") " << shown.width() << "x" << shown.height();
        // Its rows are laid out inside it: none lies above its top edge or below its bottom one.
        for (const QWidget* row : first->findChildren<QWidget*>()) {
            // Limited to direct children, because geometry() is relative to the parent and can be
            // compared with the card's own rectangle only for those.
            if (row->isVisible() && row->parentWidget() == first) {
                EXPECT_TRUE(first->rect().contains(row->geometry())) << qPrintable(row->objectName());
            }
        }
    };
    for (const int width : {418, 454, 518}) {
        model = std::make_unique<BlockAgentChatViewModel>(*trackers.clock);
        clearCards();
        show();
        QWidget column;
        QWidget* pane = putInColumnPane(column);
        // The helper sets its usual width of 420, so the width under test is applied afterwards,
        // here to the column and in the loops to the pane.
        column.resize(width, 700);
        for (int height = 120; height <= 420; height += 5) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << ", the cards come");
            // The old cards go before the pane changes, so that the new ones are laid out for a
            // height that is already settled. The steps of 5 from 120 to 420 give 61 heights for
            // each width.
            clearCards();
            pane->setGeometry(0, 0, width, height);
            settle();
            stageCards();
            for (int turn = 0; turn < 3; ++turn)
                settle();
            expectFirstCardWhole();
        }
        // Starts at 420, where the loop above ended, with that round's cards still staged. Only
        // the pane moves now, so this checks the layout again without any card arriving.
        for (int height = 420; height >= 120; height -= 5) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << ", the pane shrinks");
            pane->setGeometry(0, 0, width, height);
            for (int turn = 0; turn < 3; ++turn)
                settle();
            expectFirstCardWhole();
        }
        // Answered, the cards leave the conversation and the input their places.
        clearCards();
        for (int turn = 0; turn < 3; ++turn)
            settle();
        EXPECT_TRUE(view->inputField()->isVisible());
        view->setParent(nullptr);
        view.reset();
    }
}

TEST_F(BlockAgentChatViewTest, ATallCardLeavesThePanelsTitleAtTheTopAndTheInputAtTheBottom)
{
    // Finds the title by its text and gives no value when the label is hidden or absent. The loop
    // takes that as a pane too low for a title, so the title is first asserted at a height of 400.
    const auto titleTop = [this] {
        for (const QLabel* label : view->findChildren<QLabel*>()) {
            if (label->text() == "Block Agent")
                return label->isVisible() ? std::optional(label->mapTo(view.get(), QPoint(0, 0)).y()) : std::nullopt;
        }
        return std::optional<int>();
    };
    // Measured from the lower edge, so that the number stays the same at every height as long as
    // the input keeps its place at the bottom.
    const auto sendBottomGap = [this] {
        const auto* send = view->findChild<QWidget*>("chatSendButton");
        return view->height() - (send->mapTo(view.get(), QPoint(0, 0)).y() + send->height());
    };
    for (const int width : {420, 504, 518}) {
        model = std::make_unique<BlockAgentChatViewModel>(*trackers.clock);
        show();
        // The reference for this width: the positions of title and input in a panel of 400 without
        // a card. The rounds below are compared with these two numbers.
        view->resize(width, 400);
        settle();
        const std::optional<int> top = titleTop();
        ASSERT_TRUE(top);
        const int gap = sendBottomGap();
        // Every pane height from the smallest window's to a tall one, across the heights where the conversation
        // gives way to the card; the card comes while the panel has its height, as the agent's answer does.
        for (int height = 151; height <= 420; height += 3) {
            // The previous card goes before the resize, so each height starts from a panel without
            // one and the layout has to make room afresh.
            model->setPendingGroupSuggestion(std::nullopt);
            view->resize(width, height);
            settle();
            // The group suggestion comes while the panel has its height, as the agent's answer does.
            model->setPendingGroupSuggestion(demoGroupSuggestion());
            for (int turn = 0; turn < 3; ++turn)
                settle();
            SCOPED_TRACE(testing::Message() << width << "x" << height);
            // Where the panel is too short for its title, the card has its room; where it shows, it is at the top.
            if (const std::optional<int> shown = titleTop()) {
                // Compared with the top measured without a card. A lower title would mean that the
                // layout left spare room above it when the conversation gave way.
                EXPECT_EQ(*shown, *top) << "the title moved down";
                EXPECT_EQ(sendBottomGap(), gap) << "the input moved up";
            }
        }
        view.reset();
    }
}

/// What a screen reader reads of the card: the names of its texts that are on screen, in the cards' visible area,
/// top to bottom.
QStringList spokenTexts(ChatCardFrame* card, const QWidget* viewport)
{
    // Walks the accessibility tree level by level from the card instead of reading its widgets, so
    // it finds what an assistive tool is offered.
    QStringList texts;
    // Accessibility rectangles are in screen coordinates, so the viewport is mapped to the screen
    // before the two are compared.
    const QRect shown(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(card)};
    while (!pending.isEmpty()) {
        QAccessibleInterface* node = pending.takeFirst();
        const QAccessible::State state = node->state();
        // Skips the node together with everything under it, since the children are added only at
        // the end of the loop body.
        if (state.invisible)
            continue;
        // A text counts only when its whole rectangle lies in the cards' area. One scrolled
        // halfway out is not taken as read.
        if (node->role() == QAccessible::StaticText && !state.offscreen && shown.contains(node->rect()))
            texts.append(node->text(QAccessible::Name));
        for (int i = 0; i < node->childCount(); ++i)
            pending.append(node->child(i));
    }
    return texts;
}

// Before approving, the user sees on every card, at the smallest chat pane and at the default, what it would block
// and whether the block is strict: read as a screen reader reads the card's texts that are on screen.
TEST_F(BlockAgentChatViewTest, EveryCardNamesItsTargetsAndStrictnessAtEverySize)
{
    // A daily limit of 60 minutes that is not strict, for the edit case to tighten. It is made
    // before the table because that case needs its reference.
    ASSERT_TRUE(tracker->rules().createRecurringBlock(social, RecurringBlock::Condition::usageLimit(60), false, 5, 2));
    const QUuid rule = tracker->recurringBlocks().first().id;
    // The agent's tools name blocks and groups by reference texts, so the block's id is looked up
    // in the tool's own table.
    const QString ruleRef = agent::tools::blockRefs(*tracker).value(rule);
    const auto json = [](const QJsonObject& object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    // Eight apps, more than a card spells out: five are named and the other three become "and 3
    // more".
    const QList<GroupAppTarget> manyApps{{"Discord", "discord"},   {"Slack", "slack"},   {"Steam", "steam"},
                                         {"Telegram", "telegram"}, {"Signal", "signal"}, {"Element", "element"},
                                         {"Zulip", "zulip"},       {"Teams", "teams"}};
    const struct
    {
        const char* name;
        // The lambdas capture the fixture, so they reach the model that is current when they are
        // called and not the one that existed when the table was made.
        std::function<void()> propose;
        /// Texts the reading must hold, each within one label or run on with the others.
        QStringList said;
        // Whether the card, read as a whole, has to claim strictness. A false value also forbids
        // the claim, so a card cannot call a loose block strict.
        bool strict;
    } cases[] = {
        {"group",
         [&] {
             model->setPendingGroupSuggestion(agent::PendingGroupSuggestion{
                 {.name = "Chats", .appTargets = manyApps, .websiteHosts = {"reddit.com", "x.com"}},
                 QUuid::createUuid()});
         },
         {"Suggested group: Chats", "Apps: Discord, Slack, Steam, Telegram, Signal and 3 more",
          "Sites: reddit.com, x.com"},
         false},
        {"change that makes a block strict and tighter",
         [&] {
             // The change comes from the tool itself and is not written out here, so the texts on
             // the card are those that the agent's call would produce. The tool only stages the
             // change, and the test puts it on the card.
             const agent::tools::MutationOutcome outcome =
                 agent::tools::editBlock(json({{"block_ref", ruleRef}, {"minutes_per_day", 30}, {"strict_mode", true}}),
                                         *tracker, agent::SuggestionSource::chat);
             ASSERT_TRUE(outcome.staged) << qPrintable(outcome.result);
             model->setPendingAgentMutation(*outcome.staged);
         },
         {"Edit recurring block on \"Social\"", "Strict mode: Off", "Tightens: a daily limit of 30 min instead of 60",
          "makes it strict"},
         true},
        {"change that loosens a group",
         [&] {
             // One edit that removes an app and adds a site, so the card has to report a loosening
             // and a tightening side by side.
             const agent::tools::MutationOutcome outcome =
                 agent::tools::updateGroup(json({{"group_ref", agent::tools::groupRef(*tracker, social)},
                                                 {"remove_apps_json", R"([{"bundle_identifier":"com.example.chat"}])"},
                                                 {"add_websites_csv", "news.example.com"}}),
                                           *tracker);
             ASSERT_TRUE(outcome.staged) << qPrintable(outcome.result);
             model->setPendingAgentMutation(*outcome.staged);
         },
         {"Edit group \"Social\"", "Tightens: blocks news.example.com too", "Loosens: stops blocking Chat"},
         false},
        {"block",
         [&] {
             // This suggestion is staged in the tracker and not in the model, which is why each
             // round clears the tracker's suggestion before it starts.
             tracker->setPendingAgentBlockSuggestion(
                 AgentBlockSuggestion{.id = QUuid::createUuid(),
                                      .groupID = social,
                                      .groupName = "Social",
                                      .strictMode = true,
                                      .kind = AgentBlockSuggestion::Kind::oneTime(45)});
         },
         {"Suggested block", "Group: Social", "Targets: Chat", "One-time \u2022 45m \u2022 Strict: On"},
         true},
        {"bundle",
         [&] {
             model->setPendingGroupBlockBundle(agent::PendingGroupBlockBundle{
                 {.name = "Agent Focus", .appTargets = {{"XTerm", "xterm"}}, .websiteHosts = {"localhost"}},
                 QUuid::createUuid(),
                 agent::PendingGroupBlockBundle::BlockKind::oneTime(45),
                 true});
         },
         {"Suggested group and block", "New group: Agent Focus", "Targets: XTerm, localhost",
          "One-time block: 45 minutes \u00b7 Strict"},
         true},
        {"post-group",
         [&] {
             model->setPendingPostGroupBlockChoice(
                 agent::PendingPostGroupBlockChoice{QUuid::createUuid(), social, "Social"});
         },
         {"Block this group now?", "Social"},
         false},
        {"daily",
         [&] {
             // Eight apps, one site and the adult sites make ten targets: five are named and "5
             // more" counts the rest. The schedule is in minutes after midnight, so 1320 to 420
             // runs from 10:00 PM to 7:00 AM the next morning.
             model->setPendingGroupBlockBundle(agent::PendingGroupBlockBundle{
                 {.name = "Late Night",
                  .appTargets = manyApps,
                  .websiteHosts = {"youtube.com"},
                  .blocksAdultSites = true},
                 QUuid::createUuid(),
                 agent::PendingGroupBlockBundle::BlockKind::recurring(
                     RecurringBlock::Condition::scheduled({1320, 420})),
                 true,
                 "You were online past midnight four times this week. Winding down at 10 PM would give you an "
                 "extra hour of sleep.",
                 {},
                 agent::SuggestionSource::dailyRecommendation});
         },
         {"Daily recommendation", "New group: Late Night",
          "Targets: Discord, Slack, Steam, Telegram, Signal and 5 more",
          "Recurring block: 10:00 PM\u20137:00 AM daily \u00b7 Strict"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model = std::make_unique<BlockAgentChatViewModel>(*trackers.clock);
        // The tracker lasts through all the rounds. Without this, the suggestion of the "block"
        // case would put a second card into every case after it.
        tracker->setPendingAgentBlockSuggestion(std::nullopt);
        show();
        // Called after show(), so the card arrives in a panel that is already connected and
        // visible, as an agent's answer would.
        c.propose();
        QWidget column;
        QWidget* pane = putInColumnPane(column);
        // The smallest chat pane (the window's minimum size, the smallest split), and the default's.
        for (const int paneHeight : {151, 212, 244}) {
            SCOPED_TRACE(paneHeight);
            setPaneHeight(pane, paneHeight);
            // Also stops a case whose tool call staged nothing: an ASSERT in a lambda leaves only
            // the lambda, and the missing card shows up here.
            ASSERT_EQ(view->cards().size(), 1);
            const QStringList read =
                spokenTexts(view->cards().first(), view->findChild<QScrollArea*>("chatCardsArea")->viewport());
            // Joined into one text, so that a phrase is found whether it has a label of its own or
            // is run on with others in a low pane.
            const QString reading = read.join(QStringLiteral(" | "));
            for (const QString& text : c.said)
                EXPECT_TRUE(reading.contains(text)) << qPrintable(text) << " in " << qPrintable(reading);
            // "Strict" only for a strict block: "Strict: Off" says the opposite, "Strict mode: Off \u2192 On" not.
            QString claims = reading;
            claims.remove(QRegularExpression(QStringLiteral("Strict(?: mode)?: Off(?! \u2192)")));
            // The search is case-sensitive, so "makes it strict" does not count. The edit case
            // gets its claim from "Strict mode: Off → On", which the pattern above leaves in place
            // because of the arrow.
            EXPECT_EQ(claims.contains(QStringLiteral("Strict")), c.strict) << qPrintable(reading);
        }
        view->setParent(nullptr);
        view.reset();
    }
}

} // namespace
} // namespace vesper::ui::chat
