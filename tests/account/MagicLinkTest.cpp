#include "AccountFixture.h"

#include "account/MagicLink.h"

namespace vesper::account {
namespace {

using Kind = AuthState::Kind;
using Reply = test::LoopbackAccountService::Reply;

TEST(MagicLink, TheRuleCountsUserPerceivedCharacters)
{
    const QString local64(64, u'a');
    // 63 + "." + 63 + "." + 63 + "." + 61 = 253 characters.
    const QString domain253 =
        QString(63, u'd') + '.' + QString(63, u'd') + '.' + QString(63, u'd') + '.' + QString(61, u'd');
    // "e" with a combining acute accent is one character of two code points.
    const QString accented = QString("e") + QChar(0x0301);
    const struct
    {
        const char* name;
        QString address;
        bool valid;
    } cases[] = {
        {"plain", "ann@example.com", true},
        {"blanks around are trimmed", "  ann@example.com \n", true},
        {"one label", "ann@localhost", false},
        {"empty label", "ann@example..com", false},
        {"label starting with a hyphen", "ann@-example.com", false},
        {"label ending with a hyphen", "ann@example-.com", false},
        {"inner hyphen", "ann@ex-ample.com", true},
        {"underscore in the domain", "ann@ex_ample.com", false},
        {"second @", "ann@b@example.com", false},
        {"nothing before the @", "@example.com", false},
        {"no @", "example.com", false},
        {"space inside", "ann lee@example.com", false},
        {"tab inside", "ann\tlee@example.com", false},
        {"no-break space inside", QString("ann") + QChar(0x00A0) + "@example.com", false},
        {"format character inside", QString("ann") + QChar(0x200B) + "@example.com", false},
        {"a@b", "a@b", false},
        {"empty", "", false},
        {"blank", "   ", false},
        {"other scripts in the domain", "ann@bücher.example", true},
        {"non-Latin domain", QString::fromUtf8("ann@пример.рф"), true},
        {"anything else in the local part", "a!#$%&'*+/=?^_`{|}~\"(),:;<>[\\]@example.com", true},
        {"local part of 64", local64 + "@example.com", true},
        {"local part of 65", local64 + "a@example.com", false},
        {"local part of 64 characters in 128 code points", accented.repeated(64) + "@example.com", true},
        // With a local part and the "@", a domain of 253 already makes the address too long.
        {"domain of 253", "a@" + domain253, false},
        {"domain of 252", "a@" + domain253.chopped(1), true},
        {"address of 254",
         QString(62, u'a') + '@' + QString(63, u'd') + '.' + QString(63, u'd') + '.' + QString(63, u'd'), true},
        {"address of 255",
         QString(63, u'a') + '@' + QString(63, u'd') + '.' + QString(63, u'd') + '.' + QString(63, u'd'), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(isValidEmailAddress(testCase.address), testCase.valid) << testCase.address.toStdString();
    }
}

class MagicLinkTest : public AccountFixture
{
protected:
    void SetUp() override
    {
        makeManager();
        bootstrapAndSettle();
        QObject::connect(manager.get(), &AuthSessionManager::isBusyChanged,
                         [this] { busyChanges.append(manager->isBusy()); });
        QObject::connect(manager.get(), &AuthSessionManager::stateChanged,
                         [this] { states.append(manager->state().kind); });
    }

    QList<bool> busyChanges;
    QList<Kind> states;
};

TEST_F(MagicLinkTest, TheNormalisedAddressIsSentAndEchoed)
{
    manager->setEmailInput("  Ann.Lee@Example.COM \n");
    await(manager->sendMagicLink());

    const auto requests = service.requests("POST auth/v1/magiclink");
    ASSERT_EQ(requests.size(), 1);
    const Service::RecordedRequest& request = requests[0];
    EXPECT_EQ(request.query.toString(QUrl::FullyDecoded), "redirect_to=vesper://auth-callback");
    EXPECT_EQ(request.jsonBody(),
              (QJsonObject{
                  {"email", "ann.lee@example.com"}, {"create_user", true}, {"redirect_to", "vesper://auth-callback"}}));
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("apikey"), service.anonKey().toUtf8());
    EXPECT_FALSE(request.headers.contains("authorization"));

    EXPECT_EQ(manager->statusMessage(),
              QString("Magic link sent to ann.lee@example.com. Open it on this computer to continue."));
    EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
    EXPECT_EQ(states, (QList<Kind>{Kind::signingIn, Kind::signedOut}));
    // What the user typed stays as typed.
    EXPECT_EQ(manager->emailInput(), "  Ann.Lee@Example.COM \n");
}

TEST_F(MagicLinkTest, AnInvalidAddressOrAMissingConfigurationSendsNothing)
{
    for (const QString& input : {QString("a@b"), QString(), QString("   ")}) {
        SCOPED_TRACE(input.toStdString());
        manager->setEmailInput(input);
        await(manager->sendMagicLink());
        EXPECT_EQ(manager->statusMessage(), QString("Enter a valid email first."));
    }

    AuthConfig unconfigured = serviceConfig();
    unconfigured.functionsURL = QUrl("ftp://127.0.0.1");
    makeManager(unconfigured);
    manager->setEmailInput("ann@example.com");
    await(manager->sendMagicLink());
    EXPECT_EQ(manager->statusMessage(), QString("Auth is not configured."));
    EXPECT_EQ(manager->state().kind, Kind::launching);

    EXPECT_TRUE(busyChanges.isEmpty());
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(MagicLinkTest, FailuresEndTheAttemptWithTheirText)
{
    Reply dropped;
    dropped.dropConnection = true;
    const struct
    {
        const char* name;
        Reply reply;
        QString status;
    } cases[] = {
        {"a service message", Reply::json(429, {{"msg", "Email rate limit exceeded"}}), "Email rate limit exceeded"},
        {"no message", Reply::json(500, {}), "Auth failed (HTTP 500)."},
        {"a dropped connection", dropped, "Magic link request failed: "},
    };
    manager->setEmailInput("ann@example.com");
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        busyChanges.clear();
        service.enqueue("POST auth/v1/magiclink", testCase.reply);
        await(manager->sendMagicLink());
        ASSERT_TRUE(manager->statusMessage());
        if (testCase.status.endsWith(": "))
            EXPECT_TRUE(manager->statusMessage()->startsWith(testCase.status) &&
                        manager->statusMessage()->size() > testCase.status.size())
                << manager->statusMessage()->toStdString();
        else
            EXPECT_EQ(*manager->statusMessage(), testCase.status);
        EXPECT_EQ(busyChanges, (QList<bool>{true, false}));
        EXPECT_EQ(manager->state().kind, Kind::signedOut);
    }
}

TEST_F(MagicLinkTest, AUserSignedInWhileTheRequestWasOutStaysSignedIn)
{
    Reply held = Reply::json(200, {});
    held.hold = true;
    service.enqueue("POST auth/v1/magiclink", held);
    manager->setEmailInput("ann@example.com");
    auto sending = manager->sendMagicLink();
    ASSERT_TRUE(test::pollUntil([this] { return service.heldCount() == 1; }));
    EXPECT_TRUE(manager->isBusy());

    // The e-mailed link was opened on another device's mail, and a callback came in meanwhile.
    const Service::IssuedTokens issued = service.issueSession(user());
    manager->handleAuthCallback(QUrl("vesper://auth-callback#access_token=" + issued.accessToken));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));

