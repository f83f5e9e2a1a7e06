#include "account/service/AccountService.h"
#include "support/HttpExchange.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using namespace vesper;
using accountservice::AccountRecords;
using accountservice::AccountService;

namespace {

const AccountService::User kAnn{QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}};

QUrl endpoint(const AccountService& service, const QString& path)
{
    return QUrl(service.baseURL().toString() + u'/' + path);
}

test::HttpExchange currentUser(const AccountService& service, const QString& accessToken)
{
    return test::sendHttp(
        "GET", endpoint(service, QStringLiteral("auth/v1/user")),
        {{"apikey", service.anonKey().toUtf8()}, {"Authorization", "Bearer " + accessToken.toUtf8()}});
}

test::HttpExchange refresh(const AccountService& service, const QString& refreshToken)
{
    return test::sendHttp("POST", endpoint(service, QStringLiteral("auth/v1/token?grant_type=refresh_token")),
                          {{"apikey", service.anonKey().toUtf8()}, {"Content-Type", "application/json"}},
                          R"({"refresh_token":")" + refreshToken.toUtf8() + R"("})");
}

test::HttpExchange requestMagicLink(const AccountService& service, const QString& email, const QString& redirect)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("redirect_to"), redirect);
    QUrl url = endpoint(service, QStringLiteral("auth/v1/magiclink"));
    url.setQuery(query);
    return test::sendHttp(
        "POST", url, {{"apikey", service.anonKey().toUtf8()}, {"Content-Type", "application/json"}},
        QJsonDocument(QJsonObject{{"email", email}, {"create_user", true}, {"redirect_to", redirect}}).toJson());
}

/// The access token in the fragment of a callback URL.
QString accessTokenOf(const QString& callback)
{
    return QUrlQuery(QUrl(callback).fragment()).queryItemValue(QStringLiteral("access_token"));
}

/// Magic links as the user would find them.
struct Mailbox
{
    std::mutex mutex;
    QList<QPair<QString, QUrl>> links;

    std::function<void(const QString&, const QUrl&)> deliverer()
    {
        return [this](const QString& email, const QUrl& link) {
            std::lock_guard lock(mutex);
            links.append({email, link});
        };
    }
    qsizetype size()
    {
        std::lock_guard lock(mutex);
        return links.size();
    }
};

} // namespace

TEST(AccountService, SigningOutEndsThatSignInsTokensOnly)
{
    AccountService service;
    const AccountService::IssuedTokens signedOut = service.issueSession(kAnn);
    const AccountService::IssuedTokens other = service.issueSession(kAnn);
    // A refresh stays in the same sign-in: signing out with the renewed token ends the old one's refresh too.
    const QJsonObject renewed = QJsonDocument::fromJson(refresh(service, signedOut.refreshToken).body).object();
    const QString renewedAccess = renewed.value("access_token").toString();
    ASSERT_FALSE(renewedAccess.isEmpty());

    const test::HttpExchange logout =
        test::sendHttp("POST", endpoint(service, QStringLiteral("auth/v1/logout")),
                       {{"apikey", service.anonKey().toUtf8()}, {"Authorization", "Bearer " + renewedAccess.toUtf8()}});
    EXPECT_EQ(logout.status, 204);
    EXPECT_FALSE(service.acceptsAccessToken(renewedAccess));
    EXPECT_FALSE(service.acceptsAccessToken(signedOut.accessToken));
    EXPECT_EQ(refresh(service, renewed.value("refresh_token").toString()).status, 400);
    EXPECT_TRUE(service.acceptsAccessToken(other.accessToken));
    EXPECT_EQ(refresh(service, other.refreshToken).status, 200);
}

TEST(AccountService, AnAccessTokenIsAcceptedUntilItExpires)
{
    AccountService service;
    const AccountService::IssuedTokens expired = service.issueSession(kAnn, -1);
    const AccountService::IssuedTokens valid = service.issueSession(kAnn, 60);
    EXPECT_FALSE(service.acceptsAccessToken(expired.accessToken));
    EXPECT_EQ(currentUser(service, expired.accessToken).status, 401);
    EXPECT_EQ(currentUser(service, valid.accessToken).status, 200);
    // Its refresh token still renews the sign-in, as a client whose token ran out expects.
    EXPECT_EQ(refresh(service, expired.refreshToken).status, 200);
}

