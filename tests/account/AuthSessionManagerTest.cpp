/*
 * Drives an AuthSessionManager against a loopback account service, a fake secret store and a test
 * clock, and checks what becomes of a session across starts, failures and sign-outs. The usual
 * order is to store a session, queue replies or failures, make the manager, bootstrap it, then
 * compare its state, status message, tokens, stored item and the requests the service logged. The
 * service and the secret store outlive a loop pass while the manager is replaced, so request
 * counts add up and failure switches stay set until a test resets them. A queued reply answers one
 * request to its route; afterwards the service answers for itself.
 */
#include "AccountFixture.h"

#include "platform/testing/InMemoryKeyValueStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesper::account {
namespace {

using Kind = AuthState::Kind;
using Reply = test::LoopbackAccountService::Reply;

// TEST_F names the suite after the word it is given, so with the alias below the tests are
// reported and filtered as AuthSessionManagerTest.
class AuthSessionTest : public AccountFixture
{
};

using AuthSessionManagerTest = AuthSessionTest;

TEST_F(AuthSessionManagerTest, AStoredSessionIsRestored)
{
    // The item has to be in the secret store before bootstrap, whose restore reads it. Issuing the
    // session this way leaves nothing in the service's request log, so the requests counted later
    // are the manager's own.
    const SessionTokens stored = storedSession();
    makeManager();
    // Making the manager decides nothing yet: it stays in launching until bootstrap runs.
    EXPECT_EQ(manager->state().kind, Kind::launching);
    bootstrapAndSettle();

    ASSERT_TRUE(manager->state().isSignedIn());
    EXPECT_EQ(manager->state().user->email, "ann@example.com");
    EXPECT_EQ(manager->state().user->displayName, QString("Ann"));
    EXPECT_EQ(manager->statusMessage(), QString("Signed in as ann@example.com."));
    EXPECT_EQ(manager->sessionTokens(), stored);
    const auto requests = service.requests("GET auth/v1/user");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer " + stored.accessToken.toUtf8());
    EXPECT_EQ(requests[0].headers.value("apikey"), service.anonKey().toUtf8());
}

TEST_F(AuthSessionManagerTest, OnlyTheFirstBootstrapDoesAnything)
{
    storedSession();
    makeManager();
    bootstrapAndSettle();
    await(manager->signOut());
    manager->bootstrap();
    // The condition is never met, so this processes events for its whole allowance. A second
    // restore, had one begun, would get the time to change the state.
    test::runEventsUntil([] { return false; }, 100);
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(service.requests("GET auth/v1/user").size(), 1);
}

TEST_F(AuthSessionManagerTest, NoStoredItemSignsOutSilently)
{
    makeManager();
    bootstrapAndSettle();
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_FALSE(manager->statusMessage());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(AuthSessionManagerTest, UnusableStoredItemsSignOutWithoutARequest)
{
    // Each item is defective in its own way: no JSON at all, an access token with a space, an
    // empty refresh token. All of them count as no session, and the user gets no message about it.
    for (const QByteArray& item : {QByteArray("not json"), QByteArray(R"({"accessToken":"has space"})"),
                                   QByteArray(R"({"accessToken":"a","refreshToken":""})")}) {
        secrets.setItem(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount, item);
        makeManager();
        bootstrapAndSettle();
        EXPECT_EQ(manager->state().kind, Kind::signedOut) << item.constData();
        EXPECT_FALSE(manager->statusMessage());
    }
    // This time the store holds a usable session, so the sign-out comes from the failing read
    // alone. The request check at the end covers the passes of the loop as well.
    secrets.failReads = true;
    storedSession();
    makeManager();
    bootstrapAndSettle();
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(AuthSessionManagerTest, AnExpiringSessionIsRefreshedBeforeTheUserRequest)
{
    // Ten seconds of remaining life are too few to use the token as it is, so a refresh comes
    // first. A session with the default lifetime goes straight to the user request and keeps its
    // tokens.
    const SessionTokens stored = storedSession(10);
    makeManager();
    bootstrapAndSettle();

    ASSERT_TRUE(manager->state().isSignedIn());
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].route(), "POST auth/v1/token");
    EXPECT_EQ(requests[0].jsonBody().value("refresh_token").toString(), stored.refreshToken);
    EXPECT_EQ(requests[1].route(), "GET auth/v1/user");
    ASSERT_TRUE(manager->sessionTokens());
    EXPECT_NE(manager->sessionTokens()->accessToken, stored.accessToken);
    // The expiry is counted from the test clock at the time of the refresh. Equality can be asked
    // for because nothing advances that clock in this test.
    EXPECT_EQ(manager->sessionTokens()->expiresAt, clock.now() + 3600);
    // The renewed tokens must be written back, or the next start would begin again from the pair
    // that has just been replaced.
    EXPECT_EQ(storedItem(), manager->sessionTokens());
    EXPECT_EQ(requests[1].headers.value("authorization"), "Bearer " + manager->sessionTokens()->accessToken.toUtf8());
}

TEST_F(AuthSessionManagerTest, ARefusedRefreshAtLaunchDeletesTheItem)
{
    storedSession(10);
    // A 400 is an answer about the token itself, so it ends the session for good: the item is
    // deleted and no user request follows. A 503 to the same request keeps the item, as the next
    // test shows.
    service.enqueue("POST auth/v1/token", Reply::json(400, {{"error_description", "Invalid Refresh Token"}}));
    makeManager();
    bootstrapAndSettle();

    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(manager->statusMessage(), QString("Session expired. Please sign in again."));
    EXPECT_FALSE(storedItem());
    EXPECT_FALSE(manager->sessionTokens());
    EXPECT_TRUE(service.requests("GET auth/v1/user").isEmpty());
}

TEST_F(AuthSessionManagerTest, ARefreshThatDoesNotReachTheServiceKeepsTheSessionAndTriesAgain)
{
    const QString unreachable = "Could not reach the account service. Vesperan will try again.";
    // A held reply stays with the service until releaseHeldReplies, so the manager runs into its
    // own time-out. The empty body never has to serve as a token answer.
    Reply held = Reply::json(200, {});
    held.hold = true;
    // In none of these cases has the service judged the refresh token: it reports its own trouble,
    // breaks off, or says nothing in time. The session must therefore outlast all three.
    const struct
    {
        const char* name;
        Reply reply;
    } cases[] = {{"server error", Reply::json(503, {{"message", "Service Unavailable"}})},
                 {"dropped connection", Reply{200, "{}", "application/json", {}, true}},
                 {"time-out", held}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const SessionTokens stored = storedSession(10);
        service.enqueue("POST auth/v1/token", testCase.reply);
        // The service's log spans all passes, so the checks compare with a count taken before each
        // start instead of with a fixed number.
        const qsizetype userRequests = service.requests("GET auth/v1/user").size();
        makeManager();
        // The shortened time-outs must be in place before bootstrap, whose refresh is the request
        // that runs into them. The check interval sets how often the manager looks whether a retry
        // is due; when it is due follows the test clock, which is why advancing the clock is
        // enough below.
        manager->transport().setTimeouts(test::scaledMilliseconds(300), test::scaledMilliseconds(300));
        manager->setRetryCheckInterval(20);
        bootstrapAndSettle();

        EXPECT_EQ(manager->state().kind, Kind::signedOut);
        EXPECT_EQ(manager->statusMessage(), unreachable);
        // Signed out, yet the item is untouched: the state says that nobody could be confirmed,
        // and the item is what the later retry works from.
        EXPECT_EQ(storedItem(), stored);
        EXPECT_EQ(service.requests("GET auth/v1/user").size(), userRequests);
        // Ends the request that timed out, before the refreshes are counted. In the other two
        // cases no reply is held.
        service.releaseHeldReplies();

        // Not before the retry is due; then by itself, against a service that answers again.
        const qsizetype refreshes = service.requests("POST auth/v1/token").size();
        // The two steps pin the boundary: one second short of kRestoreRetrySeconds nothing is
        // sent, and at exactly kRestoreRetrySeconds the retry goes out. The wait between them
        // leaves room for several checks, so a retry that came too early would be counted.
        clock.advance(AuthSessionManager::kRestoreRetrySeconds - 1);
        test::runEventsUntil([] { return false; }, 100);
        EXPECT_EQ(service.requests("POST auth/v1/token").size(), refreshes);
        clock.advance(1);
        ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
        // Exactly one more refresh: a successful retry ends the series, and its tokens replace the
        // stored ones.
        EXPECT_EQ(service.requests("POST auth/v1/token").size(), refreshes + 1);
        EXPECT_NE(storedItem(), stored);
        EXPECT_EQ(storedItem(), manager->sessionTokens());
        await(manager->signOut());
    }
}

TEST_F(AuthSessionManagerTest, WhileRetriesAreOffTheRenewalWaitsUntilTheyAreOnAgain)
{
    storedSession(10);
    service.enqueue("POST auth/v1/token", Reply::json(502, {}));
    makeManager();
    manager->setRetryCheckInterval(20);
    bootstrapAndSettle();
    ASSERT_EQ(manager->statusMessage(), QString("Could not reach the account service. Vesperan will try again."));

    // The window is closed: however long it stays so, no renewal is tried.
    manager->setRetriesEveryFewMinutes(false);
    // Three retry periods pass while retries are off. The count stays at 1, which is the refresh
    // made at launch.
    clock.advance(3 * AuthSessionManager::kRestoreRetrySeconds);
    test::runEventsUntil([] { return false; }, 100);
    EXPECT_EQ(service.requests("POST auth/v1/token").size(), 1);

    // Opened again, the overdue renewal runs.
    manager->setRetriesEveryFewMinutes(true);
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    // The missed periods are not made up for one by one: three went by, yet the count rises from 1
    // to 2.
    EXPECT_EQ(service.requests("POST auth/v1/token").size(), 2);
}

TEST_F(AuthSessionManagerTest, ARefusedConnectionKeepsTheSessionUntilTheServiceIsBack)
{
    // A service that issued the session and then went away: its port refuses connections.
    accountservice::AccountRecords records;
    accountservice::AccountService::Options options;
    // The callback copies out the records the first service keeps, so that a second service can
    // later be started with the same session in them.
    options.persist = [&records](const accountservice::AccountRecords& kept) { records = kept; };
    auto away = std::make_unique<accountservice::AccountService>(options);
    const Service::IssuedTokens issued = away->issueSession(user(), 10);
    const SessionTokens stored{issued.accessToken, issued.refreshToken, clock.now() + 10};
    storeItem(stored);
    AuthConfig config;
    config.supabaseURL = away->baseURL();
    config.functionsURL = away->baseURL();
    config.anonKey = away->anonKey();
    // This copies the records as they are now, so the session must have been issued before this
    // line. The port is read here too, because it can no longer be asked for once the service is
    // gone.
    options.records = records;
    options.port = away->port();
    away.reset();

    makeManager(config);
    manager->setRetryCheckInterval(20);
    // The application starts following the network when the state changes for a renewal that waits for it.
    std::optional<bool> awaitsRetryWhenSignedOut;
    // Connected before bootstrap so that the change to signedOut is seen. The lambda reads
    // awaitsRestoreRetry inside the signal, because a listener decides there and then whether to
    // follow the network.
    QObject::connect(manager.get(), &AuthSessionManager::stateChanged, [this, &awaitsRetryWhenSignedOut] {
        if (manager->state().kind == Kind::signedOut)
            awaitsRetryWhenSignedOut = manager->awaitsRestoreRetry();
    });
    bootstrapAndSettle();
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(manager->statusMessage(), QString("Could not reach the account service. Vesperan will try again."));
    EXPECT_EQ(storedItem(), stored);
    // The manager must know that a retry is pending before it emits stateChanged. If it noted this
    // only afterwards, the listener would have read false; if the signal never came, the optional
    // would be empty, and that fails here too.
    EXPECT_EQ(awaitsRetryWhenSignedOut, true);

    // The network is back: the application asks at once, without waiting for the next retry.
    const accountservice::AccountService back(options);
    // The clock has not been advanced, so no timed retry is due and the sign-in that follows comes
    // from this call.
    manager->retryUnreachableRestore();
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    EXPECT_EQ(manager->state().user->email, "ann@example.com");
    EXPECT_FALSE(manager->awaitsRestoreRetry());
}

TEST_F(AuthSessionManagerTest, ARefreshTokenTheServiceRejectsDropsTheSession)
{
    // Both codes count as a refusal of the token, unlike the 5xx replies above, after which the
    // session is kept and retried.
    for (const int status : {400, 401}) {
        SCOPED_TRACE(status);
        storedSession(10);
        service.enqueue("POST auth/v1/token", Reply::json(status, {{"message", "Invalid Refresh Token"}}));
        makeManager();
        manager->setRetryCheckInterval(20);
        bootstrapAndSettle();
        EXPECT_EQ(manager->state().kind, Kind::signedOut);
        EXPECT_EQ(manager->statusMessage(), QString("Session expired. Please sign in again."));
        EXPECT_FALSE(storedItem());
        clock.advance(AuthSessionManager::kRestoreRetrySeconds);
        test::runEventsUntil([] { return false; }, 100);
        // The log covers both passes, so one refresh in each gives 1 after the 400 and 2 after the
        // 401. A retry after the refusal would raise these numbers, and the clock has been moved
        // far enough for one to be due.
        EXPECT_EQ(service.requests("POST auth/v1/token").size(), status == 400 ? 1 : 2);
    }
}

TEST_F(AuthSessionManagerTest, AnExpiringSessionWithoutRefreshTokenIsSentAsItIs)
{
    const Service::IssuedTokens issued = service.issueSession(user(), 10);
    // The same ten seconds that lead to a refresh elsewhere. Without a refresh token there is
    // nothing to renew with, so the token goes into the user request and the service decides.
    storeItem({issued.accessToken, std::nullopt, clock.now() + 10});
    // A 401 to the user request rejects the session itself, so the item is deleted. Other failures
    // of that request leave it in place, as the next test checks.
    service.enqueue("GET auth/v1/user", Reply::json(401, {{"message", "JWT expired"}}));
    makeManager();
    bootstrapAndSettle();

    EXPECT_TRUE(service.requests("POST auth/v1/token").isEmpty());
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(manager->statusMessage(), QString("Session expired. Please sign in again."));
    EXPECT_FALSE(storedItem());
}

TEST_F(AuthSessionManagerTest, UserRequestFailuresKeepTheTokensForTheNextStart)
{
    // The first case shows the service's own text, the second has none and falls back to the HTTP
    // code. The last two arrive with status 200 but hold no usable user: a number as the id, and
    // JSON cut off by a dropped connection. A null status means that only the start of the message
    // is compared, as its end depends on the error.
    const struct
    {
        Reply reply;
        const char* status;
    } cases[] = {
        {Reply::json(500, {{"msg", "database down"}}), "database down"},
        {Reply::json(503, {}), "Auth failed (HTTP 503)."},
        {Reply::json(200, {{"id", 42}}), nullptr},
        {Reply{200, "{\"id\":", "application/json", {}, true}, nullptr},
    };
    for (const auto& c : cases) {
        const SessionTokens stored = storedSession();
        service.enqueue("GET auth/v1/user", c.reply);
        makeManager();
        bootstrapAndSettle();
        EXPECT_EQ(manager->state().kind, Kind::signedOut);
        ASSERT_TRUE(manager->statusMessage());
        if (c.status) {
            EXPECT_EQ(*manager->statusMessage(), c.status);
        } else {
            EXPECT_TRUE(manager->statusMessage()->startsWith("Failed to load account: "))
                << qPrintable(*manager->statusMessage());
        }
        EXPECT_EQ(storedItem(), stored);
        // The tokens stay in memory as well, so holding tokens does not mean being signed in; code
        // that needs a user has to ask the state.
        EXPECT_EQ(manager->sessionTokens(), stored);
    }
}

TEST_F(AuthSessionManagerTest, AnUnreachableServiceKeepsTheTokens)
{
    // This session is not about to expire, so the first request to fail is the one for the user,
    // not a refresh. That is why the message differs from the one about trying again.
    const SessionTokens stored = storedSession();
    AuthConfig config = serviceConfig();
    {
        // A port nobody listens on.
        test::LoopbackAccountService closed;
        // The address is taken while the service runs, and the port closes when the scope ends,
        // before the manager is made.
        config.supabaseURL = closed.baseURL();
    }
    makeManager(config);
    bootstrapAndSettle();
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_TRUE(manager->statusMessage()->startsWith("Failed to load account: "))
        << qPrintable(*manager->statusMessage());
    EXPECT_EQ(storedItem(), stored);
}

TEST_F(AuthSessionManagerTest, UnconfiguredOrNonLoopbackHttpNeverSendsARequest)
{
    const QString setupText = "Set bundled auth config or provide VESPER_AUTH_URL and VESPER_AUTH_ANON_KEY.";
    AuthConfig remoteHttp = serviceConfig();
    remoteHttp.supabaseURL = QUrl("http://10.0.0.2:" + QString::number(service.port()));
    AuthConfig noKey = serviceConfig();
    noKey.anonKey.clear();
    // The three configs are an empty one, plain http to a host that is not loopback, and one
    // without the anon key. Each pass has a stored session, so it is the config that holds the
    // requests back.
    for (const AuthConfig& config : {AuthConfig(), remoteHttp, noKey}) {
        storedSession();
        makeManager(config);
        // There is no settling here: the manager has to be signed out with its message by the time
        // bootstrap returns, without waiting for the store or the network.
        manager->bootstrap();
        EXPECT_EQ(manager->state().kind, Kind::signedOut);
        EXPECT_EQ(manager->statusMessage(), setupText);
        await(manager->signOut());
        EXPECT_EQ(failureOf(manager->invokeFunction("feedback", "{}")), QString("Sign in again, then retry."));
    }
    test::runEventsUntil([] { return false; }, 200);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(AuthSessionManagerTest, SignOutClearsAtOnceThenTellsTheService)
{
    signIn();
    const QString token = manager->sessionTokens()->accessToken;
    // The task is kept and not awaited yet. The three checks below hold as soon as the call
    // returns, so the user sees the sign-out without waiting for the service.
    auto signOut = manager->signOut();
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_FALSE(manager->statusMessage());
    EXPECT_FALSE(manager->sessionTokens());
    await(std::move(signOut));
    EXPECT_FALSE(storedItem());
    const auto logouts = service.requests("POST auth/v1/logout");
    ASSERT_EQ(logouts.size(), 1);
    // The manager has already dropped its tokens by now, so the sign-out must take the access
    // token along for this request. Without it the service could not revoke the session.
    EXPECT_EQ(logouts[0].headers.value("authorization"), "Bearer " + token.toUtf8());
    EXPECT_FALSE(service.acceptsAccessToken(token));

    // Without tokens there is nothing to tell.
    await(manager->signOut());
    EXPECT_EQ(service.requests("POST auth/v1/logout").size(), 1);
}

TEST_F(AuthSessionManagerTest, ALateUserReplyAfterSignOutChangesNothing)
{
    storedSession();
    // The held reply is a good one that would sign the user in. Nothing but the sign-out in
    // between can keep the state at signedOut.
    Reply held = Reply::json(200, Service::userJson(user()));
    held.hold = true;
    service.enqueue("GET auth/v1/user", held);
    makeManager();
    manager->bootstrap();
    // Waits until the user request has reached the service. A sign-out before that would test a
    // request that was never sent.
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    await(manager->signOut());
    service.releaseHeldReplies();
    test::runEventsUntil([] { return false; }, 300);
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_FALSE(manager->statusMessage());
}

// A sign-out while the launch refresh is out must not bring the session back when the refresh returns.
TEST_F(AuthSessionManagerTest, ALaunchRefreshDoesNotResurrectASignedOutSession)
{
    storedSession(10);
    // The service really issued this pair. If the manager took it up after the sign-out, it would
    // go on to the user request, which the last check would catch.
    const Service::IssuedTokens fresh = service.issueSession(user());
    Reply held = Reply::json(
        200, {{"access_token", fresh.accessToken}, {"refresh_token", fresh.refreshToken}, {"expires_in", 3600}});
    held.hold = true;
    service.enqueue("POST auth/v1/token", held);
    makeManager();
    manager->bootstrap();
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    await(manager->signOut());
    service.releaseHeldReplies();
    test::runEventsUntil([] { return false; }, 300);

    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_FALSE(manager->statusMessage());
    EXPECT_FALSE(manager->sessionTokens());
    EXPECT_FALSE(storedItem());
    EXPECT_TRUE(service.requests("GET auth/v1/user").isEmpty());
}

TEST_F(AuthSessionManagerTest, AFailedSecretWriteKeepsTheTokensInMemory)
{
    storedSession(10);
    // Set after the session is stored, so what fails is the manager's own write of the refreshed
    // tokens. The session stays usable in memory, and writeCount shows that the write was tried
    // once.
    secrets.failWrites = true;
    makeManager();
    bootstrapAndSettle();
    EXPECT_TRUE(manager->state().isSignedIn());
    EXPECT_TRUE(manager->sessionTokens());
    EXPECT_EQ(secrets.writeCount, 1);
    // The user learns that the sign-in ends with this run, and how to keep it.
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->secretStoreNotice().has_value(); }));
    EXPECT_EQ(*manager->secretStoreNotice(), AuthSessionManager::kSignInNotKeptNotice);
    EXPECT_TRUE(manager->secretStoreNotice()->contains("GNOME Keyring or KWallet"));

    // A later write that the store keeps takes the notice back.
    secrets.failWrites = false;
    // signIn opens the authorize page in the fake browser, and the callback is built from the page
    // opened last. The two calls must therefore stay in this order.
    manager->signIn(LoginMethod::google);
    manager->handleAuthCallback(callbackFromAuthorizePage(browser.openedURLs.last()));
    ASSERT_TRUE(test::runEventsUntil([this] { return !manager->secretStoreNotice().has_value(); }));
}

