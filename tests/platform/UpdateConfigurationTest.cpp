#include "platform/UpdateConfiguration.h"

#include <gtest/gtest.h>

using namespace vesper::platform;

namespace {

// 32 bytes of 0..31 in standard base64, and keys one byte short and one byte long.
const QString kKey32 = QByteArray(32, 'k').toBase64();
const QString kKey31 = QByteArray(31, 'k').toBase64();
const QString kKey33 = QByteArray(33, 'k').toBase64();

struct FeedCase
{
    const char* name;
    std::optional<QString> feed;
    bool valid;
};

} // namespace

TEST(UpdateConfiguration, FeedAddressesFollowSchemeHostAndCredentialRules)
{
    const FeedCase cases[] = {
        {"absent", std::nullopt, false},
        {"empty", QStringLiteral(""), false},
        {"blank", QStringLiteral(" \n\t"), false},
        {"https", QStringLiteral("https://updates.vesperan.app/feed.json"), true},
        {"https with white space around", QStringLiteral("  https://updates.vesperan.app/feed.json\n"), true},
        {"https upper-case scheme", QStringLiteral("HTTPS://updates.vesperan.app/feed.json"), true},
        {"unexpanded build variable", QStringLiteral("https://updates.vesperan.app/$(FEED)"), false},
        {"http to localhost", QStringLiteral("http://localhost:8080/feed.json"), true},
        {"http to a .localhost name", QStringLiteral("http://updates.localhost/feed.json"), true},
        {"http to ::1", QStringLiteral("http://[::1]:8080/feed.json"), true},
        {"http to 127.0.0.1", QStringLiteral("http://127.0.0.1:9000/feed.json"), true},
        {"http to another host", QStringLiteral("http://updates.vesperan.app/feed.json"), false},
        {"http to 10.0.0.1", QStringLiteral("http://10.0.0.1/feed.json"), false},
        {"ftp", QStringLiteral("ftp://updates.vesperan.app/feed.json"), false},
        {"file", QStringLiteral("file:///tmp/feed.json"), false},
        {"no scheme", QStringLiteral("updates.vesperan.app/feed.json"), false},
        {"no host", QStringLiteral("https:///feed.json"), false},
        {"user name", QStringLiteral("https://me@updates.vesperan.app/feed.json"), false},
        {"user name and password", QStringLiteral("https://me:secret@updates.vesperan.app/feed.json"), false},
        {"not a URL", QStringLiteral("https://exa mple.com/feed"), false},
    };
    for (const FeedCase& c : cases)
        EXPECT_EQ(isValidUpdateFeedURL(c.feed), c.valid) << c.name;
}

TEST(UpdateConfiguration, LoopbackAndLocalHostsAreToldApart)
{
    const std::pair<const char*, bool> loopback[] = {
        {"127.0.0.1", true},
        {"127.255.255.255", true},
        {"127.1", false},
        {"127.0.0.256", false},
        {"0127.0.0.1", false},
        {"127..0.1", false},
        {"128.0.0.1", false},
        {"127.0.0.1.", false},
        {"127.0.0.-1", false},
        {"127.0.0. 1", false},
        {"127.0.0.00", true},
        {"", false},
        {"127.0.0.99999999999999999999", false},
    };
    for (const auto& [host, expected] : loopback)
        EXPECT_EQ(isLoopbackIPv4(QString::fromLatin1(host)), expected) << host;

    const std::pair<const char*, bool> local[] = {
        {"localhost", true}, {"LocalHost", true},     {"a.b.localhost", true},  {"::1", true},
        {"127.9.9.9", true}, {"notlocalhost", false}, {"localhost.com", false}, {"::2", false},
        {"10.0.0.1", false},
    };
    for (const auto& [host, expected] : local)
        EXPECT_EQ(isLocalUpdateHost(QString::fromLatin1(host)), expected) << host;
}

TEST(UpdateConfiguration, SigningKeysMustBeStrictBase64OfThirtyTwoBytes)
{
    EXPECT_EQ(decodeUpdatePublicKey(kKey32), QByteArray(32, 'k'));
    const std::pair<const char*, std::optional<QString>> rejected[] = {
        {"absent", std::nullopt},
        {"empty", QString()},
        {"31 bytes", kKey31},
        {"33 bytes", kKey33},
        {"unexpanded build variable", QStringLiteral("$(UPDATE_KEY)")},
        {"line break inside", kKey32.left(10) + u'\n' + kKey32.mid(10)},
        {"space inside", kKey32.left(10) + u' ' + kKey32.mid(10)},
        {"url-safe alphabet", QString(kKey32).replace(u'+', u'-').replace(u'/', u'_') + QStringLiteral("-_")},
        {"padding missing", kKey32.chopped(1)},
    };
    for (const auto& [name, key] : rejected)
        EXPECT_FALSE(decodeUpdatePublicKey(key).has_value()) << name;
}

TEST(UpdateConfiguration, TheIssueNamesTheFeedFirstThenTheKey)
{
    const QString feed = QStringLiteral("https://updates.vesperan.app/feed.json");
    EXPECT_EQ(updateConfigurationIssue(std::nullopt, std::nullopt), kUpdateFeedNotConfigured);
    EXPECT_EQ(updateConfigurationIssue(QStringLiteral("ftp://x/feed"), kKey32), kUpdateFeedNotConfigured);
    EXPECT_EQ(updateConfigurationIssue(feed, kKey31), kUpdateSigningKeyNotConfigured);
    EXPECT_EQ(updateConfigurationIssue(feed, std::nullopt), kUpdateSigningKeyNotConfigured);
    EXPECT_EQ(updateConfigurationIssue(feed, kKey32), std::nullopt);
    EXPECT_EQ(kUpdateFeedNotConfigured, QStringLiteral("The update feed has not been configured yet."));

    // The info's values are trimmed before they are judged, so a key with white space around it is accepted.
    const ApplicationInfoLookup info = [&](const QString& key) -> std::optional<QString> {
        if (key == kUpdateFeedURLKey)
            return QStringLiteral("\t") + feed + QStringLiteral("  ");
        if (key == kUpdatePublicKeyKey)
            return QStringLiteral("\n ") + kKey32 + QStringLiteral(" \n");
        return std::nullopt;
    };
    EXPECT_EQ(updateConfigurationIssue(trimmedInfoValue(info, kUpdateFeedURLKey),
                                       trimmedInfoValue(info, kUpdatePublicKeyKey)),
              std::nullopt);
}
