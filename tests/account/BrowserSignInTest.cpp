/*
 * Drives sign-in through a provider's web page, from the opening of the page to the tokens that
 * the manager holds and stores. signIn() opens an authorize page whose redirect_to carries a state
 * and which is asked with a code challenge; the callback then returns either through the recording
 * browser session or straight into handleAuthCallback(). Refusals of malformed callbacks show at
 * once, while a good one needs the event loop for its requests to the loopback service. The
 * browser and the service outlive a manager replaced within a test, so their counts run on and are
 * often compared with an earlier value. The last two tests check the parsing and validation of
 * callback parameters without a manager.
 */
#include "AccountFixture.h"

#include "account/AuthCallback.h"
#include "platform/CodeChallenge.h"
#include "support/AnotherUsersPages.h"

namespace vesper::account {
namespace {

using Kind = AuthState::Kind;
using Reply = test::LoopbackAccountService::Reply;
using BrowserError = platform::WebAuthSession::Error;

// Holds a manager that is signed out at the start of each test. Tests that need a stored session
// or another configuration call makeManager() again, and must then bootstrap the new manager
// themselves if they want it out of its launching state.
class BrowserSignInTest : public AccountFixture
{
protected:
    /// A signed-out session, its bootstrap done.
    void SetUp() override
    {
        makeManager();
        bootstrapAndSettle();
    }

    // The tail is appended as it stands, so it brings its own "?" or "#" and its own
    // percent-encoding. No state is added: such a callback fits an e-mailed link, or plays one
    // that belongs to no browser sign-in.
    QUrl callbackWith(const QString& tail) const { return QUrl(QStringLiteral("vesper://auth-callback") + tail); }

    // Lets the event loop run for the whole limit, since the condition is never met. It serves
    // checks that something did not happen: without it, a request wrongly begun could still be on
    // its way when the requests are counted.
    void settleUserRequest()
    {
        test::runEventsUntil([] { return false; }, 50);
    }
};

// Follows one sign-in through all its stages: the page asked for, the state while the browser is
// open, and the tokens, user and stored item at the end.
TEST_F(BrowserSignInTest, ContinueWithGoogleOpensTheAuthorizePageAndItsCallbackSignsIn)
{
    manager->signIn(LoginMethod::google);

    // An ASSERT, because the lines below index the list and would read past its end if no page had
    // been opened.
    ASSERT_EQ(browser.openedURLs.size(), 1);
    const QUrlQuery query(browser.openedURLs[0]);
    EXPECT_EQ(browser.openedURLs[0].adjusted(QUrl::RemoveQuery).toString(),
              service.baseURL().toString() + "/auth/v1/authorize");
    // The four are provider, redirect_to, code_challenge and code_challenge_method. The state is
    // not one of them: it travels inside the value of redirect_to, so that the service hands it
    // back as part of the callback.
    EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 4);
    EXPECT_EQ(query.queryItemValue("provider"), "google");
    // The value must be fully decoded here, since the "?" and "=" of the nested URL may be
    // percent-encoded within the outer query.
    EXPECT_EQ(query.queryItemValue("redirect_to", QUrl::FullyDecoded),
              "vesper://auth-callback?state=" + pendingState());
    EXPECT_EQ(pendingState().size(), 43);
    // An S256 challenge is a SHA-256 digest of 32 bytes in base64url without padding: 256 bits at
    // 6 bits a character need 43 characters.
    EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "s256");
    EXPECT_EQ(browser.callbackSchemes, QStringList{"vesper"});
    EXPECT_EQ(manager->state().kind, Kind::signingIn);
    EXPECT_EQ(manager->statusMessage(), QString("Opening Google sign-in..."));

    const QUrl callback = callbackFromAuthorizePage(browser.openedURLs[0]);
    ASSERT_TRUE(manager->isAuthCallbackURL(callback));
    ASSERT_TRUE(browser.completeWithURL(callback));
    // Completing the browser session only hands over the callback. Its code must still be
    // exchanged and the user asked for, which takes turns of the event loop.
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));

    EXPECT_EQ(manager->state().user->email, "google@example.com");
    EXPECT_EQ(manager->state().user->linkedMethods, QList<LoginMethod>{LoginMethod::google});
    EXPECT_EQ(manager->statusMessage(), QString("Signed in as google@example.com."));
    ASSERT_TRUE(manager->sessionTokens());
    // The equality is exact because the manager reads the same test clock; a real clock could move
    // on between the sign-in and this line.
    EXPECT_EQ(manager->sessionTokens()->expiresAt, clock.now() + 3600);
    // What is stored must equal what is held in memory, or the next start would restore another
    // session than the one signed in here.
    EXPECT_EQ(storedItem(), manager->sessionTokens());
    const auto userRequests = service.requests("GET auth/v1/user");
    ASSERT_EQ(userRequests.size(), 1);
    // The user is asked for with the access token just obtained, which ties the e-mail and linked
    // methods checked above to this session.
    EXPECT_EQ(userRequests[0].headers.value("authorization"),
              "Bearer " + manager->sessionTokens()->accessToken.toUtf8());
}

