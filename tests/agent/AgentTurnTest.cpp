/*
 * Drives whole agent turns of the chat view model against scripted model replies and checks three
 * things: the requests sent, the message history kept for the model, and the transcript shown to
 * the user. A turn sends the history, runs the tool calls in the reply, appends their results and
 * asks again, until a reply without calls, a result asking for approval, a failure or the request
 * limit ends it. Recording handlers stand in for the real tools except in the test of huge
 * arguments. The history and the transcript are separate lists, and much of what is checked here
 * is which of them a message reaches.
 */
#include "AgentServiceFixture.h"
#include "RecordingToolHandlers.h"

#include "agent/BlockAgentChatViewModel.h"
#include "agent/SystemPrompt.h"
#include "agent/ToolCatalogue.h"
#include "agent/tools/AgentTools.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "platform/testing/FixedInstalledApplications.h"
#include "tracker/TrackerFixture.h"

namespace vesper::agent {
namespace {

using Role = BlockAgentChatViewModel::ChatMessage::Role;

// A tool result with this content ends the turn without another request to the model.
const QString kApproval = R"({"requires_user_approval":true,"success":true})";

class AgentTurnTest : public AgentServiceFixture
{
protected:
    // The base class has to sign in first, because a turn goes through its account manager. The
    // handler table then replaces the tools, so calls are recorded and answered from the script.
    void SetUp() override
    {
        AgentServiceFixture::SetUp();
        model->setToolTable(handlers.table());
    }

    void runTurn(const QString& text) { await(model->runAgentTurn(text, *tracker, *manager)); }

    // The welcome line is at index 0, which is why tests look at mid(1) for what a turn added.
    QStringList transcript() const
    {
        QStringList lines;
        for (const auto& message : model->messages())
            lines.append(message.text);
        return lines;
    }

    /// The messages of the request with the given index, as JSON.
    QJsonArray requestMessages(int index) const { return modelRequests().at(index).value("messages").toArray(); }