    service.releaseHeldReplies();
    await(std::move(sending));
    EXPECT_TRUE(manager->state().isSignedIn());
    EXPECT_FALSE(manager->isBusy());
    EXPECT_EQ(manager->statusMessage(),
              QString("Magic link sent to ann@example.com. Open it on this computer to continue."));
}

TEST_F(MagicLinkTest, ASentLinkIsAwaitedForAsLongAsTheLinkLastsAndAFailedRequestAwaitsNone)
{
    const Service::IssuedTokens first = service.issueSession(user());
    const Service::IssuedTokens late = service.issueSession(user());
    const auto callback = [](const Service::IssuedTokens& tokens) {
        return QUrl("vesper://auth-callback#access_token=" + tokens.accessToken);
    };

    service.enqueue("POST auth/v1/magiclink", Reply::json(429, {{"message", "Too many requests"}}));
    manager->setEmailInput("ann@example.com");
    await(manager->sendMagicLink());
    EXPECT_FALSE(manager->isAwaitingCallback());
    manager->handleAuthCallback(callback(first));
    test::runEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(service.requests("GET auth/v1/user").isEmpty());

    // Sent: opened just before the link runs out, it signs in.
    await(manager->sendMagicLink());
    clock.advance(AuthSessionManager::kCallbackWaitSeconds);
    manager->handleAuthCallback(callback(first));
    ASSERT_TRUE(test::runEventsUntil([this] { return manager->state().isSignedIn(); }));
    test::awaitTask(manager->signOut());

    // Opened once the link has run out, it is ignored.
    await(manager->sendMagicLink());
    clock.advance(AuthSessionManager::kCallbackWaitSeconds + 1);
    manager->handleAuthCallback(callback(late));
    test::runEventsUntil([] { return false; }, 50);
    EXPECT_EQ(manager->state().kind, Kind::signedOut);
    EXPECT_EQ(service.requests("GET auth/v1/user").size(), 1);
}

} // namespace
} // namespace vesper::account