TEST(AccountService, AMagicLinkGoesOnlyToTheCallbackAndOnlyForAPlainAddress)
{
    Mailbox mailbox;
    AccountService::Options options;
    options.deliverMagicLink = mailbox.deliverer();
    options.tokenLifetime = 120;
    AccountService service(std::move(options));
    const struct
    {
        const char* name;
        QString email;
        QString redirect;
        int status;
    } cases[] = {
        {"an address", QStringLiteral("ann@example.com"), QStringLiteral("vesper://auth-callback"), 200},
        {"the callback in capitals", QStringLiteral("bob@example.com"), QStringLiteral("VESPER://Auth-Callback"), 200},
        {"another callback", QStringLiteral("ann@example.com"), QStringLiteral("vesper://elsewhere"), 400},
        {"a web page", QStringLiteral("ann@example.com"), QStringLiteral("https://pages.example/"), 400},
        {"two at signs", QStringLiteral("ann@@example.com"), QStringLiteral("vesper://auth-callback"), 400},
        {"a blank", QStringLiteral("ann lee@example.com"), QStringLiteral("vesper://auth-callback"), 400},
        {"a terminal escape", QStringLiteral("\x1b]0;x\x07@example.com"), QStringLiteral("vesper://auth-callback"),
         400},
        {"no address", QString(), QStringLiteral("vesper://auth-callback"), 400},
    };
    qsizetype delivered = 0;
    for (const auto& testCase : cases) {
        EXPECT_EQ(requestMagicLink(service, testCase.email, testCase.redirect).status, testCase.status)
            << testCase.name;
        delivered += testCase.status == 200 ? 1 : 0;
        EXPECT_EQ(mailbox.size(), delivered) << testCase.name;
    }
    ASSERT_EQ(mailbox.links.size(), 2);
    const auto& [email, link] = mailbox.links[0];
    EXPECT_EQ(email, QStringLiteral("ann@example.com"));
    const QString text = link.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("vesper://auth-callback#access_token="))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("&expires_in=120&"))) << text.toStdString();
    const QJsonObject user = QJsonDocument::fromJson(currentUser(service, accessTokenOf(text)).body).object();
    EXPECT_EQ(user.value("email").toString(), QStringLiteral("ann@example.com"));
}

TEST(AccountService, WithoutAWayToDeliverItAMagicLinkIsOnlyAcknowledged)
{
    int changes = 0;
    AccountService::Options options;
    options.persist = [&](const AccountRecords&) { ++changes; };
    AccountService service(std::move(options));
    EXPECT_EQ(
        requestMagicLink(service, QStringLiteral("ann@example.com"), QStringLiteral("vesper://auth-callback")).status,
        200);
    EXPECT_EQ(changes, 0);
}

TEST(AccountService, EveryChangeIsHandedOnAndTheRecordsGivenAtTheStartAreHonoured)
{
    std::mutex mutex;
    AccountRecords kept;
    AccountService::Options options;
    options.persist = [&](const AccountRecords& records) {
        std::lock_guard lock(mutex);
        kept = records;
    };
    QString accessToken;
    {
        AccountService service(std::move(options));
        const test::HttpExchange page = test::sendHttp(
            "GET",
            endpoint(service, QStringLiteral("auth/v1/authorize?provider=apple&redirect_to=vesper://auth-callback")));
        ASSERT_EQ(page.status, 302);
        accessToken = accessTokenOf(QString::fromUtf8(page.location));
        std::lock_guard lock(mutex);
        EXPECT_EQ(kept.anonKey, service.anonKey());
        EXPECT_TRUE(kept.users.contains(QStringLiteral("user-apple")));
        EXPECT_TRUE(kept.accessTokens.contains(accountservice::tokenDigest(accessToken)));
    }

    AccountService::Options again;
    again.records = kept;
    AccountService restarted(std::move(again));
    EXPECT_EQ(restarted.anonKey(), kept.anonKey);
    const QJsonObject user = QJsonDocument::fromJson(currentUser(restarted, accessToken).body).object();
    EXPECT_EQ(user.value("id").toString(), QStringLiteral("user-apple"));
    // Signing in with the same provider again finds the same user.
    const test::HttpExchange page = test::sendHttp(
        "GET",
        endpoint(restarted, QStringLiteral("auth/v1/authorize?provider=apple&redirect_to=vesper://auth-callback")));
    const QJsonObject same =
        QJsonDocument::fromJson(currentUser(restarted, accessTokenOf(QString::fromUtf8(page.location))).body).object();
    EXPECT_EQ(same, user);
}

TEST(AccountService, RecordsThatCannotBeKeptAreReportedAsTheServicesFailure)
{
    AccountService::Options options;
    options.persist = [](const AccountRecords&) { throw std::runtime_error("disk full"); };
    AccountService service(std::move(options));
    const test::HttpExchange page = test::sendHttp(
        "GET",
        endpoint(service, QStringLiteral("auth/v1/authorize?provider=google&redirect_to=vesper://auth-callback")));
    EXPECT_EQ(page.status, 500);
    EXPECT_TRUE(page.location.isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(page.body).object().value("message").toString(),
              QStringLiteral("The account service could not keep its records."));
}

TEST(AccountService, ALongRunningServiceKeepsNoRequests)
{
    AccountService::Options options;
    options.recordRequests = false;
    AccountService service(std::move(options));
    const AccountService::IssuedTokens tokens = service.issueSession(kAnn);
    EXPECT_EQ(currentUser(service, tokens.accessToken).status, 200);
    EXPECT_TRUE(service.requests().isEmpty());
}