// Covers the calls of signIn() that must not reach the browser. The count of opened pages stays at
// the 1 that Apple's page left, even after the manager is replaced.
TEST_F(BrowserSignInTest, AppleUsesItsProviderAndEmailOrAMissingConfigurationOpensNothing)
{
    manager->signIn(LoginMethod::apple);
    ASSERT_EQ(browser.openedURLs.size(), 1);
    EXPECT_EQ(QUrlQuery(browser.openedURLs[0]).queryItemValue("provider"), "apple");
    EXPECT_EQ(manager->statusMessage(), QString("Opening Apple sign-in..."));

    // The e-mail way in has no provider page.
    manager->signIn(LoginMethod::email);
    EXPECT_EQ(browser.openedURLs.size(), 1);
    // Still Apple's sign-in: the refused e-mail call changes the message but neither ends nor
    // replaces the sign-in under way.
    EXPECT_EQ(manager->state().kind, Kind::signingIn);
    EXPECT_EQ(manager->statusMessage(), QString("Auth is not configured."));

    // An empty key is enough to make the configuration count as missing; the rest of it stays as
    // the other tests use it.
    AuthConfig unconfigured = serviceConfig();
    unconfigured.anonKey.clear();
    makeManager(unconfigured);
    manager->signIn(LoginMethod::google);
    EXPECT_TRUE(browser.openedURLs.size() == 1);
    // The new manager has not been bootstrapped, so its state is the one it was made with, and the
    // refused signIn() leaves it there.
    EXPECT_EQ(manager->state().kind, Kind::launching);
    EXPECT_EQ(manager->statusMessage(), QString("Auth is not configured."));
}

// Goes through the ways a browser session can end with no usable callback, then through a browser
// that never starts. One manager serves all rows, so each row also shows that a new sign-in can
// follow the end of the one before.
TEST_F(BrowserSignInTest, TheEndOfTheBrowserSessionWithoutACallback)
{
    struct Case
    {
        const char* name;
        // Ends the running browser session in the row's way. It returns whether the recording
        // session accepted the ending, so a row cannot pass by ending nothing.
        std::function<bool(platform::doubles::RecordingWebAuthSession&)> end;
        Kind state;
        QString status;
    };
    // Carries an access token on purpose: the URL must be passed over for its scheme and host,
    // whatever its fragment holds.
    const QUrl elsewhere("https://accounts.example/done#access_token=A");
    const Case cases[] = {
        {"cancelled", [](auto& b) { return b.completeWithError(BrowserError::cancelledLogin); }, Kind::signedOut,
         "Sign-in cancelled."},
        {"failed", [](auto& b) { return b.completeWithError(BrowserError::failed); }, Kind::signedOut,
         "Sign-in failed."},
        {"no browser could open the page",
         [](auto& b) { return b.completeWithError(BrowserError::browserUnavailable); }, Kind::signedOut,
         "The sign-in browser could not be opened."},
        {"neither URL nor error", [](auto& b) { return b.completeWithNothing(); }, Kind::signedOut, "Sign-in failed."},
        {"a URL that is not the callback", [&](auto& b) { return b.completeWithURL(elsewhere); }, Kind::signingIn,
         "Opening Google sign-in..."},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        manager->signIn(LoginMethod::google);
        EXPECT_TRUE(manager->isAwaitingBrowser());
        ASSERT_TRUE(testCase.end(browser));
        settleUserRequest();
        // The wait for the browser ends in every row, also in the last one, where the sign-in
        // itself stays in signingIn. The two are separate: a foreign URL finishes the browser
        // session without settling the sign-in.
        EXPECT_FALSE(manager->isAwaitingBrowser());
        EXPECT_EQ(manager->state().kind, testCase.state);
        EXPECT_EQ(manager->statusMessage(), testCase.status);
    }
    // Counts requests of every kind since the start of the test: none of these endings may reach
    // the service, not even the foreign URL with its token.
    EXPECT_TRUE(service.requests().isEmpty());

    // A browser that refuses to start is reported within signIn() itself, so the state is checked
    // with no turn of the event loop. The sign-in left over from the last row is given up as well,
    // hence signedOut.
    browser.refuseStart = true;
    manager->signIn(LoginMethod::google);
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(manager->statusMessage(), QString("The sign-in browser could not be opened."));
}

