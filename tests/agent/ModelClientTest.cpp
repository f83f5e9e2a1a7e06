/*
 * Pins how the model client turns a service reply into either a message or an error text, and how
 * it shrinks a long conversation before sending. The first three tests call static or free
 * functions with hand-built values, so they need no service. The tests on ModelClientTest run the
 * whole path instead: a reply is queued, the request is awaited through the signed-in account
 * manager, and the recorded request or the resulting failure is checked. A reply has to be queued
 * before the call that is to consume it.
 */
#include "AgentServiceFixture.h"

#include "agent/OpenAIResponsesClient.h"

namespace vesper::agent {
namespace {

using account::ServiceReply;

// Success covers 200 to 299, so both ends are tried, with 300 as the first status outside. The 300
// reply carries a perfectly readable body, which shows that the status alone decides; since that
// body has neither an error nor a message member, the text falls back to the one naming the
// status.
TEST(ModelClient, SuccessStatusesAreReadAndOthersBecomeTheirErrorText)
{
    const QByteArray twoChoices = R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})";
    EXPECT_EQ(OpenAIResponsesClient::messageOfReply({200, twoChoices, {}}).content, "first");
    EXPECT_EQ(OpenAIResponsesClient::messageOfReply({299, twoChoices, {}}).content, "first");

    // Returns the marker text when nothing is thrown, so a missing exception shows up as an
    // ordinary mismatch. An exception of an unrelated type is not caught here and fails the test
    // by itself.
    const auto failure = [](const ServiceReply& reply) -> QString {
        try {
            OpenAIResponsesClient::messageOfReply(reply);
        } catch (const DescribedError& error) {
            return error.description();
        }
        return "no failure";
    };
    EXPECT_EQ(failure({300, twoChoices, {}}), "AI request failed (HTTP 300).");
    EXPECT_EQ(failure({200, R"({"choices":[]})", {}}), "GPT-5.6 Luna returned no response.");
    // An empty body with a success status is unreadable, not an empty reply.
    EXPECT_THROW(OpenAIResponsesClient::messageOfReply({204, {}, {}}), json::DecodingError);
    EXPECT_EQ(failure({500, R"({"error":{"message":"quota"}})", {}}), "quota");
}

