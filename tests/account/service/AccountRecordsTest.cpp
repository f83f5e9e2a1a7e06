/*
 * Checks the account service's stored records without a server or a file: conversion to and from
 * JSON, token digests, and the pruning of tokens and sessions. Most tests start from one small
 * sample, which they compare, break in a chosen place or age by passing a later time. No test
 * reads the clock, because the pruning functions take the current time as an argument, so the
 * limits can be checked to the second or the day.
 */
#include "account/service/AccountRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace vesper::accountservice;

namespace {

// Holds one user with every field filled and one with no email, providers or metadata, so a round
// trip covers present and absent values. The two tokens belong to different users and sessions.
AccountRecords sampleRecords()
{
    AccountRecords records;
    records.anonKey = QStringLiteral("0123456789abcdef");
    records.users.insert(QStringLiteral("user-google"), {QStringLiteral("user-google"),
                                                         QStringLiteral("google@example.com"),
                                                         {QStringLiteral("google"), QStringLiteral("email")},
                                                         {{QStringLiteral("full_name"), QStringLiteral("Ann Lee")}}});
    records.users.insert(QStringLiteral("user-2"), {QStringLiteral("user-2"), std::nullopt, {}, {}});
    // Tokens are keyed by digest, and each names a user in the records; reading rejects an access
    // token whose user is unknown.
    records.accessTokens.insert(tokenDigest(QStringLiteral("access")),
                                {QStringLiteral("user-google"), QStringLiteral("s1"),
                                 QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc())});
    records.refreshTokens.insert(tokenDigest(QStringLiteral("refresh")),
                                 {QStringLiteral("user-2"), QStringLiteral("s2"),
                                  QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc())});
    return records;
}

} // namespace

TEST(AccountRecords, RoundTripThroughJsonUnchanged)
{
    const AccountRecords records = sampleRecords();
    EXPECT_EQ(recordsFromJson(recordsToJson(records)), records);
}

