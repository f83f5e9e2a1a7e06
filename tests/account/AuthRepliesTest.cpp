#include "account/AuthReplies.h"
#include "account/AccountRequests.h"
#include "account/AccountUser.h"
#include "account/AuthErrors.h"
#include "account/SessionTokens.h"
#include "platform/Json.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesper::account {
namespace {

TEST(AuthReplies, ErrorMessageTakesTheFirstNonEmptyTextInOrder)
{
    const struct
    {
        const char* body;
        int status;
        const char* expected;
    } cases[] = {
        {R"({"message":"","msg":"from msg"})", 400, "from msg"},
        {R"({"error":"invalid_grant","error_description":"Invalid Refresh Token"})", 400, "Invalid Refresh Token"},
        {R"({"error":"only error"})", 400, "only error"},
        {R"({"message":"  spaced  ","error":"e"})", 400, "  spaced  "},
        {R"({"message":5,"error":"e"})", 500, "Auth failed (HTTP 500)."},
        {"<html>Bad gateway</html>", 502, "Auth failed (HTTP 502)."},
        {"", 503, "Auth failed (HTTP 503)."},
        {"[]", 500, "Auth failed (HTTP 500)."},
        {R"({"other":"x"})", 418, "Auth failed (HTTP 418)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(authErrorMessage(QByteArray(c.body), c.status), QString::fromUtf8(c.expected)) << c.body;
}

TEST(AuthReplies, UserRecordsAreReadStrictly)
{
    const SupabaseUser bare = decodeUser(R"({"id":"u1"})");
    EXPECT_EQ(bare.id, "u1");
    EXPECT_FALSE(bare.email);
    EXPECT_TRUE(bare.identities.isEmpty());
    EXPECT_FALSE(bare.userMetadata.fullName);

    const SupabaseUser nulls = decodeUser(R"({"id":"u1","identities":null,"user_metadata":null,"extra":[1]})");
    EXPECT_TRUE(nulls.identities.isEmpty());

    for (const char* unreadable : {R"({"id":7})", R"({"identities":[]})", R"({"id":"u","identities":[{}]})",
                                   R"({"id":"u","email":false})", "not json", "[]"})
        EXPECT_THROW(decodeUser(unreadable), json::DecodingError) << unreadable;
}

TEST(AuthReplies, TokenResponsesAreReadStrictly)
{
    const SupabaseTokenResponse minimal = decodeTokenResponse(R"({"access_token":"a"})");
    EXPECT_EQ(minimal.accessToken, "a");
    EXPECT_FALSE(minimal.refreshToken);
    EXPECT_FALSE(minimal.expiresIn);
    EXPECT_EQ(decodeTokenResponse(R"({"access_token":"a","expires_in":12.5})").expiresIn, 12.5);
    for (const char* unreadable :
         {R"({"refresh_token":"r"})", R"({"access_token":1})", R"({"access_token":"a","expires_in":"60"})", ""})
        EXPECT_THROW(decodeTokenResponse(unreadable), json::DecodingError) << unreadable;
}

SupabaseUser userWith(std::optional<QString> email, QStringList providers, SupabaseUser::UserMetadata metadata = {})
{
    SupabaseUser user;
    user.id = "id-1";
    user.email = email;
    for (const QString& provider : providers)
        user.identities.append({provider});
    user.userMetadata = metadata;
    return user;
}

TEST(AuthReplies, UserRecordFromServiceUser)
{
    const UserRecord mixed = UserRecord::fromUser(userWith("ann@example.com", {"Google", "APPLE", "github", "google"}));
    // An address is not a linked method: only an e-mail identity is.
    EXPECT_EQ(mixed.linkedMethods, (QList<LoginMethod>{LoginMethod::apple, LoginMethod::google}));
    EXPECT_EQ(mixed.email, "ann@example.com");
    const UserRecord withEmail = UserRecord::fromUser(userWith("ann@example.com", {"google", "email"}));
    EXPECT_EQ(withEmail.linkedMethods, (QList<LoginMethod>{LoginMethod::email, LoginMethod::google}));

    const UserRecord noEmail = UserRecord::fromUser(userWith(std::nullopt, {"apple"}));
    EXPECT_EQ(noEmail.email, "unknown-email");
    EXPECT_EQ(noEmail.linkedMethods, QList<LoginMethod>{LoginMethod::apple});

    const UserRecord emptyEmail = UserRecord::fromUser(userWith(QString(""), {}));
    EXPECT_EQ(emptyEmail.email, "");
    EXPECT_TRUE(emptyEmail.linkedMethods.isEmpty());

    EXPECT_EQ(UserRecord::fromUser(userWith("a@b.c", {}, {QString("   "), QString("Ann"), std::nullopt})).displayName,
              std::nullopt);
    EXPECT_EQ(UserRecord::fromUser(userWith("a@b.c", {}, {std::nullopt, QString(" Ann "), QString("x")})).displayName,
              QString("Ann"));
    EXPECT_EQ(UserRecord::fromUser(userWith("a@b.c", {}, {std::nullopt, std::nullopt, QString("annie")})).displayName,
              QString("annie"));
}

TEST(AuthReplies, ExpiryMargin)
{
    const Date now(1'000'000);
    EXPECT_FALSE((SessionTokens{"a", "r", std::nullopt}).isExpiringSoon(now));
    EXPECT_TRUE((SessionTokens{"a", "r", now + 20}).isExpiringSoon(now));
    EXPECT_FALSE((SessionTokens{"a", "r", now + 21}).isExpiringSoon(now));
    EXPECT_TRUE((SessionTokens{"a", "r", now - 5}).isExpiringSoon(now));
}

TEST(AuthReplies, StoredFormCountsFrom2001AndLeavesAbsentKeysOut)
{
    const SessionTokens tokens{"access", "refresh", Date::fromReferenceSeconds(800'000'000)};
    const QJsonObject object = QJsonDocument::fromJson(tokens.encoded()).object();
    EXPECT_EQ(object.value("accessToken").toString(), "access");
    EXPECT_EQ(object.value("refreshToken").toString(), "refresh");
    EXPECT_EQ(object.value("expiresAt").toDouble(), 800'000'000);
    EXPECT_EQ(SessionTokens::decodeStored(tokens.encoded()), tokens);

    const QJsonObject bare = QJsonDocument::fromJson(SessionTokens{"access", {}, {}}.encoded()).object();
    EXPECT_EQ(bare.keys(), QStringList{"accessToken"});
}

TEST(AuthReplies, StoredItemsThatAreNotUsableReadAsNone)
{
    EXPECT_TRUE(SessionTokens::decodeStored(R"({"accessToken":"a","refreshToken":null,"expiresAt":null,"x":1})"));
    for (const char* bad : {"", "not json", "[]", R"({"refreshToken":"r"})", R"({"accessToken":"a b"})",
                            R"({"accessToken":"a","refreshToken":""})", R"({"accessToken":"a","expiresAt":"soon"})",
                            R"({"accessToken":42})"})
        EXPECT_FALSE(SessionTokens::decodeStored(bad)) << bad;
}

TEST(AuthReplies, HeadersBodiesAndURLs)
{
    AuthConfig config;
    config.supabaseURL = QUrl("https://auth.example.com/base");
    config.functionsURL = QUrl("https://fn.example.com");
    config.anonKey = "public-key";

    const ServiceRequest user = currentUserRequest(config, "tok");
    EXPECT_EQ(user.method, "GET");
    EXPECT_EQ(user.url, QUrl("https://auth.example.com/base/auth/v1/user"));
    EXPECT_EQ(user.header("apikey"), "public-key");
    EXPECT_EQ(user.header("Authorization"), "Bearer tok");
    EXPECT_TRUE(user.header("Content-Type").isEmpty());

    const ServiceRequest refresh = refreshRequest(config, "r&t=1");
    EXPECT_EQ(refresh.method, "POST");
    EXPECT_EQ(refresh.url.toString(), "https://auth.example.com/base/auth/v1/token?grant_type=refresh_token");
    EXPECT_TRUE(refresh.header("Authorization").isEmpty());
    EXPECT_EQ(refresh.header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(refresh.body).object(), (QJsonObject{{"refresh_token", "r&t=1"}}));
    EXPECT_EQ(refresh.deadline, ServiceRequest::Deadline::request);

    const ServiceRequest logout = logoutRequest(config, "tok");
    EXPECT_EQ(logout.url, QUrl("https://auth.example.com/base/auth/v1/logout"));
    EXPECT_EQ(logout.header("Authorization"), "Bearer tok");

    const ServiceRequest function = functionRequest(config, "openai-agent", R"({"a":1})", "tok");
    EXPECT_EQ(function.url, QUrl("https://fn.example.com/functions/v1/openai-agent"));
    EXPECT_EQ(function.header("Accept"), "application/json");
    EXPECT_EQ(function.header("Content-Type"), "application/json");
    EXPECT_EQ(function.header("apikey"), "public-key");
    EXPECT_EQ(function.body, R"({"a":1})");
    EXPECT_EQ(function.deadline, ServiceRequest::Deadline::function);
}

} // namespace
} // namespace vesper::account