// Covers the two ways out of the wait besides the browser session's own ending: a cancel by the
// user and a callback handed in directly.
TEST_F(BrowserSignInTest, AWaitForTheBrowserCanAlwaysBeCancelledAndACallbackEndsIt)
{
    EXPECT_FALSE(manager->isAwaitingBrowser());
    // With no wait to end, cancelling is a no-op. In particular it must not leave a "Sign-in
    // cancelled." message for a sign-in that never began.
    manager->cancelBrowserSignIn();
    EXPECT_EQ(manager->statusMessage(), std::nullopt);

    // A desktop browser never reports that the user gave up: the user ends the wait.
    manager->signIn(LoginMethod::google);
    ASSERT_TRUE(manager->isAwaitingBrowser());
    // Read after signIn(), because starting a sign-in may itself cancel an earlier browser
    // session; only the difference belongs to the call below.
    const int cancelsBefore = browser.cancelCount;
    manager->cancelBrowserSignIn();
    EXPECT_FALSE(manager->isAwaitingBrowser());
    EXPECT_FALSE(browser.isRunning());
    EXPECT_EQ(browser.cancelCount, cancelsBefore + 1);
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(manager->statusMessage(), QString("Sign-in cancelled."));

    // The page's callback, arriving through the desktop rather than the browser session, ends the wait too.
    manager->signIn(LoginMethod::google);
    ASSERT_TRUE(manager->isAwaitingBrowser());
    manager->handleAuthCallback(callbackFromAuthorizePage(browser.openedURLs.last()));
    // Checked before any events run: the wait and the browser session end as soon as the callback
    // is handed in, not when the user request is answered.
    EXPECT_FALSE(manager->isAwaitingBrowser());
    EXPECT_FALSE(browser.isRunning());
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
}

// A second sign-in takes the place of the first: the old browser session is cancelled exactly
// once, and the callback of the second page decides which user is signed in.
TEST_F(BrowserSignInTest, ANewSignInReplacesThePendingOne)
{
    manager->signIn(LoginMethod::google);
    const int cancelsBefore = browser.cancelCount;
    manager->signIn(LoginMethod::apple);
    EXPECT_EQ(browser.cancelCount, cancelsBefore + 1);
    EXPECT_EQ(browser.openedURLs.size(), 2);
    EXPECT_EQ(manager->state().kind, Kind::signingIn);
    EXPECT_EQ(manager->statusMessage(), QString("Opening Apple sign-in..."));

    // Apple's page brings the user back.
    ASSERT_TRUE(browser.completeWithURL(callbackFromAuthorizePage(browser.openedURLs.last())));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    EXPECT_EQ(manager->state().user->email, "apple@example.com");
}

// A refused callback changes the state and the message but not the tokens, neither those in memory
// nor those stored. The session is put in the store before the manager is made, so that its
// bootstrap finds it.
TEST_F(BrowserSignInTest, RefusedCallbacksSignOutWithTheirReasonAndKeepTheTokensHeldBefore)
{
    const SessionTokens held = storedSession();
    makeManager();
    bootstrapAndSettle();
    ASSERT_TRUE(manager->state().isSignedIn());
    // The bootstrap may have asked for the user already, so the check at the end compares with
    // this count instead of with 0.
    const int userRequestsBefore = service.requests("GET auth/v1/user").size();
    // A sign-in under way, whose callback is looked at.
    manager->signIn(LoginMethod::google);

    // The description wins over the error code, which is the fallback, and an empty description
    // still counts as an error, with an empty message. "Bad%2520thing" becomes "Bad thing" by way
    // of "Bad%20thing". A code with a blank in it is not redeemed; the callback then fails as one
    // without an access token.
    const struct
    {
        const char* tail;
        const char* status;
    } cases[] = {
        {"#error=access_denied&error_description=Access+denied", "Access denied"},
        {"?error=server_error", "server_error"},
        {"?error_description=Bad%2520thing", "Bad thing"},
        {"#error_description=", ""},
        {"", "Auth callback contained an invalid access token."},
        {"?code=has%20space", "Auth callback contained an invalid access token."},
        {"#access_token=has%20space", "Auth callback contained an invalid access token."},
        {"#access_token=A&refresh_token=", "Auth callback contained an invalid refresh token."},
        {"#access_token=A&expires_in=0", "Auth callback contained an invalid expiration time."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.tail);
        // All rows answer the one sign-in begun above the loop. A refusal sets signedOut but
        // leaves that sign-in able to take a further callback, or the later rows would not get
        // their own messages.
        manager->handleAuthCallback(boundCallbackWith(testCase.tail));
        EXPECT_EQ(manager->state().kind, Kind::signedOut);
        EXPECT_EQ(manager->statusMessage(), QString(testCase.status));
    }
    // Without this pause the count below could be taken before a wrongly sent user request had
    // arrived at the service.
    settleUserRequest();
    EXPECT_EQ(service.requests("GET auth/v1/user").size(), userRequestsBefore);
    EXPECT_EQ(manager->sessionTokens(), held);
    EXPECT_EQ(storedItem(), held);
}