TEST(AccountRecords, TokensAreKeptOnlyByTheirDigest)
{
    EXPECT_EQ(tokenDigest(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The quotes are part of the search, so a key such as "access_tokens" does not match; only a
    // bare token written as a whole JSON string would.
    const QByteArray written = QJsonDocument(recordsToJson(sampleRecords())).toJson();
    EXPECT_FALSE(written.contains("\"access\""));
    EXPECT_FALSE(written.contains("\"refresh\""));
}

TEST(AccountRecords, RecordsThatBreakTheirRulesAreNotRead)
{
    const QJsonObject good = recordsToJson(sampleRecords());
    // Copies the valid object and replaces one top-level entry, leaving the valid one unchanged
    // for the next case.
    const auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject object = good;
        object.insert(key, value);
        return object;
    };
    const QString digest = tokenDigest(QStringLiteral("access"));
    const struct
    {
        const char* name;
        QJsonObject object;
    } cases[] = {
        {"another version", with(QStringLiteral("version"), 2)},
        {"no key", with(QStringLiteral("anon_key"), QString())},
        {"a key with a space", with(QStringLiteral("anon_key"), QStringLiteral("abc def"))},
        {"a key with an escape", with(QStringLiteral("anon_key"), QStringLiteral("abc\x1b[2J"))},
        {"a user without an id", with(QStringLiteral("users"), QJsonArray{QJsonObject{{"providers", QJsonArray{}}}})},
        {"a provider that is a number",
         with(QStringLiteral("users"), QJsonArray{QJsonObject{{"id", "u"}, {"providers", QJsonArray{1}}}})},
        {"an access token of an unknown user",
         with(QStringLiteral("access_tokens"),
              QJsonObject{{digest, QJsonObject{{"user", "nobody"}, {"session", "s"}, {"expires_at", 1}}}})},
        {"an access token without an expiry",
         with(QStringLiteral("access_tokens"),
              QJsonObject{{digest, QJsonObject{{"user", "user-2"}, {"session", "s"}}}})},
        {"a refresh token without a session",
         with(QStringLiteral("refresh_tokens"), QJsonObject{{digest, QJsonObject{{"user", "user-2"}}}})},
    };
    for (const auto& testCase : cases)
        EXPECT_FALSE(recordsFromJson(testCase.object)) << testCase.name;
}

TEST(AccountRecords, ExpiredAccessTokensAreDropped)
{
    AccountRecords records = sampleRecords();
    const QDateTime expiry = records.accessTokens.begin()->expiresAt;
    // The expiry second itself still counts as valid: the token goes one second later. The refresh
    // token carries the same time but stays, since its time starts an allowed period of disuse
    // instead of ending it.
    dropExpiredTokens(records, expiry);
    EXPECT_EQ(records.accessTokens.size(), 1);
    dropExpiredTokens(records, expiry.addSecs(1));
    EXPECT_TRUE(records.accessTokens.isEmpty());
    EXPECT_EQ(records.refreshTokens.size(), 1);
}

TEST(AccountRecords, RefreshTokensUnusedForSixtyDaysEndTheirSessionsAndAUserHoldsAFewSessionsAtMost)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    AccountRecords records;
    records.users.insert(QStringLiteral("ann"), {QStringLiteral("ann"), std::nullopt, {}, {}});
    records.users.insert(QStringLiteral("bob"), {QStringLiteral("bob"), std::nullopt, {}, {}});
    // Ann signs in once a day; Bob once, on the first day.
    for (int day = 0; day <= kMostSessionsPerUser + 2; ++day) {
        const QString session = QStringLiteral("ann-%1").arg(day);
        // The time here is the day of the sign-in, while the access token's is an expiry far
        // ahead, so a later loss of access tokens cannot come from their own expiry.
        records.refreshTokens.insert(session, {QStringLiteral("ann"), session, start.addDays(day)});
        records.accessTokens.insert(QStringLiteral("access-") + session,
                                    {QStringLiteral("ann"), session, start.addDays(400)});
    }
    records.refreshTokens.insert(QStringLiteral("bob-0"), {QStringLiteral("bob"), QStringLiteral("bob-0"), start});
    records.accessTokens.insert(QStringLiteral("access-bob-0"),
                                {QStringLiteral("bob"), QStringLiteral("bob-0"), start.addDays(400)});

    // Drops Ann's oldest sessions, days 0, 1 and 2, along with their access tokens; Bob's equally
    // old session is not counted against her.
    capSessionsOfUser(records, QStringLiteral("ann"));
    QStringList kept = records.refreshTokens.keys();
    // Both lists are sorted as text, where "ann-10" comes before "ann-3", so the comparison does
    // not depend on key order.
    kept.sort();
    QStringList expected{QStringLiteral("bob-0")};
    for (int day = 3; day <= kMostSessionsPerUser + 2; ++day)
        expected.append(QStringLiteral("ann-%1").arg(day));
    expected.sort();
    EXPECT_EQ(kept, expected);
    EXPECT_FALSE(records.accessTokens.contains(QStringLiteral("access-ann-2")));
    EXPECT_TRUE(records.accessTokens.contains(QStringLiteral("access-ann-3")));

    const struct
    {
        qint64 days;
        bool accepted;
    } ages[] = {{0, true}, {kRefreshTokenUnusedDays, true}, {kRefreshTokenUnusedDays + 1, false}};
    // A grant is still accepted at exactly the limit and turns stale one day past it.
    for (const auto& age : ages) {
        EXPECT_EQ(!isStaleRefreshGrant(records.refreshTokens.value(QStringLiteral("bob-0")), start.addDays(age.days)),
                  age.accepted)
            << age.days;
    }
    // Bob's access token has not expired, but goes with his stale session. Ann's oldest remaining
    // grant, from day 3, is then kRefreshTokenUnusedDays - 2 days old, so all of hers stay.
    dropExpiredTokens(records, start.addDays(kRefreshTokenUnusedDays + 1));
    EXPECT_FALSE(records.refreshTokens.contains(QStringLiteral("bob-0")));
    EXPECT_FALSE(records.accessTokens.contains(QStringLiteral("access-bob-0")));
    EXPECT_EQ(records.refreshTokens.size(), kMostSessionsPerUser);
}
