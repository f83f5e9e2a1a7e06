#include "AccountFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

namespace vesper::account {
namespace {

using Reply = test::LoopbackAccountService::Reply;

class AccessTokenTest : public AccountFixture
{
protected:
    /// Runs the tasks side by side and collects each one's token or failure text.
    static QStringList awaitAll(std::vector<QCoro::Task<QString>> tasks)
    {
        QStringList outcomes;
        for (QCoro::Task<QString>& task : tasks) {
            try {
                outcomes.append(test::awaitTask(std::move(task)));
            } catch (const DescribedError& error) {
                outcomes.append(QStringLiteral("failed: ") + error.description());
            }
        }
        return outcomes;
    }
};

TEST_F(AccessTokenTest, AValidTokenIsHandedOutWithoutARequest)
{
    signIn(3600);
    const QString token = manager->sessionTokens()->accessToken;
    clock.advance(3600 - 21);
    EXPECT_EQ(await(manager->validAccessToken()), token);
    EXPECT_TRUE(service.requests("POST auth/v1/token").isEmpty());
}

TEST_F(AccessTokenTest, ConcurrentCallersShareOneRefresh)
{
    signIn(3600);
    clock.advance(3590);
    std::vector<QCoro::Task<QString>> tasks;
    for (int i = 0; i < 8; ++i)
        tasks.push_back(manager->validAccessToken());
    const QStringList tokens = awaitAll(std::move(tasks));

    ASSERT_EQ(service.requests("POST auth/v1/token").size(), 1);
    const QString renewed = manager->sessionTokens()->accessToken;
    EXPECT_EQ(tokens, QStringList(8, renewed));
    EXPECT_TRUE(service.acceptsAccessToken(renewed));
    EXPECT_EQ(storedItem(), manager->sessionTokens());
}

// The service rotates refresh tokens: a waiter that resumes late must not drop a newer renewal and have a spent
// refresh token sent again.
TEST_F(AccessTokenTest, ALateWaiterDoesNotDropANewerRefresh)
{
    signIn(3600);
    // Every renewal is itself about to expire, so each caller after one needs the next.
    service.enqueue("POST auth/v1/token",
                    Reply::json(200, {{"access_token", "second"}, {"refresh_token", "refresh-2"}, {"expires_in", 10}}));
    service.enqueue(
        "POST auth/v1/token",
        Reply::json(200, {{"access_token", "third"}, {"refresh_token", "refresh-3"}, {"expires_in", 3600}}));
    clock.advance(3590);

    // The first waiter asks again as soon as it resumes; the second resumes after it and asks too.
    const auto askTwice = [this]() -> QCoro::Task<QString> {
        co_await manager->validAccessToken();
        co_return co_await manager->validAccessToken();
    };
    std::vector<QCoro::Task<QString>> tasks;
    tasks.push_back(askTwice());
    tasks.push_back(askTwice());
    const QStringList tokens = awaitAll(std::move(tasks));

    const auto refreshes = service.requests("POST auth/v1/token");
    ASSERT_EQ(refreshes.size(), 2);
    EXPECT_NE(refreshes[0].jsonBody().value("refresh_token"), refreshes[1].jsonBody().value("refresh_token"));
    EXPECT_EQ(refreshes[1].jsonBody().value("refresh_token").toString(), "refresh-2");
    EXPECT_EQ(tokens, (QStringList{"third", "third"}));
}

TEST_F(AccessTokenTest, WithoutUsableTokensNothingIsSent)
{
    makeManager();
    EXPECT_EQ(failureOf(manager->validAccessToken()), QString("Sign in again, then retry."));

    const test::LoopbackAccountService::IssuedTokens issued = service.issueSession(user(), 10);
    storeItem({issued.accessToken, std::nullopt, clock.now() + 3600});
    makeManager();
    bootstrapAndSettle();
    clock.advance(3590);
    EXPECT_EQ(failureOf(manager->validAccessToken()), QString("Sign in again, then retry."));
    EXPECT_TRUE(service.requests("POST auth/v1/token").isEmpty());
}

TEST_F(AccessTokenTest, RefusedOrMalformedRenewalsKeepTheOldTokens)
{
    const struct
    {
        Reply reply;
        const char* failure;
    } cases[] = {
        {Reply::json(400, {{"error_description", "Invalid Refresh Token"}}), "Invalid Refresh Token"},
        {Reply::json(200, {{"access_token", "new"}, {"expires_in", 0}}),
         "The account service returned an invalid response."},
        {Reply::json(200, {{"access_token", "new"}, {"expires_in", -5}}),
         "The account service returned an invalid response."},
        {Reply::json(200, {{"access_token", "has space"}}), "The account service returned an invalid response."},
        {Reply::json(200, {{"access_token", "new"}, {"refresh_token", ""}}),
         "The account service returned an invalid response."},
        {Reply::json(200, {{"refresh_token", "r"}}), nullptr},
        {Reply::json(200, {{"access_token", 12}}), nullptr},
        {Reply{200, QByteArray(10 * 1024 * 1024, 'x'), "application/json", {}, false, false}, nullptr},
        {Reply{200, "", "application/json", {}, true, false}, nullptr},
    };
    signIn(3600);
    const SessionTokens before = *manager->sessionTokens();
    clock.advance(3590);
    for (const auto& c : cases) {
        service.enqueue("POST auth/v1/token", c.reply);
        const std::optional<QString> failure = failureOf(manager->validAccessToken());
        ASSERT_TRUE(failure);
        if (c.failure) {
            EXPECT_EQ(*failure, c.failure);
        }
        EXPECT_EQ(manager->sessionTokens(), before);
        EXPECT_EQ(storedItem(), before);
        EXPECT_TRUE(manager->state().isSignedIn());
    }
    // The next caller starts a fresh renewal.
    EXPECT_NE(await(manager->validAccessToken()), before.accessToken);
}

TEST_F(AccessTokenTest, SignOutDuringARenewalFailsTheWaitersAndWritesNothing)
{
    signIn(3600);
    Reply held = Reply::json(200, {{"access_token", "late"}, {"refresh_token", "late-r"}, {"expires_in", 3600}});
    held.hold = true;
    service.enqueue("POST auth/v1/token", held);
    clock.advance(3590);
    QCoro::Task<QString> waiter = manager->validAccessToken();
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    await(manager->signOut());
    EXPECT_TRUE(failureOf(std::move(waiter)));
    service.releaseHeldReplies();
    test::runEventsUntil([] { return false; }, 200);
    EXPECT_FALSE(manager->sessionTokens());
    EXPECT_FALSE(storedItem());
}

TEST_F(AccessTokenTest, ASilentServiceTimesOut)
{
    signIn(3600);
    manager->transport().setTimeouts(test::scaledMilliseconds(300), test::scaledMilliseconds(300));
    Reply held = Reply::json(200, {});
    held.hold = true;
    service.enqueue("POST auth/v1/token", held);
    clock.advance(3590);
    EXPECT_EQ(failureOf(manager->validAccessToken()), QString("The request timed out."));
    EXPECT_TRUE(manager->state().isSignedIn());
}

TEST(AccessToken, ARefreshWithoutAuthURLIsUnconfigured)
{
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::ManualClock clock;
    platform::doubles::RecordingWebAuthSession browser;
    AuthSessionManager manager(AuthConfig(), secrets, clock, browser);
    EXPECT_THROW(test::awaitTask(manager.refreshTokens("r")), AuthError);
}

} // namespace
} // namespace vesper::account