TEST_F(AuthSessionManagerTest, NoReachableStoreIsSaidBeforeTheSignInAndAReachableOneSaysNothing)
{
    makeManager();
    bootstrapAndSettle();
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_FALSE(manager->secretStoreNotice());

    // An empty store and an unreachable one both end in signedOut; the notice is what tells them
    // apart. It has to come at the start, before the user goes through a sign-in that will not
    // last.
    secrets.failReads = true;
    secrets.failWrites = true;
    makeManager();
    bootstrapAndSettle();
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(manager->secretStoreNotice(), AuthSessionManager::kSignInNotKeptNotice);
    // Not in the status line, which the sign-in's own messages use.
    EXPECT_FALSE(manager->statusMessage());

    // A store that knows why it cannot be reached, whatever the desktop runs, has that said instead.
    secrets.unavailable =
        QStringLiteral("Vesperan's helper program vesper-secret-store is missing (looked for in /opt)");
    makeManager();
    bootstrapAndSettle();
    EXPECT_EQ(manager->secretStoreNotice(),
              QStringLiteral("Your sign-in will not be kept after Vesperan quits, because Vesperan's helper program "
                             "vesper-secret-store is missing (looked for in /opt)."));
}

TEST_F(AuthSessionManagerTest, AStoreWaitingForItsFirstWalletIsWaitedForAndAskedAgainOnceTheWalletIsMade)
{
    // KWallet without a wallet: its first-use window holds the restore's read, and nothing can be kept yet.
    secrets.failReads = true;
    secrets.failWrites = true;
    secrets.holdReads();
    makeManager();
    manager->bootstrap();
    // The reads are held, so this is not expected to see an answer, and its result is ignored. It
    // gives the restore time to have its read waiting when the setup state changes.
    test::runEventsUntil([this] { return secrets.answeredReads > 0; }, 200);
    secrets.setAwaitsSetup(true);
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->secretStoreNotice().has_value(); }));
    EXPECT_EQ(*manager->secretStoreNotice(), AuthSessionManager::kWalletSetupNotice);

    // The read gives up while the window stays open: still no "no keyring".
    secrets.releaseReads();
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().kind != Kind::launching; }));
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(manager->secretStoreNotice(), AuthSessionManager::kWalletSetupNotice);

    // A sign-in meanwhile cannot be kept yet, and the notice still says why.
    manager->signIn(LoginMethod::google);
    manager->handleAuthCallback(callbackFromAuthorizePage(browser.openedURLs.last()));
    // Waiting for the write attempt as well matters: the state may change first, and the notice
    // would then be checked before the failed write could have replaced it.
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn() && secrets.writeCount > 0; }));
    test::runEventsUntil([] { return false; }, 100);
    EXPECT_EQ(manager->secretStoreNotice(), AuthSessionManager::kWalletSetupNotice);
    EXPECT_FALSE(storedItem());

    // The wallet is made: the session is kept in it, and the notice goes.
    secrets.failReads = false;
    secrets.failWrites = false;
    secrets.setAwaitsSetup(false);
    ASSERT_TRUE(test::runEventsUntil([this] { return !manager->secretStoreNotice().has_value(); }));
    EXPECT_EQ(storedItem(), manager->sessionTokens());
    EXPECT_TRUE(manager->state().isSignedIn());
}

