#include "AgentServiceFixture.h"

#include "account/service/ChatCompletions.h"
#include "agent/AgentEvents.h"
#include "agent/BlockAgentChatViewModel.h"
#include "agent/ToolCatalogue.h"
#include "agent/tools/AgentTools.h"
#include "agent/tools/ToolReferences.h"
#include "platform/testing/FixedInstalledApplications.h"
#include "support/EventWait.h"
#include "support/LoopbackModelServer.h"
#include "support/TimeScale.h"
#include "tracker/TrackerFixture.h"

namespace vesper::agent {
namespace {

using Role = BlockAgentChatViewModel::ChatMessage::Role;
using ModelServer = test::LoopbackModelServer;
namespace modelerror = accountservice::modelerror;

/// A signed-in chat whose "openai-agent" function is the local service's own: it forwards to a chat-completions
/// endpoint on loopback, and the chat runs its real tools over a real tracker.
class ChatCompletionsTurnTest : public AgentServiceFixture
{
protected:
    void SetUp() override
    {
        AgentServiceFixture::SetUp();
        // The application's own tools.
        model->setToolTable(tools::agentToolTable(), std::make_shared<platform::doubles::FixedInstalledApplications>(
                                                         QList<platform::InstalledApplication>{}));
        useEndpoint(models.baseURL(), QStringLiteral("sk-test"));
    }

    void useEndpoint(const QUrl& base, const QString& key)
    {
        accountservice::ModelEndpoint endpoint;
        endpoint.baseURL = base;
        endpoint.model = QStringLiteral("local-model");
        endpoint.apiKey = [key] { return key; };
        // Far below the application's own wait, so that the service's answer comes first.
        endpoint.timeoutSeconds = modelSeconds;
        service.setFunctionHandler(QStringLiteral("openai-agent"),
                                   accountservice::forwardToChatCompletions(std::move(endpoint)));
    }

    void runTurn(const QString& text) { await(model->runAgentTurn(text, *tracker, *manager)); }

    /// The model's deadline: a second on a calm machine.
    const int modelSeconds = vesper::test::scaledWholeSeconds(1);

    ModelServer models;
    vesper::test::TrackerFixture trackerFixture;
    std::unique_ptr<AppUsageTracker> tracker = trackerFixture.makeTracker();
    std::unique_ptr<BlockAgentChatViewModel> model = std::make_unique<BlockAgentChatViewModel>(clock);
};

TEST_F(ChatCompletionsTurnTest, ATurnReachesTheEndpointRunsTheToolAndShowsTheReply)
{
    ASSERT_TRUE(
        tracker->rules().createAppGroup(QStringLiteral("Social"), {}, {QStringLiteral("reddit.com")}, {}, false));
    ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Games"), {}, {QStringLiteral("chess.com")}, {}, false));
    runTurn(QStringLiteral("Which groups do I have?"));

    const QList<ModelServer::Request> requests = models.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const ModelServer::Request& request : requests) {
        EXPECT_EQ(request.authorization, "Bearer sk-test");
        EXPECT_EQ(request.body.value("model").toString(), QStringLiteral("local-model"));
        EXPECT_EQ(request.body.value("tools").toArray().size(), chatTools().size());
        // Only what a chat-completions endpoint reads.
        EXPECT_FALSE(request.body.contains("responses_protocol_version"));
        EXPECT_FALSE(request.body.contains("response_format"));
    }
    const QJsonArray first = requests[0].body.value("messages").toArray();
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[1].toObject(), (QJsonObject{{"role", "user"}, {"content", "Which groups do I have?"}}));

    // The model's call came back as the agent reads it, ran against the tracker, and went out as a tool message.
    const QJsonArray second = requests[1].body.value("messages").toArray();
    ASSERT_EQ(second.size(), 4);
    const QJsonObject echoed = second[2].toObject();
    EXPECT_EQ(echoed.value("role").toString(), QStringLiteral("assistant"));
    EXPECT_EQ(echoed.value("tool_calls").toArray().first().toObject().value("id").toString(),
              QStringLiteral("call-groups"));
    const QJsonObject toolMessage = second[3].toObject();
    EXPECT_EQ(toolMessage.value("role").toString(), QStringLiteral("tool"));
    EXPECT_EQ(toolMessage.value("tool_call_id").toString(), QStringLiteral("call-groups"));
    EXPECT_FALSE(toolMessage.contains("name"));
    const QJsonObject result = QJsonDocument::fromJson(toolMessage.value("content").toString().toUtf8()).object();
    EXPECT_EQ(result.value("groups").toArray().size(), 2) << toolMessage.value("content").toString().toStdString();