// The same URL can reach the application more than once, so a callback taken on is not taken on
// again. The running total of user requests shows it: 1 after three deliveries of the first
// callback, then 3 after a failed and a repeated request for the second.
TEST_F(BrowserSignInTest, TheSameCallbackTwiceIsTakenOnOnceUntilAFailedUserRequestClearsIt)
{
    const Service::IssuedTokens issued = service.issueSession(user());
    manager->signIn(LoginMethod::google);
    const QUrl callback = callbackFromAuthorizePage(browser.openedURLs.last());
    manager->handleAuthCallback(callback);
    // Handed in again before any events run, so the first delivery is still in progress and cannot
    // be recognised by a finished sign-in.
    manager->handleAuthCallback(callback);
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    manager->signIn(LoginMethod::google);
    // Now the first sign-in is complete and another is pending. The old callback must neither
    // complete the new one nor send a second user request.
    manager->handleAuthCallback(callback);
    settleUserRequest();
    EXPECT_EQ(service.requests("GET auth/v1/user").size(), 1);

    // A refused one is recorded too; a new sign-in then takes only its own.
    const QUrl refused = boundCallbackWith("#error_description=Nope");
    manager->handleAuthCallback(refused);
    EXPECT_EQ(manager->statusMessage(), QString("Nope"));
    manager->signIn(LoginMethod::google);
    manager->handleAuthCallback(refused);
    // Had the old callback been looked at again, the state would be signedOut and the message
    // "Nope".
    EXPECT_EQ(manager->state().kind, Kind::signingIn);
    EXPECT_EQ(manager->statusMessage(), QString("Opening Google sign-in..."));

    // After a failed user request the same URL is looked at again: an e-mailed link's, which carries tokens.
    manager->cancelBrowserSignIn();
    manager->setEmailInput("ann@example.com");
    // Asking for the link makes the manager expect a callback with tokens and no state; while a
    // browser sign-in is pending, tokens in place of a code are refused.
    await(manager->sendMagicLink());
    const QUrl second = callbackWith("#access_token=" + issued.accessToken);
    // Only one failing answer is queued, so the first user request gets the 500 and the repeated
    // one below gets the service's ordinary answer.
    service.enqueue("GET auth/v1/user", Reply::json(500, {{"message", "Database unavailable"}}));
    manager->handleAuthCallback(second);
    ASSERT_TRUE(test::runEventsUntil(
        [this] { return manager->statusMessage() == std::optional<QString>("Database unavailable"); }));
    // The very same URL as before: the failure has cleared its record, so the user can open the
    // link again instead of having to ask for another.
    manager->handleAuthCallback(second);
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    EXPECT_EQ(service.requests("GET auth/v1/user").size(), 3);
}

/// The lines written to the log while it lives.
class CapturedLog
{
public:
    // Sets the pointer before installing the handler, so that a message logged right after the
    // installation finds a list to go to. While the object lives, the previous handler is not
    // called.
    CapturedLog()
    {
        s_lines = &lines;
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) { s_lines->append(message); });
    }
    // The reverse order of the constructor: the old handler is back in place before the pointer is
    // cleared.
    ~CapturedLog()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    // A copy would restore the handler a second time and clear the pointer while the original
    // still needed it.
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    QStringList lines;

private:
    // Qt takes a plain function pointer as its handler, so the lambda cannot capture the object
    // and reaches the list through this static. For that reason only one CapturedLog may live at a
    // time.
    static inline QStringList* s_lines = nullptr;
    QtMessageHandler m_previous;
};

