#include "AccountFixture.h"

#include "account/AuthReplies.h"
#include "account/IdentityLinking.h"
#include "platform/Json.h"

namespace vesper::account {
namespace {

using Kind = AuthState::Kind;
using Reply = test::LoopbackAccountService::Reply;
using Methods = QList<LoginMethod>;

TEST(IdentityLinking, GoogleAndAppleAsFarAsNotLinked)
{
    const auto signedInWith = [](Methods linked) {
        return AuthState::signedIn(UserRecord{"u", "ann@example.com", std::nullopt, linked});
    };
    EXPECT_EQ(linkableMethods(AuthState::signedOut()), (Methods{LoginMethod::google, LoginMethod::apple}));
    EXPECT_EQ(linkableMethods(AuthState::signingIn()), (Methods{LoginMethod::google, LoginMethod::apple}));
    EXPECT_EQ(linkableMethods(signedInWith({LoginMethod::email})), (Methods{LoginMethod::google, LoginMethod::apple}));
    EXPECT_EQ(linkableMethods(signedInWith({LoginMethod::email, LoginMethod::google})), Methods{LoginMethod::apple});
    EXPECT_EQ(linkableMethods(signedInWith({LoginMethod::apple, LoginMethod::email, LoginMethod::google})), Methods{});
}

TEST(IdentityLinking, HttpsOrLocalHttpWithoutUserInfo)
{
    const struct
    {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://accounts.example/o/oauth2?state=1#frag", true},
        {"HTTPS://accounts.example/", true},
        {"http://127.0.0.1:54321/auth/v1/authorize", true},
        {"http://localhost/authorize", true},
        {"http://accounts.example/authorize", false},
        {"https://user@accounts.example/", false},
        {"https://user:secret@accounts.example/", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https:///nohost", false},
        {"vesper://auth-callback", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.url);
        EXPECT_EQ(isAllowedProviderURL(QUrl(testCase.url)), testCase.allowed);
    }
}

class IdentityLinkingTest : public AccountFixture
{
protected:
    void SetUp() override
    {
        signIn();
        QObject::connect(manager.get(), &AuthSessionManager::isBusyChanged,
                         [this] { busyChanges.append(manager->isBusy()); });
    }

    void settle()
    {
        test::runEventsUntil([] { return false; }, 50);
    }

    QList<bool> busyChanges;
};

TEST_F(IdentityLinkingTest, LinkingGoogleOpensTheProvidersPageAndTheCallbackAddsIt)
{
    EXPECT_EQ(manager->linkableMethods(), (Methods{LoginMethod::google, LoginMethod::apple}));
    const QString accessToken = manager->sessionTokens()->accessToken;
    await(manager->linkIdentity(LoginMethod::google));

    const auto requests = service.requests("GET auth/v1/user/identities/authorize");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].query.queryItemValue("provider"), "google");
    EXPECT_EQ(requests[0].query.queryItemValue("redirect_to", QUrl::FullyDecoded),
              "vesper://auth-callback?state=" + pendingState());
    EXPECT_EQ(requests[0].query.queryItemValue("code_challenge").size(), 43);
    EXPECT_EQ(requests[0].query.queryItemValue("code_challenge_method"), "s256");
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer " + accessToken.toUtf8());
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
    EXPECT_TRUE(manager->state().isSignedIn());
    ASSERT_EQ(browser.openedURLs.size(), 1);
    EXPECT_EQ(browser.openedURLs[0].host(), "127.0.0.1");
    EXPECT_EQ(browser.openedURLs[0].path(), "/auth/v1/authorize");

    // The provider's page comes back through the sign-in callback, and the reloaded user has Google too.
    // Another account's tokens, as a web page would open them while the link waits, change nothing.
    const Service::IssuedTokens mallory =
        service.issueSession({"user-2", QString("mallory@example.com"), {"email"}, {}});
    manager->handleAuthCallback(QUrl("vesper://auth-callback#access_token=" + mallory.accessToken));
    settle();
    EXPECT_EQ(manager->state().user->id, "user-1");
    EXPECT_EQ(manager->sessionTokens()->accessToken, accessToken);

    const QUrl callback = callbackFromAuthorizePage(browser.openedURLs[0]);
    ASSERT_TRUE(browser.completeWithURL(callback));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->linkableMethods() == Methods{LoginMethod::apple}; }));
    EXPECT_EQ(manager->state().user->id, "user-1");
}