    const BlockAgentChatViewModel::ChatMessage& reply = model->messages().last();
    EXPECT_EQ(reply.role, Role::assistant);
    EXPECT_TRUE(reply.text.startsWith(QStringLiteral("You have 2 app groups: "))) << reply.text.toStdString();
    EXPECT_TRUE(reply.text.contains(QStringLiteral("Social")) && reply.text.contains(QStringLiteral("Games")));
    EXPECT_FALSE(model->isSending());
}

TEST_F(ChatCompletionsTurnTest, EveryFailureOfTheEndpointEndsTheTurnWithOneClearLine)
{
    ModelServer::Reply stalled;
    stalled.stall = true;
    const QString prefix = BlockAgentChatViewModel::kRequestFailedPrefix;
    const struct
    {
        const char* name;
        ModelServer::Reply reply;
        QString line;
    } cases[] = {
        {"a refused key",
         {401, R"({"error":{"message":"Incorrect API key provided: sk-te****"}})"},
         prefix + modelerror::kKeyRefused.arg(401)},
        {"too many requests",
         {429, R"({"error":{"message":"Rate limit reached"}})"},
         prefix + modelerror::kTooManyRequests},
        {"no answer in time", stalled, prefix + modelerror::kDeadline.arg(modelSeconds)},
        {"a reply that is not JSON", {200, "<html>Bad gateway</html>", "text/html"}, prefix + modelerror::kNotJSON},
        {"another error",
         {404, R"({"error":{"message":"model 'local-model' not found"}})"},
         prefix + QStringLiteral("The model service answered HTTP 404: model 'local-model' not found")},
    };
    for (const auto& testCase : cases) {
        models.enqueue(testCase.reply);
        const qsizetype before = model->messages().size();
        runTurn(QString::fromLatin1(testCase.name));
        // One line of failure.
        ASSERT_EQ(model->messages().size(), before + 1) << testCase.name;
        EXPECT_EQ(model->messages().last().text, testCase.line) << testCase.name;
        EXPECT_FALSE(model->messages().last().text.contains(u'\n')) << testCase.name;
        EXPECT_FALSE(model->isSending()) << testCase.name;
    }
    EXPECT_EQ(models.requests().size(), 5);
    EXPECT_TRUE(manager->state().isSignedIn());
}

TEST_F(ChatCompletionsTurnTest, WithoutAUsableEndpointTheReplySaysWhatToSetAndNothingIsSent)
{
    const struct
    {
        const char* name;
        QUrl base;
        QString key;
        QString line;
    } cases[] = {
        {"no key for a remote endpoint", QUrl("https://api.openai.com/v1"), QString(), modelerror::kNotSetUp},
        {"a key over plain http to another computer", QUrl("http://models.example.com/v1"), QStringLiteral("sk-test"),
         modelerror::kBadBaseURL},
        {"an address name that only looks local", QUrl("http://127.0.0.1.example.com/v1"), QString(),
         modelerror::kBadBaseURL},
    };
    for (const auto& testCase : cases) {
        useEndpoint(testCase.base, testCase.key);
        runTurn(QString::fromLatin1(testCase.name));
        EXPECT_EQ(model->messages().last().text, BlockAgentChatViewModel::kRequestFailedPrefix + testCase.line)
            << testCase.name;
    }
    EXPECT_FALSE(modelerror::kNotSetUp.contains(QStringLiteral("VESPER")));
    EXPECT_FALSE(modelerror::kNotSetUp.contains(QStringLiteral("openai-agent")));

    // A server on this computer needs no key.
    useEndpoint(models.baseURL(), QString());
    runTurn(QStringLiteral("Which groups do I have?"));
    EXPECT_EQ(model->messages().last().text, QStringLiteral("You have no app groups yet."));
    ASSERT_EQ(models.requests().size(), 2);
    EXPECT_TRUE(models.requests().first().authorization.isEmpty());
}