// Three callbacks from pages that another user asked for are handed in during a sign-in. None may
// sign in, leave tokens or lead to a user request, and the sign-in must still accept its own
// callback afterwards.
TEST_F(BrowserSignInTest, CallbacksThatAnotherUserGotFromTheKeylessPageDoNotEndTheSignInUnderWay)
{
    manager->signIn(LoginMethod::google);
    const QString state = pendingState();
    // Another user asks the page for Apple's user: as it was asked before it took a challenge, with a state and a
    // challenge of the attacker's own, and with the state of the sign-in under way (which the opener's command
    // line shows every user) but a challenge whose verifier the attacker keeps.
    const QByteArray challenge = platform::codeChallengeS256(QStringLiteral("mallory")).toLatin1();
    // The redirect_to comes last so that the pages below can extend it: an appended "%3Fstate%3D"
    // still belongs to its encoded value, while a plain "&" starts the next parameter of the page.
    const QByteArray page = "/auth/v1/authorize?provider=apple&redirect_to=vesper%3A%2F%2Fauth-callback";
    const QList<QByteArray> answers = test::pagesAskedForByAnotherUser(
        service.port(),
        {page, page + "%3Fstate%3Dmallory&code_challenge=" + challenge + "&code_challenge_method=s256",
         page + "%3Fstate%3D" + state.toLatin1() + "&code_challenge=" + challenge + "&code_challenge_method=s256"});
    ASSERT_EQ(answers.size(), 3);

    // What the pages sent on reaches the application as a web page would make the browser open it.
    CapturedLog log;
    int handedIn = 0;
    for (const QByteArray& answer : answers) {
        const QUrl callback = test::callbackOfAnswer(answer);
        // The service may answer a page with something other than a callback, for instance by
        // refusing it. Such an answer would never be opened in the application, so it is not
        // handed in.
        if (!manager->isAuthCallbackURL(callback))
            continue;
        ++handedIn;
        manager->handleAuthCallback(callback);
        settleUserRequest();
        EXPECT_FALSE(manager->state().isSignedIn()) << callback.toString().toStdString();
    }
    // Keeps the test from passing emptily: if the service refused the pages outright, the loop
    // would have checked next to nothing.
    EXPECT_GE(handedIn, 2);
    EXPECT_TRUE(service.requests("GET auth/v1/user").isEmpty());
    EXPECT_FALSE(manager->sessionTokens());

    // The user's own page still ends the sign-in, as the user it names.
    manager->handleAuthCallback(callbackFromAuthorizePage(browser.openedURLs.last()));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    EXPECT_EQ(manager->state().user->email, "google@example.com");
}

// Here state and challenge both match the pending sign-in, so neither can tell the callback apart.
// What is left is the account that comes back, which must belong to the provider asked for.
TEST_F(BrowserSignInTest, AnotherProvidersCodeOrTokensInsteadOfACodeDoNotSignInAndTheUsersOwnPageStillDoes)
{
    manager->signIn(LoginMethod::google);
    const QUrl page = browser.openedURLs.last();
    // Parsed so that the second page can repeat redirect_to and code_challenge exactly. The
    // redirect_to is taken fully encoded, or its nested query would break up into parameters of
    // the page.
    const QUrlQuery asked(page);
    // With the state and the challenge that the opener's command line shows, another user asks the keyless page for
    // Apple's user: a code bound to the user's own challenge, at the callback of the user's own state.
    const QByteArray apple = "/auth/v1/authorize?provider=apple&redirect_to=" +
                             asked.queryItemValue("redirect_to", QUrl::FullyEncoded).toLatin1() +
                             "&code_challenge=" + asked.queryItemValue("code_challenge").toLatin1() +
                             "&code_challenge_method=s256";
    const QList<QByteArray> answers = test::pagesAskedForByAnotherUser(service.port(), {apple});
    ASSERT_EQ(answers.size(), 1);
    const QUrl forged = test::callbackOfAnswer(answers.first());
    ASSERT_TRUE(manager->isAuthCallbackURL(forged)) << answers.first().constData();
    // Makes sure the forged callback carries a code. Without one it would be refused by an earlier
    // check, and the comparison of accounts would go untested.
    ASSERT_TRUE(forged.query().contains("code="));

    // Handed to the application, as a link the user's desktop opens: the code is redeemed, and its account refused.
    manager->handleAuthCallback(forged);
    const QString refusal =
        "The sign-in came back with an account other than the Google one asked for; it was not used.";
    // The refusal comes only after the code has been exchanged, hence the wait for its message.
    ASSERT_TRUE(test::runEventsUntil([&] { return manager->statusMessage() == std::optional<QString>(refusal); }));
    EXPECT_FALSE(manager->state().isSignedIn());
    EXPECT_FALSE(manager->sessionTokens());
    // Checked beside the tokens in memory, since a refused account that had been stored would come
    // back at the next start.
    EXPECT_FALSE(storedItem());

    // Tokens with the sign-in's state, in place of a code: another account's session, never taken.
    const Service::IssuedTokens mallory =
        service.issueSession({"user-2", QString("mallory@example.com"), {"google"}, {}});
    manager->handleAuthCallback(
        boundCallbackWith("#access_token=" + mallory.accessToken + "&refresh_token=" + mallory.refreshToken));
    settleUserRequest();
    EXPECT_EQ(manager->statusMessage(), AuthSessionManager::kTokensInsteadOfCode);
    EXPECT_FALSE(manager->sessionTokens());
    // Covers both refusals above: neither the redeemed code nor the bare tokens led to a user
    // request.
    EXPECT_TRUE(service.requests("GET auth/v1/user").isEmpty());

    // The user's own page still ends the sign-in, as Google's user.
    manager->handleAuthCallback(callbackFromAuthorizePage(page));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    EXPECT_EQ(manager->state().user->email, "google@example.com");
}