TEST_F(IdentityLinkingTest, EmailDoesNothingAndWithoutAUserItIsAnOrdinarySignIn)
{
    await(manager->linkIdentity(LoginMethod::email));
    EXPECT_TRUE(busyChanges.isEmpty());
    EXPECT_TRUE(browser.openedURLs.isEmpty());

    await(manager->signOut());
    await(manager->linkIdentity(LoginMethod::google));
    ASSERT_EQ(browser.openedURLs.size(), 1);
    EXPECT_EQ(browser.openedURLs[0].path(), "/auth/v1/authorize");
    EXPECT_EQ(manager->state().kind, Kind::signingIn);
    EXPECT_EQ(manager->statusMessage(), QString("Opening Google sign-in..."));
    EXPECT_TRUE(service.requests("GET auth/v1/user/identities/authorize").isEmpty());
    EXPECT_TRUE(busyChanges.isEmpty());
}

TEST_F(IdentityLinkingTest, OnlyAnAllowedProviderPageIsOpened)
{
    const QByteArray missingURL = R"({"href":"https://accounts.example/"})";
    QString decodingFailure;
    try {
        decodeAuthorizeURLPayload(missingURL);
    } catch (const json::DecodingError& error) {
        decodingFailure = error.description();
    }
    ASSERT_FALSE(decodingFailure.isEmpty());
    Reply missing;
    missing.body = missingURL;

    const struct
    {
        const char* name;
        Reply reply;
        std::optional<QString> status;
        bool opens;
    } cases[] = {
        {"http to another host", Reply::json(200, {{"url", "http://accounts.example/authorize"}}),
         "Provider linking URL was invalid.", false},
        {"a user name", Reply::json(200, {{"url", "https://mallory@accounts.example/authorize"}}),
         "Provider linking URL was invalid.", false},
        {"not a URL", Reply::json(200, {{"url", "https://exa mple.com:port"}}), "Provider linking URL was invalid.",
         false},
        {"no url in the reply", missing, "Linking Apple failed: " + decodingFailure, false},
        {"a refusal", Reply::json(422, {{"msg", "Identity is already linked"}}), "Identity is already linked", false},
        // An opened page sets no text of its own: the last one stays.
        {"https with query and fragment", Reply::json(200, {{"url", "https://accounts.example/o?x=1#y"}}),
         "Identity is already linked", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const qsizetype opened = browser.openedURLs.size();
        busyChanges.clear();
        service.enqueue("GET auth/v1/user/identities/authorize", testCase.reply);
        await(manager->linkIdentity(LoginMethod::apple));
        EXPECT_EQ(manager->statusMessage(), testCase.status);
        EXPECT_EQ(browser.openedURLs.size(), opened + (testCase.opens ? 1 : 0));
        EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
        EXPECT_TRUE(manager->state().isSignedIn());
    }
    EXPECT_EQ(browser.openedURLs.last(), QUrl("https://accounts.example/o?x=1#y"));

    // A cancelled provider page leaves the user signed in.
    ASSERT_TRUE(browser.completeWithError(platform::WebAuthSession::Error::cancelledLogin));
    settle();
    EXPECT_TRUE(manager->state().isSignedIn());
    EXPECT_EQ(manager->statusMessage(), QString("Sign-in cancelled."));
}

TEST_F(IdentityLinkingTest, ASignOutWhileTheRequestIsOutMakesTheOutcomeSilent)
{
    Reply held = Reply::json(500, {{"message", "late"}});
    held.hold = true;
    service.enqueue("GET auth/v1/user/identities/authorize", held);
    auto linking = manager->linkIdentity(LoginMethod::google);
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    EXPECT_TRUE(manager->isBusy());

    await(manager->signOut());
    service.releaseHeldReplies();
    await(std::move(linking));
    EXPECT_FALSE(manager->isBusy());
    EXPECT_FALSE(manager->statusMessage());
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
}

TEST_F(IdentityLinkingTest, AnUnavailableTokenIsReportedForTheSameUser)
{
    // The access token is due and its renewal is refused.
    clock.advance(3590);
    service.enqueue("POST auth/v1/token", Reply::json(400, {{"error_description", "Invalid Refresh Token"}}));
    await(manager->linkIdentity(LoginMethod::google));
    EXPECT_EQ(manager->statusMessage(), QString("Linking Google failed: Invalid Refresh Token"));
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
    EXPECT_TRUE(service.requests("GET auth/v1/user/identities/authorize").isEmpty());
}

} // namespace
} // namespace vesper::account
