#include "AgentServiceFixture.h"

#include "agent/OpenAIResponsesClient.h"

namespace vesper::agent {
namespace {

using account::ServiceReply;

TEST(ModelClientReplyTest, SuccessStatusesAreReadAndOthersBecomeTheirErrorText)
{
    const QByteArray twoChoices = R"({"choices":[{"message":{"content":"first"}},{"message":{"content":"second"}}]})";
    EXPECT_EQ(OpenAIResponsesClient::messageOfReply({200, twoChoices, {}}).content, "first");
    EXPECT_EQ(OpenAIResponsesClient::messageOfReply({299, twoChoices, {}}).content, "first");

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

TEST(ModelClientReplyTest, TheErrorTextOfAFailedReply)
{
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

class ModelClientTest : public AgentServiceFixture
{
};

TEST_F(ModelClientTest, ARequestGoesToTheFunctionAndTheFirstChoiceComesBack)
{
    enqueue(textReply("hello"));
    const auto message =
        await(OpenAIResponsesClient().sendAgentRequest({systemMessage("s"), userMessage("u")}, {}, *manager));
    EXPECT_EQ(message.content, "hello");
    const QList<QJsonObject> bodies = modelRequests();
    ASSERT_EQ(bodies.size(), 1);
    EXPECT_EQ(bodies[0], (QJsonObject{{"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", "s"}},
                                                              QJsonObject{{"role", "user"}, {"content", "u"}}}},
                                      {"responses_protocol_version", 1}}));
}

TEST_F(ModelClientTest, FailuresReachTheCallerWithTheirOwnText)
{
    enqueue(Reply::json(500, {{"error", QJsonObject{{"message", "quota"}}}}));
    EXPECT_EQ(failureOf(OpenAIResponsesClient().sendAgentRequest({}, {}, *manager)), QString("quota"));
    enqueue(rawReply(502, ""));
    EXPECT_EQ(failureOf(OpenAIResponsesClient().sendAgentRequest({}, {}, *manager)), QString(""));

    // Signed out: the account session's own error, and no request.
    const qsizetype sent = service.requests(kRoute).size();
    await(manager->signOut());
    EXPECT_EQ(failureOf(OpenAIResponsesClient().sendAgentRequest({}, {}, *manager)),
              QString("Sign in again, then retry."));
    EXPECT_EQ(service.requests(kRoute).size(), sent);
}

} // namespace
} // namespace vesper::agent