// Linking adds a provider to the signed-in user, so the callback must bring back that same user.
// An account that merely has the right provider is not enough.
TEST_F(BrowserSignInTest, AnIdentityLinkTakesBackOnlyTheUserWhoLinked)
{
    signIn();
    await(manager->linkIdentity(LoginMethod::google));
    ASSERT_TRUE(browser.isRunning());
    const QUrl page = browser.openedURLs.last();
    ASSERT_FALSE(QUrlQuery(page).queryItemValue("link").isEmpty());

    // The link's page asked for without its link: a code of Google's own user, bound to the link's challenge.
    QUrl unlinked = page;
    // Drops the link parameter alone. The state and the challenge stay those of the pending link,
    // so the code can be redeemed but stands for Google's own user.
    QUrlQuery query(page);
    query.removeAllQueryItems("link");
    unlinked.setQuery(query);
    const QList<QByteArray> answers = test::pagesAskedForByAnotherUser(service.port(), {test::targetOf(unlinked)});
    ASSERT_EQ(answers.size(), 1);
    manager->handleAuthCallback(test::callbackOfAnswer(answers.first()));
    const QString refusal =
        "The sign-in came back with an account other than the Google one asked for; it was not used.";
    ASSERT_TRUE(test::runEventsUntil([&] { return manager->statusMessage() == std::optional<QString>(refusal); }));
    // The refusal leaves the signed-in user with an access token. value_or() turns missing tokens
    // into a failed check instead of a read of an empty optional.
    EXPECT_NE(manager->sessionTokens().value_or(SessionTokens()).accessToken.size(), 0);
    EXPECT_EQ(service.requests("GET auth/v1/user").size(), 1);

    // The link's own page adds Google to the user who linked.
    manager->handleAuthCallback(callbackFromAuthorizePage(page));
    // Being signed in is not enough to wait for, as the user was so before the link; the second
    // linked method marks its end.
    ASSERT_TRUE(test::runEventsUntil(
        [this] { return manager->state().isSignedIn() && manager->state().user->linkedMethods.size() == 2; }));
    EXPECT_EQ(manager->state().user->email, "ann@example.com");
}

// A callback arriving unasked must not swap the account, drop the session or put its own text on
// the screen. State, user, message, tokens and stored item are each compared with what was there
// before.
TEST_F(BrowserSignInTest, WhileSignedInACallbackThatNoSignInAwaitsChangesNothing)
{
    const SessionTokens held = storedSession();
    makeManager();
    bootstrapAndSettle();
    ASSERT_TRUE(manager->state().isSignedIn());
    const std::optional<QString> status = manager->statusMessage();
    const qsizetype userRequestsBefore = service.requests("GET auth/v1/user").size();

    // Another account's tokens, as a web page would open them, and an error with the page's own text.
    const Service::IssuedTokens mallory =
        service.issueSession({"user-2", QString("mallory@example.com"), {"email"}, {}});
    // Complete and valid tokens of another account, so that the refusal can rest only on nothing
    // having been awaited.
    const QUrl swap = callbackWith("#access_token=" + mallory.accessToken + "&refresh_token=" + mallory.refreshToken +
                                   "&expires_in=3600");
    const QUrl error = callbackWith("#error=locked&error_description=Your+account+is+locked.+Call+0900+123");
    CapturedLog log;
    for (const QUrl& callback : {swap, error}) {
        manager->handleAuthCallback(callback);
        settleUserRequest();
        EXPECT_TRUE(manager->state().isSignedIn());
        EXPECT_EQ(manager->state().user->email, "ann@example.com");
        EXPECT_EQ(manager->statusMessage(), status);
        EXPECT_EQ(manager->sessionTokens(), held);
        EXPECT_EQ(storedItem(), held);
    }
    EXPECT_EQ(service.requests("GET auth/v1/user").size(), userRequestsBefore);
    // One line each, and never the URL.
    EXPECT_EQ(log.lines.filter("ignored").size(), 2) << log.lines.join('\n').toStdString();
    for (const QString& line : log.lines) {
        // The tokens and the error text must stay out of the log: the first would give away a
        // session, the second is text chosen by whoever made the link.
        EXPECT_FALSE(line.contains(mallory.accessToken));
        EXPECT_FALSE(line.contains(mallory.refreshToken));
        EXPECT_FALSE(line.contains("locked"));
    }

    // A sign-in completed here closes the door behind it.
    manager->signIn(LoginMethod::google);
    ASSERT_TRUE(browser.completeWithURL(callbackFromAuthorizePage(browser.openedURLs.last())));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().user->email == "google@example.com"; }));
    const std::optional<SessionTokens> google = manager->sessionTokens();
    // The sign-in that just ended has used up the wait for a callback, so the same two URLs are
    // ignored again, now for the new user.
    manager->handleAuthCallback(swap);
    manager->handleAuthCallback(error);
    settleUserRequest();
    EXPECT_EQ(manager->state().user->email, "google@example.com");
    EXPECT_EQ(manager->sessionTokens(), google);
}

