#include "AccountFixture.h"

#include "platform/ApplicationInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesper::account {
namespace {

using Reply = test::LoopbackAccountService::Reply;

class BackendFunctionTest : public AccountFixture
{
};

TEST_F(BackendFunctionTest, AFunctionCallCarriesTheHeadersAndTheBody)
{
    signIn();
    const QByteArray bearer = "Bearer " + manager->sessionTokens()->accessToken.toUtf8();
    service.setFunctionHandler("openai-agent", [](const auto&) { return Reply::json(500, {{"error", "model down"}}); });
    const FunctionReply reply = await(manager->invokeFunction("openai-agent", R"({"messages":[]})"));

    EXPECT_EQ(reply.statusCode, 500);
    EXPECT_EQ(QJsonDocument::fromJson(reply.body).object().value("error").toString(), "model down");
    const auto calls = service.requests("POST functions/v1/openai-agent");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].body, R"({"messages":[]})");
    EXPECT_EQ(calls[0].headers.value("accept"), "application/json");
    EXPECT_EQ(calls[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(calls[0].headers.value("apikey"), service.anonKey().toUtf8());
    EXPECT_EQ(calls[0].headers.value("authorization"), bearer);
    EXPECT_TRUE(manager->state().isSignedIn());
    EXPECT_EQ(manager->sessionTokens()->accessToken.toUtf8(), bearer.mid(7));
}

TEST_F(BackendFunctionTest, UnderABasePathTheFunctionPathFollowsIt)
{
    signIn();
    AuthConfig config = serviceConfig();
    config.functionsURL = QUrl(service.baseURL().toString() + "/edge");
    const SessionTokens tokens = *manager->sessionTokens();
    storeItem(tokens);
    makeManager(config);
    bootstrapAndSettle();
    await(manager->invokeFunction("feedback", "{}"));
    EXPECT_EQ(service.requests("POST edge/functions/v1/feedback").size(), 1);
}

TEST_F(BackendFunctionTest, A401IsHandedBackAndLeavesTheUserSignedIn)
{
    signIn();
    service.enqueue("POST functions/v1/openai-agent", Reply::json(401, {{"message", "expired"}}));
    EXPECT_EQ(await(manager->invokeFunction("openai-agent", "{}")).statusCode, 401);
    EXPECT_TRUE(manager->state().isSignedIn());
    EXPECT_TRUE(storedItem());
}

TEST_F(BackendFunctionTest, NotSignedInFailsWithoutARequest)
{
    storedSession();
    makeManager();
    // Still launching: tokens alone do not make a signed-in user.
    EXPECT_EQ(failureOf(manager->invokeFunction("feedback", "{}")), QString("Sign in again, then retry."));
    EXPECT_EQ(failureOf(manager->submitFeedback("Bug", "text", true)), QString("Sign in again, then retry."));
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(BackendFunctionTest, AnExpiringTokenIsRenewedBeforeTheCall)
{
    signIn(3600);
    clock.advance(3590);
    await(manager->invokeFunction("feedback", "{}"));
    const auto requests = service.requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[requests.size() - 2].route(), "POST auth/v1/token");
    EXPECT_EQ(requests.last().headers.value("authorization"),
              "Bearer " + manager->sessionTokens()->accessToken.toUtf8());
}

TEST_F(BackendFunctionTest, FeedbackSendsItsFourKeys)
{
    signIn();
    service.setFunctionHandler("feedback", [](const auto&) {
        Reply reply;
        reply.body.clear();
        return reply;
    });
    await(manager->submitFeedback("Bug report", "It broke.", false));
    const auto calls = service.requests("POST functions/v1/feedback");
    ASSERT_EQ(calls.size(), 1);
    const QJsonObject body = calls[0].jsonBody();
    EXPECT_EQ(body.keys(), (QStringList{"app_version", "category", "include_email", "message"}));
    EXPECT_EQ(body.value("category").toString(), "Bug report");
    EXPECT_EQ(body.value("message").toString(), "It broke.");
    EXPECT_EQ(body.value("include_email"), QJsonValue(false));
    EXPECT_EQ(body.value("app_version").toString(), feedbackAppVersion(platform::applicationInfoValue));
}

TEST_F(BackendFunctionTest, ARefusedFeedbackShowsTheServiceText)
{
    signIn();
    service.enqueue("POST functions/v1/feedback", Reply::json(422, {{"message", "Message too long"}}));
    EXPECT_EQ(failureOf(manager->submitFeedback("Idea", "x", true)), QString("Message too long"));
    service.enqueue("POST functions/v1/feedback", Reply::json(500, {}));
    EXPECT_EQ(failureOf(manager->submitFeedback("Idea", "x", true)), QString("Auth failed (HTTP 500)."));
}

TEST(BackendFunction, MissingPartsReadUnknown)
{
    const auto only = [](QHash<QString, QString> values) {
        return [values](const QString& key) -> std::optional<QString> {
            return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
        };
    };
    EXPECT_EQ(feedbackAppVersion(only({{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "42"}})), "1.2 (42)");
    EXPECT_EQ(feedbackAppVersion(only({{"CFBundleShortVersionString", "1.2"}})), "1.2 (Unknown)");
    EXPECT_EQ(feedbackAppVersion(only({})), "Unknown (Unknown)");
}

} // namespace
} // namespace vesper::account