// Many local servers' chat templates take a system message only first. What the user did in the window before
// anything was said still reaches the model, as a note from the app in the system message, and the turn goes on.
TEST_F(ChatCompletionsTurnTest, ANoteFromTheAppBeforeTheFirstMessageGoesIntoTheSystemMessage)
{
    model->recordUIActionEvent(QStringLiteral("create_group"), QStringLiteral("dismissed"), {{"group_name", "Focus"}});
    runTurn(QStringLiteral("Which groups do I have?"));
    EXPECT_EQ(model->messages().last().text, QStringLiteral("You have no app groups yet."));

    const QList<ModelServer::Request> requests = models.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(models.refusals(), QStringList());
    const QJsonArray messages = requests[0].body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 2);
    const QString system = messages[0].toObject().value("content").toString();
    EXPECT_TRUE(system.endsWith(
        "\n\n" + accountservice::kAppNotePrefix +
        QStringLiteral(R"(UI action event (ground truth): {"action":"create_group","group_name":"Focus",)") +
        R"("occurred_at":")" + isoTimestamp(clock.now()) + R"(","outcome":"dismissed","source":"ui_action"})"))
        << system.toStdString();
    EXPECT_EQ(messages[1].toObject(), (QJsonObject{{"role", "user"}, {"content", "Which groups do I have?"}}));
    // The conversation itself keeps what the agent wrote.
    EXPECT_EQ(model->apiMessages()[1].role, QStringLiteral("system"));
}

// A failed request names the model server it went to, which is not OpenAI's.
TEST_F(ChatCompletionsTurnTest, AFailureOfAnotherModelServerIsNotCalledOpenAIs)
{
    EXPECT_TRUE(accountservice::isHostedEndpoint(accountservice::ModelEndpoint().baseURL));
    model->setHostedModel(accountservice::isHostedEndpoint(models.baseURL()));
    models.enqueue({404, R"({"error":{"message":"model 'local-model' not found"}})"});
    runTurn(QStringLiteral("Hello"));
    EXPECT_EQ(model->messages().last().text,
              QStringLiteral("The model request failed: The model service answered HTTP 404: model 'local-model' "
                             "not found"));
}