TEST(ModelClient, TheErrorTextOfAFailedReply)
{
    // The optional keeps two outcomes apart: an empty text is still a text to show, while nullopt
    // means the body offers none and the caller must supply its own. Bodies that are valid UTF-8
    // but not a JSON object come back unchanged, down to the space in "[1, 2]" and the trailing
    // newline of the HTML.
    const struct
    {
        const char* name;
        QByteArray body;
        std::optional<QString> text;
    } cases[] = {
        {"error string wins over message", R"({"error":"boom","message":"m"})", "boom"},
        {"error object with message", R"({"error":{"message":"quota"}})", "quota"},
        {"empty error string falls to message", R"({"error":"","message":"m"})", "m"},
        {"an empty message is a text", R"({"message":""})", ""},
        {"an error object with an empty message", R"({"error":{"message":""}})", std::nullopt},
        {"none of the members", R"({"detail":"x"})", std::nullopt},
        {"a message that is a number", R"({"message":5})", std::nullopt},
        {"plain text verbatim", "<html>Bad gateway</html>\n", "<html>Bad gateway</html>\n"},
        {"an empty body", "", ""},
        {"a top-level array", R"([1, 2])", "[1, 2]"},
        {"a bare string", R"("oops")", R"("oops")"},
        {"a bare number", "42", "42"},
        {"neither JSON nor UTF-8", QByteArray("\xff\xfe\x80", 3), std::nullopt},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(OpenAIResponsesClient::extractErrorMessage(testCase.body), testCase.text) << testCase.name;
}

// A conversation whose tool results grew past what one request may carry goes out shortened, oldest results first;
// the instructions, the newest results and the order of every message stay.
TEST(ModelClient, TheOldestToolResultsAreShortenedFirstAndEveryMessageKeepsItsPlace)
{
    // The sizes are chosen so that the budgets below bite: 30,000 + 8 characters of instructions
    // and question, plus ten rounds of 3,000 + 40,000, make 460,008. Round i sits at index 2 + 2i
    // for the call and 3 + 2i for its result.
    const QString big(40'000, u'x');
    QList<OpenAIChatMessage> history{systemMessage(QString(30'000, u's')), userMessage(QStringLiteral("Show me."))};
    for (int i = 0; i < 10; ++i) {
        const OpenAIChatToolCall call{
            .id = QStringLiteral("c%1").arg(i),
            .type = QStringLiteral("function"),
            .function = {.name = QStringLiteral("list_current_groups"), .arguments = QString(3000, u'a')}};
        history.append({.role = QStringLiteral("assistant"), .toolCalls = QList<OpenAIChatToolCall>{call}});
        history.append(toolResultMessage(call, big));
    }
    // Counts only message contents and call arguments, in UTF-16 units; roles, names and ids are
    // left out. Absent contents and absent call lists count as zero.
    const auto weight = [](const QList<OpenAIChatMessage>& messages) {
        qsizetype size = 0;
        for (const OpenAIChatMessage& message : messages) {
            size += message.content.value_or(QString()).size();
            for (const OpenAIChatToolCall& call : message.toolCalls.value_or(QList<OpenAIChatToolCall>()))
                size += call.function.arguments.size();
        }
        return size;
    };

    // Within the budget nothing changes.
    EXPECT_EQ(boundedHistory(history, 1024 * 1024), history);

    // 160,008 characters have to go. Four whole results free at most 160,000, so a fifth is needed
    // too, and the later ones can stay.
    const qsizetype budget = 300'000;
    const QList<OpenAIChatMessage> sent = boundedHistory(history, budget);
    ASSERT_EQ(sent.size(), history.size());
    EXPECT_LE(weight(sent), budget);
    EXPECT_EQ(sent[0], history[0]);
    EXPECT_EQ(sent[1], history[1]);
    // The oldest results went first, the newest are whole, and the calls were not touched while results remained.
    EXPECT_EQ(sent[3].content, kOmittedToolResult);
    EXPECT_EQ(sent.last().content, big);
    for (qsizetype i = 2; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].role, history[i].role);
        EXPECT_EQ(sent[i].toolCallID, history[i].toolCallID);
        EXPECT_EQ(sent[i].toolCalls, history[i].toolCalls);
    }

    // A budget below what all results take shortens the oldest calls' arguments too, never the instructions.
    const QList<OpenAIChatMessage> tight = boundedHistory(history, 45'000);
    // Even with no results at all, 30,008 + 10 × 3,000 = 60,008 characters would remain, so
    // arguments have to shrink as well. They become an empty JSON object rather than an empty
    // string, which keeps them parseable, and the id stays so that the result still matches its
    // call.
    EXPECT_LE(weight(tight), 45'000);
    EXPECT_EQ(tight[0], history[0]);
    EXPECT_EQ(tight[2].toolCalls->first().function.arguments, QStringLiteral("{}"));
    EXPECT_EQ(tight[2].toolCalls->first().id, QStringLiteral("c0"));
}

// A suite name of its own is required, because GoogleTest does not allow TEST and TEST_F to share
// one.
class ModelClientTest : public AgentServiceFixture
{
};

TEST_F(ModelClientTest, ARequestGoesToTheFunctionAndTheFirstChoiceComesBack)
{
    enqueue(textReply("hello"));
    // The temporary client lives until the end of the full expression, so it outlasts the awaited
    // request.
    const auto message =
        await(OpenAIResponsesClient().sendAgentRequest({systemMessage("s"), userMessage("u")}, {}, *manager));
    EXPECT_EQ(message.content, "hello");
    const QList<QJsonObject> bodies = modelRequests();
    // Stops the test here if the count is wrong, since the next check indexes the list.
    ASSERT_EQ(bodies.size(), 1);
    // The whole body is compared, so a stray key fails too: the empty tool list must not appear as
    // "tools".
    EXPECT_EQ(bodies[0], (QJsonObject{{"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", "s"}},
                                                              QJsonObject{{"role", "user"}, {"content", "u"}}}},
                                      {"responses_protocol_version", 1}}));
}

TEST_F(ModelClientTest, FailuresReachTheCallerWithTheirOwnText)
{
    enqueue(Reply::json(500, {{"error", QJsonObject{{"message", "quota"}}}}));
    EXPECT_EQ(failureOf(OpenAIResponsesClient().sendAgentRequest({}, {}, *manager)), QString("quota"));
    // An empty body is an empty text, not a missing one, so the caller sees "" and not the
    // fallback that names the status.
    enqueue(rawReply(502, ""));
    EXPECT_EQ(failureOf(OpenAIResponsesClient().sendAgentRequest({}, {}, *manager)), QString(""));

    // Signed out: the account session's own error, and no request.
    const qsizetype sent = service.requests(kRoute).size();
    // Sign-out must have finished before the request is made; no reply is queued for it, because
    // the request must never reach the service.
    await(manager->signOut());
    EXPECT_EQ(failureOf(OpenAIResponsesClient().sendAgentRequest({}, {}, *manager)),
              QString("Sign in again, then retry."));
    EXPECT_EQ(service.requests(kRoute).size(), sent);
}

} // namespace
} // namespace vesper::agent