// Follows the wait for a callback through its changes: none while merely signed in, one during a
// link, and none again after a cancelled sign-in.
TEST_F(BrowserSignInTest, AnIdentityLinkTakesItsCallbackAndABrowserThatGaveUpNone)
{
    signIn();
    manager->handleAuthCallback(callbackWith("#error_description=Refused"));
    EXPECT_TRUE(manager->state().isSignedIn());

    // The link's page, at the end of which the same user has Google too.
    await(manager->linkIdentity(LoginMethod::google));
    ASSERT_TRUE(browser.isRunning());
    ASSERT_TRUE(browser.completeWithURL(callbackFromAuthorizePage(browser.openedURLs.last())));
    ASSERT_TRUE(test::runEventsUntil(
        [this] { return manager->state().isSignedIn() && manager->state().user->linkedMethods.size() == 2; }));

    // A browser sign-in the user cancelled awaits nothing any more.
    manager->signIn(LoginMethod::apple);
    ASSERT_TRUE(browser.completeWithError(BrowserError::cancelledLogin));
    settleUserRequest();
    // Separate from isAwaitingBrowser(): this one tells whether a callback would still be looked
    // at, whichever way it arrived.
    EXPECT_FALSE(manager->isAwaitingCallback());
    manager->handleAuthCallback(callbackWith("#error_description=Refused"));
    // The message of the cancel is still there; a callback that had been looked at would have
    // replaced it with "Refused".
    EXPECT_EQ(manager->statusMessage(), QString("Sign-in cancelled."));
}

// Scheme and host must both match, while path and query do not matter. handleAuthCallback()
// applies the same test itself, so a caller that skips isAuthCallbackURL() changes nothing with a
// foreign URL.
TEST_F(BrowserSignInTest, OnlyTheConfiguredSchemeAndHostAreCallbacksInAnyLetterCase)
{
    const Service::IssuedTokens issued = service.issueSession(user());
    EXPECT_FALSE(manager->isAuthCallbackURL(QUrl("vesper://elsewhere#access_token=" + issued.accessToken)));
    EXPECT_FALSE(manager->isAuthCallbackURL(QUrl("https://auth-callback/")));
    // Without the "//" the text after the colon is a path and the host is empty, so this is no
    // callback although it looks like one.
    EXPECT_FALSE(manager->isAuthCallbackURL(QUrl("vesper:auth-callback")));
    manager->handleAuthCallback(QUrl("vesper://elsewhere#error=ignored"));
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_FALSE(manager->statusMessage());

    // An e-mailed link's callback, which carries tokens.
    manager->setEmailInput("ann@example.com");
    await(manager->sendMagicLink());
    const QUrl mixedCase("VESPER://Auth-Callback/any/path?x=1#access_token=" + issued.accessToken);
    ASSERT_TRUE(manager->isAuthCallbackURL(mixedCase));
    manager->handleAuthCallback(mixedCase);
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    // The link carried only an access token. The refresh token and the expiry stay unset instead
    // of being filled with an empty string or a made-up time.
    EXPECT_EQ(manager->sessionTokens(), (SessionTokens{issued.accessToken, std::nullopt, std::nullopt}));
}

// The callback's parameters, as pure values.

TEST(BrowserSignIn, FragmentPiecesWinOverTheQueryAndAreDecodedOnce)
{
    const QHash<QString, QString> parameters = callbackParameters(
        QUrl("vesper://auth-callback?access_token=Q&state=s&flag#access_token=F&&k=a=b&=skipped&note=a+b%252Bc&bare"));
    EXPECT_EQ(parameters.value("access_token"), "F");
    EXPECT_EQ(parameters.value("state"), "s");
    EXPECT_TRUE(parameters.contains("flag"));
    EXPECT_EQ(parameters.value("flag"), "");
    // A piece is split at its first "=" only, so later ones stay in the value.
    EXPECT_EQ(parameters.value("k"), "a=b");
    // The plus becomes a blank before the last decoding step, so the "+" that comes out of
    // "%252B", by way of "%2B", stays a plus.
    EXPECT_EQ(parameters.value("note"), "a b+c");
    EXPECT_TRUE(parameters.contains("bare"));
    EXPECT_FALSE(parameters.contains(""));
    // Left are access_token, state, flag, k, note and bare. The empty piece between the two "&"
    // and the one without a name, "=skipped", are dropped.
    EXPECT_EQ(parameters.size(), 6);
}