    vesper::test::TrackerFixture trackerFixture;
    // Built from trackerFixture, so it must stay declared after it: members are initialised in
    // declaration order and destroyed in reverse.
    std::unique_ptr<AppUsageTracker> tracker = trackerFixture.makeTracker();
    test::RecordingToolHandlers handlers;
    std::unique_ptr<BlockAgentChatViewModel> model = std::make_unique<BlockAgentChatViewModel>(clock);
};

TEST_F(AgentTurnTest, AFreshConversationHasOnlyTheWelcomeLine)
{
    ASSERT_EQ(model->messages().size(), 1);
    EXPECT_EQ(model->messages()[0].role, Role::assistant);
    EXPECT_EQ(model->messages()[0].text, "I can create app groups for you or suggest blocks based on stats.");
    // The welcome line is for the user alone and is not part of what the model is sent.
    EXPECT_TRUE(model->apiMessages().isEmpty());
    EXPECT_FALSE(model->isSending());
}

TEST_F(AgentTurnTest, ToolCallsAreEchoedAndAnsweredThenTheTrimmedTextIsShown)
{
    // The reply carries text, calls and an extra response_output_json string together. All three
    // must come back in the next request, which is checked below by comparing the whole assistant
    // message.
    enqueue(modelReply({{"role", "assistant"},
                        {"content", "checking"},
                        {"response_output_json", R"({"id":"resp_1"})"},
                        {"tool_calls", QJsonArray{toolCallJson("c1", "list_current_groups"),
                                                  toolCallJson("c2", "get_usage_stats", R"({"window":"today"})")}}}));
    enqueue(textReply("  Done.\n"));
    runTurn("Block Reddit");

    const QList<QJsonObject> bodies = modelRequests();
    ASSERT_EQ(bodies.size(), 2);
    for (const QJsonObject& body : bodies) {
        EXPECT_EQ(body.value("tools").toArray().size(), chatTools().size());
        EXPECT_FALSE(body.contains("response_format"));
        EXPECT_EQ(body.value("responses_protocol_version"), QJsonValue(1));
    }
    const QJsonArray second = requestMessages(1);
    // The five are the system prompt, the user's text, the echoed assistant message and one result
    // for each of the two calls.
    ASSERT_EQ(second.size(), 5);
    EXPECT_EQ(second[0].toObject().value("role"), QJsonValue("system"));
    // The prompt text depends on the time. The test clock stands still during the turn, so
    // building it again here gives the same string.
    EXPECT_EQ(second[0].toObject().value("content"), QJsonValue(agentSystemPromptText(clock.now())));
    EXPECT_EQ(second[1].toObject(), (QJsonObject{{"role", "user"}, {"content", "Block Reddit"}}));
    EXPECT_EQ(
        second[2].toObject(),
        (QJsonObject{{"role", "assistant"},
                     {"content", "checking"},
                     {"response_output_json", R"({"id":"resp_1"})"},
                     {"tool_calls", QJsonArray{toolCallJson("c1", "list_current_groups"),
                                               toolCallJson("c2", "get_usage_stats", R"({"window":"today"})")}}}));
    EXPECT_EQ(second[3].toObject(), (QJsonObject{{"role", "tool"},
                                                 {"name", "list_current_groups"},
                                                 {"tool_call_id", "c1"},
                                                 {"content", R"({"success":true,"tool":"list_current_groups"})"}}));
    // Results follow the order of the calls and are tied to them by tool_call_id, so c2 comes
    // after c1.
    EXPECT_EQ(second[4].toObject().value("tool_call_id"), QJsonValue("c2"));
    EXPECT_EQ(handlers.calls.at(1).arguments, R"({"window":"today"})");

    // The reply with calls is never shown; the final one is shown trimmed and kept whole in the history.
    EXPECT_EQ(transcript().mid(1), QStringList{"Done."});
    EXPECT_EQ(model->apiMessages().last(), (OpenAIChatMessage{.role = "assistant", .content = "  Done.\n"}));
    EXPECT_FALSE(model->isSending());
}

TEST_F(AgentTurnTest, HugeToolArgumentsFromTheModelGetAShortFailureAndStageNothing)
{
    // The update_group cases need an existing group to refer to; without one they would fail on
    // the reference before reaching the size limits.
    ASSERT_TRUE(
        tracker->rules().createAppGroup(QStringLiteral("Social"), {}, {QStringLiteral("x.example")}, {}, false));
    const QString ref = tools::groupRef(*tracker, tracker->appGroups().first().id);
    const auto hosts = [](int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list.append(QStringLiteral("host%1.example").arg(i));
        return list.join(u',');
    };
    const auto text = [](const QJsonObject& object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    // Each host is 12 characters plus its digits, and with the commas the list comes to 3,688,889
    // characters. The assertion below makes sure the text stays well into the megabytes if the
    // host pattern is changed.
    const QString everyHost = hosts(200'000);
    ASSERT_GT(everyHost.size(), 3 * 1024 * 1024);
    // The placeholder stays open and is filled with the tool's name in the table below.
    const QString tooManyTargets =
        QStringLiteral("Too many targets for one %1 call: at most 500 apps, websites and keywords together.");
    // Two layers of limits are covered. Arguments of several megabytes get the generic oversized
    // result, while smaller ones reach the tool and get its specific message: 600 hosts against a
    // limit of 500 targets, 1,000 characters against 100 for a name. The 4 MiB name shows that the
    // overall size is judged before the name's own length.
    const struct
    {
        const char* name;
        QString tool;
        QString arguments;
        QString result;
    } cases[] = {
        {"200,000 hosts for a new group", "suggest_group",
         text({{"group_name", "Blocked"}, {"websites_csv", everyHost}}), oversizedArgumentsResult("suggest_group")},
        {"200,000 hosts added to a group", "update_group", text({{"group_ref", ref}, {"add_websites_csv", everyHost}}),
         oversizedArgumentsResult("update_group")},
        {"a name of 4 MiB", "suggest_group",
         text({{"group_name", QString(4 * 1024 * 1024, u'n')}, {"websites_csv", "a.example"}}),
         oversizedArgumentsResult("suggest_group")},
        {"600 hosts for a new group", "suggest_group", text({{"group_name", "Blocked"}, {"websites_csv", hosts(600)}}),
         tools::failureResult(tooManyTargets.arg("suggest_group"))},
        {"600 hosts added to a group", "update_group", text({{"group_ref", ref}, {"add_websites_csv", hosts(600)}}),
         tools::failureResult(tooManyTargets.arg("update_group"))},
        {"a name of 1,000 characters", "update_group", text({{"group_ref", ref}, {"new_name", QString(1000, u'n')}}),
         tools::failureResult(QStringLiteral("new_name is too long: a group name has at most 100 characters."))},
    };
    // An empty list of installed applications keeps the results independent of the machine the
    // test runs on.
    const auto installed =
        std::make_shared<platform::doubles::FixedInstalledApplications>(QList<platform::InstalledApplication>{});
    for (const auto& c : cases) {
        // Each in a conversation of its own, as the model's scripted reply.
        model = std::make_unique<BlockAgentChatViewModel>(clock);
        model->setToolTable(tools::agentToolTable(), installed);
        // The service keeps the requests of earlier cases, so positions are counted from here:
        // before is this case's first request and before + 1 the one that carries the tool result.
        const qsizetype before = modelRequests().size();
        enqueue(callsReply({toolCallJson("c1", c.tool, c.arguments)}));
        enqueue(textReply("Let me try something smaller."));
        runTurn("Block all of these");
        // Two requests mean that the failure went back to the model and the turn carried on. The
        // indexing below relies on both being there.
        ASSERT_EQ(modelRequests().size(), before + 2) << c.name;
        const QJsonArray answered = requestMessages(int(before + 1));
        const QJsonObject toolMessage = answered.last().toObject();
        EXPECT_EQ(toolMessage.value("role"), QJsonValue("tool")) << c.name;
        EXPECT_EQ(toolMessage.value("content").toString(), c.result) << c.name;
        EXPECT_FALSE(model->pendingGroupSuggestion().has_value()) << c.name;
        EXPECT_FALSE(model->pendingAgentMutation().has_value()) << c.name;
        EXPECT_EQ(transcript().last(), "Let me try something smaller.") << c.name;
    }
    // All cases share this tracker, so a count of one shows that none of the suggest_group calls
    // created a group.
    EXPECT_EQ(tracker->appGroups().size(), 1);
}

// Two ways of saying nothing: content that is blank after trimming, and an empty tool_calls list
// with no content. The second counts as a final answer, not as a round of calls, so each turn
// takes a single reply.
TEST_F(AgentTurnTest, AnEmptyAnswerShowsTheFinishedLine)
{
    enqueue(modelReply({{"content", " \n\t"}}));
    runTurn("hi");
    enqueue(modelReply({{"tool_calls", QJsonArray()}}));
    runTurn("again");
    EXPECT_EQ(transcript().mid(1), (QStringList{"I finished processing that.", "I finished processing that."}));
}

TEST_F(AgentTurnTest, AResultAskingForApprovalEndsTheTurnAfterTheWholeBatch)
{
    // Only the first of the three calls asks for approval. The other two must still run, so that
    // every call in the echoed message has its result in the history.
    handlers.results["suggest_group_with_block"] = {kApproval};
    enqueue(callsReply({toolCallJson("c1", "suggest_group_with_block"), toolCallJson("c2", "list_current_groups"),
                        toolCallJson("c3", "get_usage_timeline")},
                       "I will stage it"));
    enqueue(textReply("never asked for"));
    // Sending is over again by the time runTurn returns, so it has to be observed through the
    // change signal while the turn is running.
    bool sawSending = false;
    QObject::connect(model.get(), &BlockAgentChatViewModel::changed,
                     [&] { sawSending = sawSending || model->isSending(); });
    runTurn("Block games");

    EXPECT_TRUE(sawSending);
    // The second queued reply stays unused, which shows that the approval stopped the loop.
    EXPECT_EQ(modelRequests().size(), 1);
    EXPECT_EQ(handlers.calledTools(),
              (QStringList{"suggest_group_with_block", "list_current_groups", "get_usage_timeline"}));
    // Just the welcome line: the text that came with the calls is not shown.
    EXPECT_EQ(transcript().size(), 1);
    // System prompt, user text, assistant echo and three tool results.
    EXPECT_EQ(model->apiMessages().size(), 6);
    EXPECT_EQ(model->apiMessages().last().role, "tool");
    EXPECT_FALSE(model->isSending());
}

TEST_F(AgentTurnTest, ABlockAfterAGroupStagedEarlierInTheTurnIsSkipped)
{
    // The group suggestion fails here, yet the later block is still skipped: the call itself sets
    // the flag, not its success.
    handlers.results["suggest_group"] = {R"({"error":"No targets.","success":false})"};
    enqueue(callsReply({toolCallJson("c1", "suggest_group")}));
    // Only the block suggestion is held back. The listing in the same batch runs as usual, as the
    // recorded calls show.
    enqueue(callsReply({toolCallJson("c2", "suggest_recurring_block"), toolCallJson("c3", "list_current_blocks")}));
    enqueue(textReply("Tell me more."));
    runTurn("Block my evenings");

    EXPECT_EQ(handlers.calledTools(), (QStringList{"suggest_group", "list_current_blocks"}));
    const QJsonArray third = requestMessages(2);
    // The request ends with the results of c2 and c3 in that order, so the last but one belongs to
    // the skipped call. It gets a result of its own, which keeps the call answered.
    const QJsonObject skipped = third[third.size() - 2].toObject();
    EXPECT_EQ(skipped.value("name"), QJsonValue("suggest_recurring_block"));
    EXPECT_EQ(skipped.value("content"), QJsonValue(skipResult(SkipReason::suggestGroupPrecedence)));

    // The next turn starts without the flag.
    enqueue(callsReply({toolCallJson("c4", "suggest_recurring_block")}));
    enqueue(textReply("ok"));
    runTurn("Weekdays only");
    EXPECT_EQ(handlers.calledTools().last(), "suggest_recurring_block");
}

TEST_F(AgentTurnTest, AModelThatAlwaysCallsAToolGetsEightRequests)
{
    int served = 0;
    // A handler in place of queued replies, so the model never runs out of tool calls and only the
    // limit can end the turn. The counter gives each call its own id, c1 to c8.
    service.setFunctionHandler("openai-agent", [&](const auto&) {
        ++served;
        return callsReply({toolCallJson(QString("c%1").arg(served), "list_current_groups")});
    });
    runTurn("loop");
    EXPECT_EQ(served, 8);
    // The calls of the eighth reply are still carried out and recorded before the turn gives up.
    EXPECT_EQ(handlers.calls.size(), 8);
    EXPECT_EQ(transcript().last(), "I hit a tool-call safety limit. Please try a shorter prompt.");
    // prompt, user, then eight echoes each with its result
    EXPECT_EQ(model->apiMessages().size(), 2 + 8 * 2);
    EXPECT_FALSE(model->isSending());
}

TEST_F(AgentTurnTest, EveryBadReplyEndsTheTurnWithTheFailureLine)
{
    // An opening brace, ten MiB of spaces and an unfinished key. The text is not valid JSON, so
    // had it been parsed, the line shown would be the one about unreadable data and not the one
    // about size.
    const QByteArray tenMegabytes = '{' + QByteArray(10 * 1024 * 1024, ' ') + "\"choices\":";
    // An empty line means that only the beginning of the message is checked, because the rest
    // describes the parse failure and is not pinned here. Where the body of an error status holds
    // usable text it is quoted; "{}" holds none, so the status number is named instead.
    const struct
    {
        const char* name;
        Reply reply;
        QString line;
    } cases[] = {
        {"an error status", Reply::json(500, {{"error", QJsonObject{{"message", "quota"}}}}),
         "OpenAI request failed: quota"},
        {"no choices", Reply::json(200, {{"choices", QJsonArray()}}),
         "OpenAI request failed: GPT-5.6 Luna returned no response."},
        {"an error page", rawReply(502, "Bad gateway"), "OpenAI request failed: Bad gateway"},
        {"an error without text", rawReply(503, "{}"), "OpenAI request failed: AI request failed (HTTP 503)."},
        {"not JSON", rawReply(200, "Hello"), {}},
        {"an array at the top", rawReply(200, "[]"), {}},
        {"tool calls of the wrong type", modelReply({{"tool_calls", "list_current_groups"}}), {}},
        {"arguments that are not a JSON text",
         modelReply({{"tool_calls",
                      QJsonArray{QJsonObject{{"id", "c"},
                                             {"type", "function"},
                                             {"function", QJsonObject{{"name", "delete_group"}, {"arguments", 7}}}}}}}),
         {}},
        // Past the reply limit: cut off as it arrives, never parsed.
        {"a ten-megabyte body", rawReply(200, tenMegabytes),
         "OpenAI request failed: The service's reply was too large."},
    };
    // The cases run one after another on the same view model, so each one also shows that the
    // failure before it left the model able to start a new turn.
    for (const auto& testCase : cases) {
        enqueue(testCase.reply);
        runTurn(testCase.name);
        const QString line = transcript().last();
        if (testCase.line.isEmpty())
            EXPECT_TRUE(line.startsWith("OpenAI request failed: The data couldn't be read")) << line.toStdString();
        else
            EXPECT_EQ(line, testCase.line) << testCase.name;
        EXPECT_FALSE(model->isSending()) << testCase.name;
    }
    // The malformed calls, including a delete_group with a number for its arguments, are rejected
    // with their reply and reach no tool.
    EXPECT_TRUE(handlers.calls.isEmpty());

    Reply dropped = textReply("never arrives");
    dropped.dropConnection = true;
    enqueue(dropped);
    runTurn("dropped");
    // The wording after the prefix comes from the connection failure, so only the prefix is
    // compared.
    EXPECT_TRUE(transcript().last().startsWith("OpenAI request failed: ")) << transcript().last().toStdString();
    EXPECT_FALSE(model->isSending());
    EXPECT_TRUE(handlers.calls.isEmpty());
}

// A failed request leaves the history as it was before the user's message, so that the next message goes out as
// though the failed one had not been sent; the transcript keeps the message and the failure under it.
TEST_F(AgentTurnTest, AFailedLaterRequestLeavesTheHistoryAsBeforeTheMessage)
{
    // The first request succeeds and its tool runs; it is the second that fails. The rollback
    // therefore has more to remove than the user's message: the echo and the tool result go as
    // well.
    enqueue(callsReply({toolCallJson("c1", "delete_group", "{not json")}));
    enqueue(rawReply(500, R"({"error":"down"})"));
    runTurn("Delete Social");
    // Arguments that are no JSON reach the handler unchanged; it answers with its own error.
    EXPECT_EQ(handlers.calls.at(0).arguments, "{not json");
    EXPECT_EQ(transcript().last(), "OpenAI request failed: down");
    // The system prompt remains, since it is installed once and does not belong to the turn.
    EXPECT_EQ(model->apiMessages(), QList<OpenAIChatMessage>{systemMessage(agentSystemPromptText(clock.now()))});

    enqueue(textReply("Done."));
    runTurn("Delete Social");
    EXPECT_EQ(transcript().last(), "Done.");
    const QJsonArray sent = modelRequests().last().value("messages").toArray();
    // The prompt and the repeated message, with no trace of the failed turn between them.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].toObject().value("content").toString(), "Delete Social");
}

TEST_F(AgentTurnTest, TheSystemPromptIsInstalledOnceAtTheHead)
{
    // Recording an event before any turn installs the prompt first, so the event lands at index 1.
    // It is stored with the system role and does not appear in the transcript.
    model->recordUIActionEvent("create_group", "dismissed", {{"group_name", "Focus"}});
    ASSERT_EQ(model->apiMessages().size(), 2);
    EXPECT_EQ(model->apiMessages()[0], systemMessage(agentSystemPromptText(clock.now())));
    EXPECT_EQ(model->apiMessages()[1].role, "system");
    EXPECT_TRUE(
        model->apiMessages()[1].content->startsWith(R"(UI action event (ground truth): {"action":"create_group")"));
    EXPECT_EQ(transcript().size(), 1);

    // The prompt text takes the current time, so three days later a freshly built one may differ
    // from the stored one. The turns below must still not add a second copy.
    clock.advance(86400 * 3);
    enqueue(textReply("one"));
    runTurn("first");
    enqueue(textReply("two"));
    runTurn("second");
    // The second turn's request, which carries the history of the first.
    const QJsonArray last = requestMessages(1);
    int prompts = 0;
    for (const auto& message : last)
        prompts += message.toObject().value("content").toString().startsWith("You are the Vesperan") ? 1 : 0;
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(last[0].toObject().value("content"), QJsonValue(*model->apiMessages()[0].content));
    // The prompt, the recorded event, "first", the answer "one" and "second".
    EXPECT_EQ(last.size(), 5);
}

TEST_F(AgentTurnTest, AViewModelGoneDuringTheRequestIsLeftAlone)
{
    Reply held = callsReply({toolCallJson("c1", "list_current_groups")});
    // The service holds the reply back until it is released, which leaves time to destroy the view
    // model while the request is open.
    held.hold = true;
    enqueue(held);
    // Started without waiting: the coroutine runs up to its first suspension and hands back the
    // task, which is awaited further down.
    QCoro::Task<> turn = model->runAgentTurn("bye", *tracker, *manager);
    // The model may be destroyed only once the request has arrived; earlier, the test would not
    // cover a turn that is waiting for its reply.
    ASSERT_TRUE(vesper::test::pollUntil([&] { return service.heldCount() == 1; }));
    EXPECT_TRUE(model->isSending());
    model.reset();
    service.releaseHeldReplies();
    // The turn must still run to its end after the model is gone. The reply asks for a tool, so an
    // empty call list shows that the resumed coroutine did not act on it.
    vesper::test::awaitTask(std::move(turn));
    EXPECT_TRUE(handlers.calls.isEmpty());
}

} // namespace
} // namespace vesper::agent