// A model that answers with a thousand tool calls gets the first ones carried out and a short failure for the rest,
// every call answered; the conversation goes on, and the next turn works too.
TEST_F(ChatCompletionsTurnTest, AReplyWithAThousandToolCallsDoesNotBreakTheConversation)
{
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(tracker->rules().createAppGroup(QStringLiteral("Group %1").arg(i), {},
                                                    {QStringLiteral("site%1.example.com").arg(i)}, {}, false));
    QJsonArray calls;
    for (int i = 0; i < 1000; ++i)
        calls.append(QJsonObject{{"id", QStringLiteral("call-%1").arg(i)},
                                 {"type", "function"},
                                 {"function", QJsonObject{{"name", "list_current_groups"}, {"arguments", "{}"}}}});
    models.enqueue(
        ModelServer::completion({{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", calls}}));
    models.enqueue(ModelServer::text(QStringLiteral("You have many groups.")));
    models.enqueue(ModelServer::text(QStringLiteral("Still here.")));
    runTurn(QStringLiteral("List my groups, again and again."));
    EXPECT_EQ(model->messages().last().text, QStringLiteral("You have many groups."))
        << model->messages().last().text.toStdString();
    runTurn(QStringLiteral("Are you there?"));
    EXPECT_EQ(model->messages().last().text, QStringLiteral("Still here."))
        << model->messages().last().text.toStdString();

    const QList<ModelServer::Request> requests = models.requests();
    ASSERT_EQ(requests.size(), 3);
    const QJsonArray messages = requests[1].body.value("messages").toArray();
    // The system prompt, the user's text, the reply and its thousand answers.
    ASSERT_EQ(messages.size(), 3 + 1000);
    for (int i = 0; i < 1000; ++i) {
        const QJsonObject answer = messages[3 + i].toObject();
        ASSERT_EQ(answer.value("tool_call_id").toString(), QStringLiteral("call-%1").arg(i));
        const QJsonObject result = QJsonDocument::fromJson(answer.value("content").toString().toUtf8()).object();
        if (i < 32)
            EXPECT_EQ(result.value("groups").toArray().size(), 120) << i;
        else
            ASSERT_EQ(answer.value("content").toString(), tooManyToolCallsResult()) << i;
    }
    EXPECT_TRUE(tooManyToolCallsResult().contains(QStringLiteral("first 32 tool calls")));
    // Each request stays far below what the service takes.
    for (const ModelServer::Request& request : requests)
        EXPECT_LT(QJsonDocument(request.body).toJson(QJsonDocument::Compact).size(), 2 * 1024 * 1024);
}

/// A whole conversation as the user has it: messages sent from the field and waited for, cards pressed, the daily
/// run, a restart; against the strict stand-in server.
class ChatCompletionsTurnStrictServer : public ChatCompletionsTurnTest
{
protected:
    void SetUp() override
    {
        ChatCompletionsTurnTest::SetUp();
        restartNextDay(true);
    }

    /// Sends the text as the field does and waits for the end of its turn (a line, or a card).
    void say(const QString& text)
    {
        const qsizetype before = models.requests().size();
        model->setDraftMessage(text);
        model->sendMessage();
        ASSERT_TRUE(vesper::test::runEventsUntil([&] {
            return models.requests().size() > before && !model->isSending();
        })) << text.toStdString();
    }

    void TearDown() override
    {
        model.reset();
        tracker.reset();
        ChatCompletionsTurnTest::TearDown();
    }

    /// The app closes and starts again a day later: a new tracker over the same stored state (or over none, for a
    /// new user), a new conversation.
    void restartNextDay(bool anew = false)
    {
        model.reset();
        tracker.reset();
        if (anew)
            stored = std::make_unique<vesper::test::TrackerFixture>();
        clock.advance(86400);
        stored->clock->set(clock.now());
        tracker = stored->makeTracker();
        model = std::make_unique<BlockAgentChatViewModel>(clock);
        model->setToolTable(tools::agentToolTable(), std::make_shared<platform::doubles::FixedInstalledApplications>(
                                                         QList<platform::InstalledApplication>{}));
        model->attach(tracker.get(), manager.get());
    }

    QString lastLine() const { return model->messages().last().text; }

    std::unique_ptr<vesper::test::TrackerFixture> stored = std::make_unique<vesper::test::TrackerFixture>();
};

// Every kind of conversation the window makes goes on with a server whose chat template is strict: after a card
// approved or dismissed, a daily recommendation rejected, a refused request, a thousand tool calls, a restart, the
// next two messages are answered, and the server refuses none of the requests.
TEST_F(ChatCompletionsTurnStrictServer, EveryConversationGoesOnForTwoMoreTurns)
{
    const QString accepted = QStringLiteral("You have ");
    const struct
    {
        const char* name;
        std::function<void()> before;
        /// What the app tells the model, which the next user message then carries after the app's mark (or the system
        /// message, when nothing was said since).
        QString note;
        bool inSystemMessage = false;
    } cases[] = {
        {"a group card approved",
         [this] {
             say("Please suggest a group for reading.");
             ASSERT_TRUE(model->pendingGroupSuggestion());
             model->approveGroupSuggestion();
             ASSERT_EQ(tracker->appGroups().size(), 1);
         },
         R"("action":"create_group")"},
        {"a strict group-and-block card approved",
         [this] {
             say("Please suggest a block for XTerm.");
             ASSERT_TRUE(model->pendingGroupBlockBundle());
             model->approveGroupBlockBundle();
             ASSERT_EQ(tracker->sessionBlocks().size(), 1);
         },
         R"("action":"create_group_with_block")"},
        {"a group-and-block card dismissed",
         [this] {
             say("Please suggest a block for XTerm.");
             ASSERT_TRUE(model->pendingGroupBlockBundle());
             model->dismissGroupBlockBundle();
         },
         R"("outcome":"dismissed")"},
        {"a daily recommendation rejected",
         [this] {
             ASSERT_TRUE(tracker->rules().createAppGroup("Social", {}, {"reddit.com"}, {}, false));
             const QJsonObject arguments{{"group_ref", tools::groupRef(*tracker, tracker->appGroups()[0].id)},
                                         {"mode", "usage_limit"},
                                         {"minutes_per_day", 30},
                                         {"recommendation_message", "Less scrolling"},
                                         {"recommendation_category", "usage-limit"}};
             models.enqueue(
                 ModelServer::toolCall("daily-1", "suggest_recurring_block",
                                       QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))));
             await(model->runDailyRecommendation(*tracker, *manager));
             ASSERT_TRUE(tracker->pendingAgentBlockSuggestion());
             say("What do you suggest today?");
             model->dismissBlockSuggestion();
             ASSERT_EQ(tracker->dailyRecommendationRecords().first().outcome,
                       DailyRecommendationRecord::Outcome::rejected);
         },
         R"("action":"create_block")"},
        {"a refused request",
         [this] {
             say("Which groups do I have?");
             QList<OpenAIChatMessage> before = model->apiMessages();
             ModelServer::Reply refused{400, R"({"error":{"message":"the context is too long"}})"};
             refused.delayMilliseconds = 200;
             models.enqueue(refused);
             model->setDraftMessage("Hello?");
             model->sendMessage();
             // While the request waits, a card is dismissed: what the app tells the model outlives the failure.
             ASSERT_TRUE(vesper::test::runEventsUntil([&] { return model->isSending(); }));
             model->recordUIActionEvent("create_group", "dismissed", {{"group_name", "Games"}});
             before.append(model->apiMessages().last());
             ASSERT_TRUE(vesper::test::runEventsUntil([&] { return !model->isSending(); }));
             EXPECT_TRUE(lastLine().endsWith("the context is too long")) << lastLine().toStdString();
             // The message stays on screen with the failure under it; the history is as it was before it.
             EXPECT_EQ(model->messages()[model->messages().size() - 2].text, "Hello?");
             EXPECT_EQ(model->apiMessages(), before);
         },
         R"("group_name":"Games")"},
        {"a thousand tool calls",
         [this] {
             QJsonArray calls;
             for (int i = 0; i < 1000; ++i)
                 calls.append(
                     QJsonObject{{"id", QStringLiteral("call-%1").arg(i)},
                                 {"type", "function"},
                                 {"function", QJsonObject{{"name", "list_current_groups"}, {"arguments", "{}"}}}});
             models.enqueue(ModelServer::completion(
                 {{"role", "assistant"}, {"content", QJsonValue::Null}, {"tool_calls", calls}}));
             models.enqueue(ModelServer::text("Listed."));
             say("List my groups, again and again.");
             EXPECT_EQ(lastLine(), "Listed.");
         },
         QString()},
        {"a restart with history",
         [this] {
             say("Please suggest a group for reading.");
             model->approveGroupSuggestion();
             // Yesterday's daily recommendation, never answered, expires as the chat comes on screen again.
             const QJsonObject arguments{{"group_ref", tools::groupRef(*tracker, tracker->appGroups()[0].id)},
                                         {"mode", "always"},
                                         {"recommendation_message", "Rest"},
                                         {"recommendation_category", "other"}};
             models.enqueue(
                 ModelServer::toolCall("daily-1", "suggest_recurring_block",
                                       QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))));
             await(model->runDailyRecommendation(*tracker, *manager));
             restartNextDay();
             ASSERT_EQ(tracker->appGroups().size(), 1);
             model->expireStaleDailyRecommendations();
             ASSERT_EQ(model->apiMessages().size(), 2);
         },
         R"("action":"daily_recommendation_expired")", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        restartNextDay(true);
        const qsizetype earlier = models.requests().size();
        testCase.before();
        if (HasFatalFailure())
            return;
        const qsizetype afterScenario = models.requests().size();
        say("Which groups do I have?");
        EXPECT_TRUE(lastLine().startsWith(accepted)) << lastLine().toStdString();
        say("And now?");
        EXPECT_TRUE(lastLine().startsWith(accepted)) << lastLine().toStdString();
        EXPECT_EQ(models.refusals(), QStringList());
        const QList<ModelServer::Request> requests = models.requests();
        ASSERT_GT(requests.size(), afterScenario + 3);
        for (qsizetype i = earlier; i < requests.size(); ++i)
            EXPECT_EQ(ModelServer::complaintAbout(requests[i].body), std::nullopt) << i;
        // The first message after the scenario carries what the app told the model, first and marked as the app's.
        if (testCase.inSystemMessage) {
            const QJsonArray sent = requests[afterScenario].body.value("messages").toArray();
            const QString system = sent.first().toObject().value("content").toString();
            EXPECT_TRUE(system.contains("\n\n" + accountservice::kAppNotePrefix)) << system.toStdString();
            EXPECT_TRUE(system.contains(testCase.note)) << system.toStdString();
            EXPECT_EQ(sent.last().toObject().value("content").toString(), "Which groups do I have?");
        } else if (!testCase.note.isEmpty()) {
            const QJsonArray sent = requests[afterScenario].body.value("messages").toArray();
            const QString carried = sent.last().toObject().value("content").toString();
            EXPECT_TRUE(carried.startsWith(accountservice::kAppNotePrefix)) << carried.toStdString();
            EXPECT_TRUE(carried.contains(testCase.note)) << carried.toStdString();
            EXPECT_TRUE(carried.endsWith("\n\nWhich groups do I have?")) << carried.toStdString();
        }
    }
}

} // namespace
} // namespace vesper::agent