// An error wins even over a valid access token. After that a single bad field refuses the whole
// callback: a faulty refresh token or expiry is not dropped to save the access token beside it.
TEST(BrowserSignIn, TheChecksInTheirOrder)
{
    // A fixed time makes the expiry exact: "1e3" gives 1,800,001,000, and "3.5" keeps its half
    // second.
    const Date now(1'800'000'000);
    // The greatest length still accepted. One row uses it as it is and another adds a single
    // character, which pins the limit from both sides.
    const QString longest(16384, u'x');
    // A row sets either rejection or tokens. One without a rejection must give its tokens, since
    // the loop then reads them unchecked. A code alone is refused here because this function reads
    // tokens only.
    const struct
    {
        const char* name;
        QString tail;
        std::optional<QString> rejection;
        std::optional<SessionTokens> tokens;
    } cases[] = {
        {"error and description", "#error=e&error_description=Access+denied", "Access denied", {}},
        {"error only", "#error=access_denied", "access_denied", {}},
        {"error before a valid token", "#access_token=A&error=x", "x", {}},
        {"no parameters", "", "Auth callback contained an invalid access token.", {}},
        {"code flow", "?code=abc", "Auth callback contained an invalid access token.", {}},
        {"empty access token", "#access_token=", "Auth callback contained an invalid access token.", {}},
        {"non-ASCII access token", "#access_token=%C3%A9", "Auth callback contained an invalid access token.", {}},
        {"access token too long",
         "#access_token=" + longest + "x",
         "Auth callback contained an invalid access token.",
         {}},
        {"empty refresh token",
         "#access_token=A&refresh_token=",
         "Auth callback contained an invalid refresh token.",
         {}},
        {"refresh token with a blank",
         "#access_token=A&refresh_token=r+r",
         "Auth callback contained an invalid refresh token.",
         {}},
        {"expiry 0", "#access_token=A&expires_in=0", "Auth callback contained an invalid expiration time.", {}},
        {"expiry -1", "#access_token=A&expires_in=-1", "Auth callback contained an invalid expiration time.", {}},
        {"expiry abc", "#access_token=A&expires_in=abc", "Auth callback contained an invalid expiration time.", {}},
        {"expiry empty", "#access_token=A&expires_in=", "Auth callback contained an invalid expiration time.", {}},
        {"expiry inf", "#access_token=A&expires_in=inf", "Auth callback contained an invalid expiration time.", {}},
        {"expiry nan", "#access_token=A&expires_in=nan", "Auth callback contained an invalid expiration time.", {}},
        {"expiry with a leading blank",
         "#access_token=A&expires_in=%205",
         "Auth callback contained an invalid expiration time.",
         {}},
        {"expiry with a trailing blank",
         "#access_token=A&expires_in=5+",
         "Auth callback contained an invalid expiration time.",
         {}},
        {"expiry 3.5", "#access_token=A&refresh_token=R&expires_in=3.5", {}, SessionTokens{"A", "R", now + 3.5}},
        {"expiry in exponent form", "#access_token=A&expires_in=1e3", {}, SessionTokens{"A", {}, now + 1000}},
        {"no expiry, no refresh token", "#access_token=A", {}, SessionTokens{"A", {}, {}}},
        {"longest access token", "#access_token=" + longest, {}, SessionTokens{longest, {}, {}}},
        {"tokens from the query", "?access_token=A&refresh_token=R", {}, SessionTokens{"A", "R", {}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto outcome =
            readCallbackTokens(callbackParameters(QUrl("vesper://auth-callback" + testCase.tail)), now);
        if (testCase.rejection) {
            // An ASSERT, since std::get would throw if the outcome held the other type.
            ASSERT_TRUE(std::holds_alternative<CallbackRejection>(outcome));
            EXPECT_EQ(std::get<CallbackRejection>(outcome).message, *testCase.rejection);
        } else {
            ASSERT_TRUE(std::holds_alternative<SessionTokens>(outcome));
            EXPECT_EQ(std::get<SessionTokens>(outcome), *testCase.tokens);
        }
    }
}

} // namespace
} // namespace vesper::account
