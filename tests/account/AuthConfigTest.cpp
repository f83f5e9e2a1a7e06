#include "account/AuthConfig.h"

#include <gtest/gtest.h>

namespace vesper::account {
namespace {

AuthConfig::InfoLookup infoOf(QHash<QString, QString> values)
{
    return [values](const QString& key) -> std::optional<QString> {
        if (values.contains(key))
            return values.value(key);
        return std::nullopt;
    };
}

TEST(AuthConfig, EnvironmentWinsTrimmedAndFallsBackInOrder)
{
    const AuthConfig config = AuthConfig::load({{"VESPER_AUTH_URL", "   "},
                                                {"SUPABASE_URL", " https://auth.example.com/base \n"},
                                                {"VESPER_AUTH_ANON_KEY", "env-key"},
                                                {"VESPER_AUTH_CALLBACK_SCHEME", "  VesperDev "}},
                                               infoOf({{"VESPER_AUTH_URL", "https://info.example.com"},
                                                       {"VESPER_AUTH_ANON_KEY", "info-key"},
                                                       {"VESPER_AUTH_CALLBACK_HOST", " Callback-Host "}}));

    EXPECT_EQ(config.supabaseURL, QUrl("https://auth.example.com/base"));
    // No functions URL anywhere: the auth URL serves both.
    EXPECT_EQ(config.functionsURL, QUrl("https://auth.example.com/base"));
    EXPECT_EQ(config.anonKey, "env-key");
    EXPECT_EQ(config.callbackScheme, "vesperdev");
    EXPECT_EQ(config.callbackHost, "callback-host");
}

TEST(AuthConfig, AnyNamedPartOfAServiceInTheEnvironmentOrTheBuildCounts)
{
    const struct
    {
        const char* name;
        AuthConfig::Environment environment;
        QHash<QString, QString> info;
        bool names;
    } cases[] = {
        {"nothing", {}, {}, false},
        {"blank values and other names",
         {{"VESPER_AUTH_URL", "  "}, {"OPENAI_API_KEY", "k"}},
         {{"VESPER_AUTH_URL", ""}},
         false},
        {"the auth URL", {{"VESPER_AUTH_URL", "https://a.example"}}, {}, true},
        {"the older URL name", {{"SUPABASE_URL", "https://a.example"}}, {}, true},
        {"a key alone", {{"SUPABASE_ANON_KEY", "k"}}, {}, true},
        {"a functions URL alone", {{"SUPABASE_FUNCTIONS_URL", "https://f.example"}}, {}, true},
        {"a callback scheme", {{"VESPER_AUTH_CALLBACK_SCHEME", "x"}}, {}, true},
        {"a callback host", {{"VESPER_AUTH_CALLBACK_HOST", "x"}}, {}, true},
        {"a URL in the build", {}, {{"VESPER_AUTH_URL", "https://a.example"}}, true},
        {"a key in the build", {}, {{"VESPER_AUTH_ANON_KEY", "k"}}, true},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(namesAccountService(testCase.environment, infoOf(testCase.info)), testCase.names) << testCase.name;

    const AuthConfig local = localServiceConfig(QUrl("http://127.0.0.1:4711"), "key");
    EXPECT_TRUE(isConfigured(local));
    EXPECT_EQ(local.functionsURL, QUrl("http://127.0.0.1:4711"));
    EXPECT_EQ(local.callbackURLText(), "vesper://auth-callback");
}

TEST(AuthConfig, EmptyValuesGiveTheDefaults)
{
    const AuthConfig config = AuthConfig::load({{"VESPER_AUTH_CALLBACK_SCHEME", " \t"}}, infoOf({}));
    EXPECT_FALSE(config.supabaseURL);
    EXPECT_FALSE(config.functionsURL);
    EXPECT_EQ(config.anonKey, "");
    EXPECT_EQ(config.callbackScheme, "vesper");
    EXPECT_EQ(config.callbackHost, "auth-callback");
    EXPECT_EQ(config.callbackURLText(), "vesper://auth-callback");
    EXPECT_FALSE(isConfigured(config));
}

TEST(AuthConfig, AFunctionsURLThatDoesNotParseFallsBackToTheAuthURL)
{
    const AuthConfig config = AuthConfig::load(
        {{"VESPER_AUTH_URL", "https://auth.example.com"}, {"VESPER_FUNCTIONS_URL", "http://[bad"}}, infoOf({}));
    EXPECT_EQ(config.functionsURL, QUrl("https://auth.example.com"));

    const AuthConfig separate = AuthConfig::load(
        {{"VESPER_AUTH_URL", "https://auth.example.com"}, {"SUPABASE_FUNCTIONS_URL", "https://fn.example.com"}},
        infoOf({}));
    EXPECT_EQ(separate.functionsURL, QUrl("https://fn.example.com"));
}

TEST(AuthConfig, ServiceBaseURLs)
{
    const struct
    {
        const char* url;
        bool valid;
    } cases[] = {
        {"https://auth.example.com", true},
        {"https://auth.example.com/some/path", true},
        {"HTTPS://AUTH.EXAMPLE.COM", true},
        {"http://localhost", true},
        {"http://localhost:54321", true},
        {"http://api.localhost:8000", true},
        {"http://[::1]:8000", true},
        {"http://127.0.0.1:54321", true},
        {"http://127.255.255.255", true},
        {"http://10.0.0.2", false},
        {"http://example.com", false},
        // The URL parser reads the shorthand as 127.0.0.1, the address the request would go to.
        {"http://127.1", true},
        {"http://localhost.example.com", false},
        {"ftp://auth.example.com", false},
        {"https://user@auth.example.com", false},
        {"https://user:secret@auth.example.com", false},
        {"https://auth.example.com?x=1", false},
        {"https://auth.example.com#top", false},
        {"auth.example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidServiceBaseURL(QUrl(c.url)), c.valid) << c.url;
    EXPECT_FALSE(isValidServiceBaseURL(std::nullopt));
}

TEST(AuthConfig, LoopbackHosts)
{
    const struct
    {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},    {"127.255.255.255", true}, {"127.000.0.1", true}, {"127.1", false},
        {"127.0.0.256", false}, {"127..0.1", false},       {"10.0.0.1", false},   {"127.0.0.1.", false},
        {"127.0.0.+1", false},  {"127.0.0.-1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isIPv4LoopbackHost(c.host), c.loopback) << c.host;
    EXPECT_TRUE(isLocalDevelopmentHost("LOCALHOST"));
    EXPECT_TRUE(isLocalDevelopmentHost("::1"));
    EXPECT_FALSE(isLocalDevelopmentHost("localhost.evil.com"));
}

TEST(AuthConfig, TokenTextRule)
{
    EXPECT_TRUE(isValidTokenText("a"));
    EXPECT_TRUE(isValidTokenText("!~"));
    EXPECT_TRUE(isValidTokenText(QString(16384, u'k')));
    EXPECT_FALSE(isValidTokenText(QString(16385, u'k')));
    EXPECT_FALSE(isValidTokenText(""));
    EXPECT_FALSE(isValidTokenText("two words"));
    EXPECT_FALSE(isValidTokenText("tab\there"));
    EXPECT_FALSE(isValidTokenText("line\n"));
    EXPECT_FALSE(isValidTokenText(QString::fromUtf8("caf\u00e9")));
    EXPECT_FALSE(isValidTokenText(QString::fromUtf8("\U0001F600")));
}

TEST(AuthConfig, CallbackValidity)
{
    AuthConfig config;
    EXPECT_TRUE(config.hasValidCallback());
    config.callbackHost = "auth/callback";
    EXPECT_FALSE(config.hasValidCallback());
    config.callbackHost = "auth-callback";
    config.callbackScheme = "ves per";
    EXPECT_FALSE(config.hasValidCallback());
    config.callbackScheme = "";
    EXPECT_FALSE(config.hasValidCallback());
}

TEST(AuthConfig, IsConfiguredNeedsEveryPart)
{
    AuthConfig config;
    config.supabaseURL = QUrl("https://auth.example.com");
    config.functionsURL = QUrl("https://auth.example.com");
    config.anonKey = "public-key";
    EXPECT_TRUE(isConfigured(config));

    AuthConfig longKey = config;
    longKey.anonKey = QString(16385, u'k');
    EXPECT_FALSE(isConfigured(longKey));
    AuthConfig spacedKey = config;
    spacedKey.anonKey = "public key";
    EXPECT_FALSE(isConfigured(spacedKey));
    AuthConfig remoteHttp = config;
    remoteHttp.functionsURL = QUrl("http://functions.example.com");
    EXPECT_FALSE(isConfigured(remoteHttp));
}

TEST(AuthConfig, EndpointsGoBehindTheBasePath)
{
    EXPECT_EQ(endpointURL(QUrl("https://h.example"), "auth/v1/user"), QUrl("https://h.example/auth/v1/user"));
    EXPECT_EQ(endpointURL(QUrl("https://h.example/base"), "auth/v1/user"), QUrl("https://h.example/base/auth/v1/user"));
    EXPECT_EQ(endpointURL(QUrl("https://h.example/base/"), "functions/v1/feedback"),
              QUrl("https://h.example/base/functions/v1/feedback"));
}

} // namespace
} // namespace vesper::account