TEST_F(AuthSessionManagerTest, AStoreThatComesAfterTheStartTakesTheNoKeyringNoticeBack)
{
    const struct
    {
        const char* name;
        bool holdsASession;
    } cases[] = {{"an empty store", false}, {"a store holding a session", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        secrets.failReads = true;
        secrets.failWrites = true;
        await(secrets.remove(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount));
        makeManager();
        bootstrapAndSettle();
        ASSERT_EQ(manager->secretStoreNotice(), AuthSessionManager::kSignInNotKeptNotice);

        // The Secret Service starts, or the wallet is made, after the start.
        if (c.holdsASession)
            storedSession();
        secrets.failReads = false;
        secrets.failWrites = false;
        // The arrival makes the manager ask the store again. An empty store just loses the notice,
        // while a session found there is restored and signs the user in without a new start.
        secrets.announceArrival();
        ASSERT_TRUE(test::runEventsUntil([this] { return !manager->secretStoreNotice().has_value(); }));
        if (c.holdsASession) {
            ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
            EXPECT_EQ(manager->sessionTokens(), storedItem());
        } else {
            EXPECT_EQ(manager->state().kind, Kind::signedOut);
        }
    }
}

// The settings say whether the secret store holds a session, so that a start knows it before the store answers: the
// hint follows every keep and every clear, and never holds a token.
TEST_F(AuthSessionManagerTest, TheKeptSessionHintFollowsWhatTheSecretStoreHolds)
{
    // An ASSERT that fails in here leaves the lambda, not the test, so the checks of the pass
    // still run.
    const auto signInWithBrowser = [this] {
        manager->signIn(LoginMethod::google);
        manager->handleAuthCallback(callbackFromAuthorizePage(browser.openedURLs.last()));
        ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    };
    const struct
    {
        const char* name;
        bool hintBefore;
        /// Stores a session as a previous run left it (expiring after these seconds); none when zero.
        double storedExpiresIn;
        /// Done once the restore has settled, or before it (what the service or the keyring will answer).
        bool actsAfterRestore;
        std::function<void()> act;
        bool keptAfter;
        // The hint and the item differ in one case: when the keyring refuses the renewed tokens,
        // the old item is still there, but the session now in use is not kept, so the hint must be
        // gone.
        bool itemAfter;
    } cases[] = {
        {"a restore that finds a session", false, 3600, false, [] {}, true, true},
        {"a restore that finds none", true, 0, false, [] {}, false, false},
        {"a sign-in", false, 0, true, signInWithBrowser, true, true},
        {"a sign-out", true, 3600, true, [this] { await(manager->signOut()); }, false, false},
        {"a renewal the service rejects", true, 10, false,
         [this] {
             service.enqueue("POST auth/v1/token", Reply::json(400, {{"error_description", "Invalid"}}));
         },
         false, false},
        {"a user the service no longer knows", true, 3600, false,
         [this] {
             service.enqueue("GET auth/v1/user", Reply::json(401, {{"message", "JWT expired"}}));
         },
         false, false},
        {"a renewal the keyring refuses to keep", true, 10, false, [this] { secrets.failWrites = true; }, false, true},
        {"a service that cannot be reached", true, 10, false,
         [this] { service.enqueue("POST auth/v1/token", Reply::json(503, {})); }, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what earlier passes left behind: the keyring case sets failWrites, and several
        // cases end with an item in the store.
        secrets.failWrites = false;
        await(secrets.remove(AuthSessionManager::kSecretService, AuthSessionManager::kSecretAccount));
        if (c.storedExpiresIn > 0)
            storedSession(c.storedExpiresIn);
        platform::doubles::InMemoryKeyValueStore settings;
        if (c.hintBefore)
            settings.setString(AuthSessionManager::kSessionKeptKey, "true");
        makeManager();
        // The hint must be readable from the settings alone, so it is compared before bootstrap
        // has touched the secret store.
        manager->setSessionHintStore(&settings);
        EXPECT_EQ(manager->hasKeptSessionHint(), c.hintBefore);
        if (!c.actsAfterRestore)
            c.act();
        bootstrapAndSettle();
        if (c.actsAfterRestore)
            c.act();
        // The hint may follow a little after the state has settled. The result is not checked here
        // because the comparison below reports a wait that ran out.
        test::runEventsUntil([&] { return manager->hasKeptSessionHint() == c.keptAfter; });
        EXPECT_EQ(manager->hasKeptSessionHint(), c.keptAfter);
        EXPECT_EQ(storedItem().has_value(), c.itemAfter);
        // Only the flag: no token and no address reaches the settings.
        const std::optional<QString> hint = settings.string(AuthSessionManager::kSessionKeptKey);
        // A cleared hint is an absent value or still "true", and no other text is allowed, so
        // anything more revealing in this setting fails the pass.
        EXPECT_TRUE(!hint || *hint == "true") << qPrintable(*hint);
        if (manager->state().isSignedIn())
            await(manager->signOut());
    }
}

} // namespace
} // namespace vesper::account
