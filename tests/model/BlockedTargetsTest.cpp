/*
 * Pins down the JSON form of blocked app and website rows: what decoding accepts, what encoding
 * writes, and which field gives a row its identity. Decoding cases feed JSON text through the
 * shared parse helper into the typed reader, along with a path that error reports build on.
 * Encoding cases compare the whole object, then send the row through stored text and back to show
 * that nothing is lost. The tests share only a constant path, so they can run in any order.
 */
#include "model/BlockedTargets.h"

#include "ModelTestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;
using Kind = json::DecodingError::Kind;

namespace {

// Position handed to the decoder as the row's own place. Expected failure paths are this prefix
// plus the key, so a bad strength is reported at "records.0.strength".
const QString kPath = QStringLiteral("records.0");

} // namespace

TEST(BlockedTargets, MissingStrengthAndLockReadAsSoftAndUnlocked)
{
    const BlockedApp minimal = fromJson<BlockedApp>(
        parseJson(R"({"appName": "Slack", "bundleIdentifier": "com.slack.Slack", "blockedUntil": 10})"), kPath);
    EXPECT_EQ(minimal, (BlockedApp{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack"), referenceDate(10),
                                   BlockStrength::soft, false}));
    const BlockedApp hard = fromJson<BlockedApp>(parseJson(R"({"appName": "Slack", "bundleIdentifier": "s",
        "blockedUntil": 10, "strength": "hard", "isLocked": true})"),
                                                 kPath);
    EXPECT_EQ(hard.strength, BlockStrength::hard);
    EXPECT_TRUE(hard.isLocked);
    // An explicit null must give the same defaults as an absent key. The end time 4.5 also shows
    // that fractions are kept.
    const BlockedWebsite nulls = fromJson<BlockedWebsite>(
        parseJson(R"({"host": "x.com", "blockedUntil": 4.5, "strength": null, "isLocked": null})"), kPath);
    EXPECT_EQ(nulls, (BlockedWebsite{QStringLiteral("x.com"), referenceDate(4.5), BlockStrength::soft, false}));

    // Defaults cover only absent or null optional keys. A value that is present but wrong still
    // fails: "Hard" is rejected because matching is case-sensitive, and "yes" is not taken as a
    // boolean. For a required key, absence and null are reported as different kinds.
    const FailureRow rows[] = {
        {"strength of another text",
         R"({"appName": "A", "bundleIdentifier": "a", "blockedUntil": 1, "strength": "Hard"})", Kind::DataCorrupted,
         "records.0.strength"},
        {"missing bundle identifier", R"({"appName": "A", "blockedUntil": 1})", Kind::KeyNotFound,
         "records.0.bundleIdentifier"},
        {"null end", R"({"appName": "A", "bundleIdentifier": "a", "blockedUntil": null})", Kind::ValueNotFound,
         "records.0.blockedUntil"},
        {"lock flag as text", R"({"appName": "A", "bundleIdentifier": "a", "blockedUntil": 1, "isLocked": "yes"})",
         Kind::TypeMismatch, "records.0.isLocked"},
    };
    expectFailures(std::begin(rows), std::end(rows), kPath, fromJson<BlockedApp>);
    const FailureRow websiteRows[] = {
        {"missing host", R"({"blockedUntil": 1})", Kind::KeyNotFound, "records.0.host"},
        {"end as text", R"({"host": "x.com", "blockedUntil": "later"})", Kind::TypeMismatch, "records.0.blockedUntil"},
    };
    expectFailures(std::begin(websiteRows), std::end(websiteRows), kPath, fromJson<BlockedWebsite>);
}

TEST(BlockedTargets, RowsAreWrittenWithEveryKeyAndReadBackEqual)
{
    // Both optional fields hold non-default values here, so losing either one would break the
    // round trip instead of being hidden by a default. The fraction .75 is exact in binary, which
    // makes strict equality fair.
    const BlockedApp app{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack"), referenceDate(700000000.75),
                         BlockStrength::hard, true};
    EXPECT_EQ(toJson<BlockedApp>(app),
              QJsonObject({{QStringLiteral("appName"), QStringLiteral("Slack")},
                           {QStringLiteral("bundleIdentifier"), QStringLiteral("com.slack.Slack")},
                           {QStringLiteral("blockedUntil"), 700000000.75},
                           {QStringLiteral("strength"), QStringLiteral("hard")},
                           {QStringLiteral("isLocked"), true}}));
    EXPECT_EQ(throughStoredText(app, toJson<BlockedApp>, fromJson<BlockedApp>), app);
    // Default values are still written out: five keys, not the three required ones. The negative
    // time checks dates before the reference point.
    const BlockedApp soft{QStringLiteral("A"), QStringLiteral("a"), referenceDate(-5), BlockStrength::soft, false};
    EXPECT_EQ(toJson<BlockedApp>(soft).size(), 5);
    EXPECT_EQ(throughStoredText(soft, toJson<BlockedApp>, fromJson<BlockedApp>), soft);

    const BlockedWebsite site{QStringLiteral("vesper-keyword--cats.vesper"), referenceDate(3), BlockStrength::soft,
                              false};
    EXPECT_EQ(toJson<BlockedWebsite>(site),
              QJsonObject({{QStringLiteral("host"), QStringLiteral("vesper-keyword--cats.vesper")},
                           {QStringLiteral("blockedUntil"), 3.0},
                           {QStringLiteral("strength"), QStringLiteral("soft")},
                           {QStringLiteral("isLocked"), false}}));
    EXPECT_EQ(throughStoredText(site, toJson<BlockedWebsite>, fromJson<BlockedWebsite>), site);
}

TEST(BlockedTargets, IdentityIsTheNameKeyAndEqualityEveryField)
{
    const BlockedApp row{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack"), referenceDate(1),
                         BlockStrength::hard, true};
    // Changing the lock alone must break equality yet leave the id the same, so a row can be
    // matched to its updated self.
    BlockedApp unlocked = row;
    unlocked.isLocked = false;
    EXPECT_NE(row, unlocked);
    EXPECT_EQ(row.id(), unlocked.id());
    // The id follows the bundle identifier, so a new display name does not alter it.
    BlockedApp renamed = row;
    renamed.appName = QStringLiteral("Slack 2");
    EXPECT_EQ(renamed.id(), QStringLiteral("com.slack.Slack"));
    // Equal values must hash alike, or lookups in Qt hash containers would miss them.
    EXPECT_EQ(qHash(row), qHash(BlockedApp(row)));

    const BlockedWebsite site{QStringLiteral("x.com"), referenceDate(1), BlockStrength::soft, false};
    EXPECT_EQ(site.id(), QStringLiteral("x.com"));
}
