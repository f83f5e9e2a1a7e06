/*
 * Checks the calls to the backend's functions that go through a signed-in AuthSessionManager:
 * invokeFunction, which hands the service's answer back whatever its status, and submitFeedback,
 * which builds a body and turns a refusal into an error. A call takes its token from the manager's
 * session, so the tests also cover how it fits in with a restore, a renewal and a sign-out going
 * on at the same time. The service records each request, and the tests compare its route, headers
 * and body. The last test covers the version text sent with feedback and needs no service.
 */
#include "AccountFixture.h"

#include "platform/ApplicationInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesper::account {
namespace {

using Kind = AuthState::Kind;
using Reply = test::LoopbackAccountService::Reply;

class BackendFunctionTest : public AccountFixture
{
};

TEST_F(BackendFunctionTest, AFunctionCallCarriesTheHeadersAndTheBody)
{
    signIn();
    // Read before the call, so that the header is compared with the token the user had then and an
    // unexpected renewal would show.
    const QByteArray bearer = "Bearer " + manager->sessionTokens()->accessToken.toUtf8();
    service.setFunctionHandler("openai-agent", [](const auto&) { return Reply::json(500, {{"error", "model down"}}); });
    const FunctionReply reply = await(manager->invokeFunction("openai-agent", R"({"messages":[]})"));

    // A 500 comes back as an ordinary reply with its body, not as an exception; the caller decides
    // what to make of it.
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
    // "Bearer " is seven characters long, so mid(7) leaves the bare token.
    EXPECT_EQ(manager->sessionTokens()->accessToken.toUtf8(), bearer.mid(7));
}

TEST_F(BackendFunctionTest, UnderABasePathTheFunctionPathFollowsIt)
{
    signIn();
    AuthConfig config = serviceConfig();
    // Only the functions address gets the extra path, so the restore still uses the plain one. The
    // base path is kept in front: /edge gives edge/functions/v1/feedback.
    config.functionsURL = QUrl(service.baseURL().toString() + "/edge");
    // Copied out first, because makeManager replaces the manager that holds them.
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
    // A 401 from a function says nothing final about the session. Only the caller sees it, while a
    // 401 to the user request at launch deletes the stored item.
    service.enqueue("POST functions/v1/openai-agent", Reply::json(401, {{"message", "expired"}}));
    EXPECT_EQ(await(manager->invokeFunction("openai-agent", "{}")).statusCode, 401);
    EXPECT_TRUE(manager->state().isSignedIn());
    EXPECT_TRUE(storedItem());
}

TEST_F(BackendFunctionTest, NotSignedInFailsWithoutARequest)
{
    storedSession();
    // bootstrap is not called, so no restore is running that a call could wait for, and both calls
    // fail at once. With a restore under way they wait, as the next test shows.
    makeManager();
    // Still launching: tokens alone do not make a signed-in user.
    EXPECT_EQ(failureOf(manager->invokeFunction("feedback", "{}")), QString("Sign in again, then retry."));
    EXPECT_EQ(failureOf(manager->submitFeedback("Bug", "text", true)), QString("Sign in again, then retry."));
    EXPECT_TRUE(service.requests().isEmpty());
}

// The window shows a kept session's content while the restore reads the keyring: a call made then (a chat message, a
// feedback) waits for the restore, and goes out once signed in or fails as signed out, without a request.
TEST_F(BackendFunctionTest, ACallMadeWhileTheSessionIsRestoredWaitsForTheRestore)
{
    for (const bool sessionKept : {true, false}) {
        SCOPED_TRACE(sessionKept ? "a session in the keyring" : "none in the keyring");
        await(secrets.remove(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount));
        const SessionTokens stored = sessionKept ? storedSession() : SessionTokens{};
        const qsizetype callsBefore = service.requests("POST functions/v1/feedback").size();
        makeManager();
        // The reads must be held before bootstrap, or the restore could finish before the call is
        // made.
        secrets.holdReads();
        manager->bootstrap();
        std::optional<QString> failure;
        bool ended = false;
        // The coroutine runs here up to its first suspension, so the call is already waiting when
        // the next line is reached. It reports through the two locals, which tell a call still
        // waiting from one that has failed.
        [](AuthSessionManager& session, std::optional<QString>& failure, bool& ended) -> QCoro::Task<> {
            try {
                co_await session.invokeFunction("feedback", "{}");
            } catch (const DescribedError& error) {
                failure = error.description();
            }
            ended = true;
        }(*manager, failure, ended);
        // One round of events gives a call that does not wait the chance to end, which the check
        // of ended would then catch.
        QCoreApplication::processEvents();
        EXPECT_EQ(manager->state().kind, Kind::launching);
        EXPECT_FALSE(ended);

        secrets.releaseReads();
        ASSERT_TRUE(test::runEventsUntil([&] { return ended; }));
        const auto calls = service.requests("POST functions/v1/feedback");
        if (sessionKept) {
            EXPECT_FALSE(failure) << qPrintable(*failure);
            ASSERT_EQ(calls.size(), callsBefore + 1);
            EXPECT_EQ(calls.last().headers.value("authorization"), "Bearer " + stored.accessToken.toUtf8());
        } else {
            EXPECT_EQ(failure, QString("Sign in again, then retry."));
            EXPECT_EQ(calls.size(), callsBefore);
        }
    }
}

TEST_F(BackendFunctionTest, AnExpiringTokenIsRenewedBeforeTheCall)
{
    signIn(3600);
    // Of 3600 seconds 3590 have passed, which leaves ten: the token is still valid but too close
    // to its end to be sent.
    clock.advance(3590);
    await(manager->invokeFunction("feedback", "{}"));
    const auto requests = service.requests();
    ASSERT_GE(requests.size(), 2);
    // Counted from the end, because signing in may have logged requests of its own. With four
    // requests, index 2 has to be the renewal and index 3 the call.
    EXPECT_EQ(requests[requests.size() - 2].route(), "POST auth/v1/token");
    EXPECT_EQ(requests.last().headers.value("authorization"),
              "Bearer " + manager->sessionTokens()->accessToken.toUtf8());
}

// The user signs out while a call waits for its token's renewal: the call ends, nothing the aborted renewal still
// does later reaches anyone, and what the user does next reaches the service as usual. The sign-out comes either in
// the same turn as the call, before the network layer has taken the renewal, or while the service holds it.
TEST_F(BackendFunctionTest, ASignOutWhileACallAwaitsTheRenewalLeavesTheNextRequestsWorking)
{
    for (const bool renewalArrived : {false, true}) {
        SCOPED_TRACE(renewalArrived ? "renewal held by the service" : "renewal not yet sent");
        const auto sent = [this](const QString& route) { return service.requests(route).size(); };
        const qsizetype linksBefore = sent("POST auth/v1/magiclink");
        const qsizetype logoutsBefore = sent("POST auth/v1/logout");
        signIn(3600);
        clock.advance(3590);
        // The held renewal carries no tokens, so the call cannot succeed through it even after its
        // release.
        Reply held = Reply::json(200, {});
        held.hold = true;
        service.enqueue("POST auth/v1/token", held);
        std::optional<QString> callFailure;
        bool callEnded = false;
        // The state is handed in as arguments: a coroutine lambda's captures go with the lambda at its first
        // suspension.
        auto call = [](AuthSessionManager* session, std::optional<QString>* failure, bool* ended) -> QCoro::Task<> {
            try {
                co_await session->invokeFunction("openai-agent", "{}");
            } catch (const DescribedError& error) {
                *failure = error.description();
            }
            *ended = true;
        }(manager.get(), &callFailure, &callEnded);
        // In the other pass no events are processed between the call and the sign-out, which is
        // how the sign-out gets in before the renewal is sent.
        if (renewalArrived) {
            ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
        }

        await(manager->signOut());
        EXPECT_EQ(manager->state().kind, Kind::signedOut);
        // The call must end by itself although the renewal's reply is still held; otherwise its
        // caller would wait for an answer that no longer matters.
        ASSERT_TRUE(test::pollUntil([&] { return callEnded; }));
        EXPECT_TRUE(callFailure);
        // Not counted from before the pass, since in neither pass may the call reach the function.
        EXPECT_TRUE(service.requests("POST functions/v1/openai-agent").isEmpty());
        EXPECT_EQ(sent("POST auth/v1/logout"), logoutsBefore + 1);

        // These requests are sent while the aborted renewal may still be open, so both have to get
        // through beside it.
        for (const QString address : {"ann@example.com", "bob@example.com"}) {
            manager->setEmailInput(address);
            await(manager->sendMagicLink());
            EXPECT_EQ(manager->statusMessage(),
                      "Magic link sent to " + address + ". Open it on this computer to continue.");
        }
        EXPECT_EQ(sent("POST auth/v1/magiclink"), linksBefore + 2);
        // The renewal, if the network layer sent it after all, ends now: it must find nobody waiting.
        service.releaseHeldReplies();
        test::runEventsUntil([] { return false; }, 300);
        EXPECT_EQ(manager->state().kind, Kind::signedOut);
        EXPECT_FALSE(storedItem());
    }
}

TEST_F(BackendFunctionTest, FeedbackSendsItsFourKeys)
{
    signIn();
    service.setFunctionHandler("feedback", [](const auto&) {
        Reply reply;
        // The service answers with an empty body, and submitFeedback has to accept that as
        // success.
        reply.body.clear();
        return reply;
    });
    await(manager->submitFeedback("Bug report", "It broke.", false));
    const auto calls = service.requests("POST functions/v1/feedback");
    ASSERT_EQ(calls.size(), 1);
    const QJsonObject body = calls[0].jsonBody();
    // keys() returns the names in sorted order, so the list is written that way. Comparing the
    // whole list also rules out a fifth key.
    EXPECT_EQ(body.keys(), (QStringList{"app_version", "category", "include_email", "message"}));
    EXPECT_EQ(body.value("category").toString(), "Bug report");
    EXPECT_EQ(body.value("message").toString(), "It broke.");
    // Compared as a JSON value because toBool() would also give false for a missing key or for the
    // text "false".
    EXPECT_EQ(body.value("include_email"), QJsonValue(false));
    EXPECT_EQ(body.value("app_version").toString(), feedbackAppVersion(platform::applicationInfoValue));
}

TEST_F(BackendFunctionTest, ARefusedFeedbackShowsTheServiceText)
{
    signIn();
    // submitFeedback throws where invokeFunction would return the reply. The error has the
    // service's message when there is one, and otherwise the HTTP code, as for the empty 500.
    service.enqueue("POST functions/v1/feedback", Reply::json(422, {{"message", "Message too long"}}));
    EXPECT_EQ(failureOf(manager->submitFeedback("Idea", "x", true)), QString("Message too long"));
    service.enqueue("POST functions/v1/feedback", Reply::json(500, {}));
    EXPECT_EQ(failureOf(manager->submitFeedback("Idea", "x", true)), QString("Auth failed (HTTP 500)."));
}

TEST(BackendFunction, MissingPartsReadUnknown)
{
    const auto only = [](QHash<QString, QString> values) {
        // The values are captured by copy because the returned lookup is used after this
        // function's argument is gone. A key that is not listed gives nullopt, not an empty text.
        return [values](const QString& key) -> std::optional<QString> {
            return values.contains(key) ? std::optional(values.value(key)) : std::nullopt;
        };
    };
    // The version comes first and the build follows in brackets. Each part falls back to "Unknown"
    // by itself, so a known version is still shown when the build is missing.
    EXPECT_EQ(feedbackAppVersion(only({{"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "42"}})), "1.2 (42)");
    EXPECT_EQ(feedbackAppVersion(only({{"CFBundleShortVersionString", "1.2"}})), "1.2 (Unknown)");
    EXPECT_EQ(feedbackAppVersion(only({})), "Unknown (Unknown)");
}

} // namespace
} // namespace vesper::account
