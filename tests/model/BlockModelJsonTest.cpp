/*
 * Pins the stored JSON form of the block model: what is written, what reads back, which values are
 * repaired and which make reading fail. Values go out through toJson and come back through
 * fromJson, which is told the path of the value it reads so that an error can name the exact key.
 * Out-of-range break numbers and rule conditions are repaired on reading and by the make
 * functions, whereas plain aggregate initialisation and writing keep them as given. Many tests
 * rest on that difference: they build an odd value directly, or feed it in as text, and compare
 * the outcome. The sample builders at the top supply complete values that several tests share.
 */
#include "model/BlockModel.h"

#include "ModelTestSupport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace vesper;
using namespace vesper::test;
using Kind = json::DecodingError::Kind;
using Condition = RecurringBlock::Condition;

namespace {

// The root of the expected error paths: a bad startHour below it is reported as "state.startHour".
const QString kPath = QStringLiteral("state");

// Fills every field, optionals included, so one that is lost in storage shows up as an inequality.
// The break numbers must stay in range, with used (1) not above the limit (3), or reading would
// change them and the round trip would fail.
SessionBlock sampleSessionBlock()
{
    return SessionBlock{
        .id = uuidNumber(1),
        .groupID = uuidNumber(2),
        .startedAt = referenceDate(700000000.25),
        .blockedUntil = referenceDate(700003600.5),
        .strictMode = true,
        .strictUnlockRequestedAt = referenceDate(700000100),
        .breakDurationMinutes = 10,
        .breakLimitCount = 3,
        .breaksUsedCount = 1,
        .activeBreakUntil = referenceDate(700000700),
    };
}

// The break numbers sit on their upper limits of 720 and 10, which shows that the limits
// themselves are allowed. For a round trip the condition passed in must already be normalised: a
// usage limit of 3 would read back as 5.
RecurringBlock sampleRecurringBlock(Condition condition)
{
    return RecurringBlock{
        .id = uuidNumber(3),
        .groupID = uuidNumber(2),
        .strictMode = false,
        .strictUnlockRequestedAt = referenceDate(700000200),
        .condition = condition,
        .isEnabled = true,
        .createdAt = referenceDate(690000000),
        .breakDurationMinutes = 720,
        .breakLimitCount = 10,
        .breaksUsedCount = 10,
        .activeBreakUntil = referenceDate(700000300),
        .breakUsageDayStart = referenceDate(699990000),
        .temporaryDisableUntil = referenceDate(700000400),
    };
}

// The inner braces fill the base part of the group; the identifier and the two times follow. The
// times differ, so mixing them up would be noticed, and .125 is exact in binary, so comparing for
// equality is sound.
AppGroup sampleGroup()
{
    return AppGroup{
        {
            .name = QStringLiteral("Social"),
            .appTargets = {{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")},
                           {QStringLiteral("Discord"), QStringLiteral("com.discordapp.Discord")}},
            .websiteHosts = {QStringLiteral("reddit.com"), QStringLiteral("x.com")},
            .websiteKeywords = {QStringLiteral("shorts")},
            .blocksAdultSites = true,
        },
        uuidNumber(2),
        referenceDate(600000000.125),
        referenceDate(650000000),
    };
}

} // namespace

TEST(BlockModelJson, EveryStoredTypeReadsBackEqual)
{
    // Writer and reader are passed in, so one lambda serves types whose readers differ. The
    // comparison is reduced to a bool, which leaves the name as the clue to which value failed.
    const auto expectRoundTrip = [](const auto& value, auto write, auto read, const char* name) {
        EXPECT_TRUE(throughStoredText(value, write, read) == value) << name;
    };
    expectRoundTrip(BlockStrength::hard, toJson<BlockStrength>, fromJson<BlockStrength>, "hard strength");
    expectRoundTrip(BlockStrength::soft, toJson<BlockStrength>, fromJson<BlockStrength>, "soft strength");
    expectRoundTrip(HardBlockSettings{false, false, true, true, 60}, toJson<HardBlockSettings>,
                    fromJson<HardBlockSettings>, "protection settings");
    expectRoundTrip(HardBlockTarget{QStringLiteral("Steam"), QStringLiteral("steam"), QStringLiteral("/usr/bin/steam")},
                    toJson<HardBlockTarget>, fromJson<HardBlockTarget>, "hard target with path");
    // A missing path has to come back as missing and not as an empty string, since the two compare
    // unequal.
    expectRoundTrip(HardBlockTarget{QStringLiteral("Steam"), QStringLiteral("steam"), std::nullopt},
                    toJson<HardBlockTarget>, fromJson<HardBlockTarget>, "hard target without path");
    expectRoundTrip(GroupAppTarget{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")}, toJson<GroupAppTarget>,
                    fromJson<GroupAppTarget>, "group app target");
    // Reading a group takes a third argument, the time to use when none is stored. The value 1
    // matches neither time of the sample, so a lost createdAt could not pass unnoticed.
    const auto readGroup = [](const QJsonValue& value, const QString& path) {
        return fromJson<AppGroup>(value, path, referenceDate(1));
    };
    expectRoundTrip(sampleGroup(), toJson<AppGroup>, readGroup, "group");
    expectRoundTrip(AppGroup{{.name = QString()}, uuidNumber(9)}, toJson<AppGroup>, readGroup, "empty group");
    expectRoundTrip(sampleSessionBlock(), toJson<SessionBlock>, fromJson<SessionBlock>,
                    "session block with everything");
    expectRoundTrip(SessionBlock{.id = uuidNumber(4), .groupID = uuidNumber(5)}, toJson<SessionBlock>,
                    fromJson<SessionBlock>, "session block without optionals");
    // 23:00 to 07:00. A start later than the end means the window passes midnight, so the two must
    // not be swapped or rejected.
    expectRoundTrip(ScheduledWindow{1380, 420}, toJson<ScheduledWindow>, fromJson<ScheduledWindow>, "window");
    expectRoundTrip(Condition::always(), toJson<Condition>, fromJson<Condition>, "always");
    expectRoundTrip(Condition::scheduled({540, 1020}), toJson<Condition>, fromJson<Condition>, "scheduled");
    expectRoundTrip(Condition::usageLimit(90), toJson<Condition>, fromJson<Condition>, "usage limit");
    // All three are already in normal form, 1440 being the largest limit allowed, so reading
    // leaves them as they are.
    for (const Condition& condition :
         {Condition::always(), Condition::scheduled({1380, 420}), Condition::usageLimit(1440)}) {
        expectRoundTrip(sampleRecurringBlock(condition), toJson<RecurringBlock>, fromJson<RecurringBlock>,
                        "recurring block");
    }
    expectRoundTrip(RecurringBlock{.id = uuidNumber(6), .groupID = uuidNumber(7)}, toJson<RecurringBlock>,
                    fromJson<RecurringBlock>, "recurring block without optionals");
    expectRoundTrip(BedtimeSettings{true, 1320, 360}, toJson<BedtimeSettings>, fromJson<BedtimeSettings>, "bedtime");
    expectRoundTrip(DayBoundarySettings{}, toJson<DayBoundarySettings>, fromJson<DayBoundarySettings>, "day boundary");
    // Hour 0 and hour 8 are the ends of the allowed range. A pending hour is kept just when its
    // instant is stored with it, so both are set.
    expectRoundTrip(DayBoundarySettings{0, 8, referenceDate(700086400)}, toJson<DayBoundarySettings>,
                    fromJson<DayBoundarySettings>, "pending day boundary");
}

TEST(BlockModelJson, GroupIsStoredWithAllEightKeysInTheStoredForms)
{
    // QJsonObject keeps its keys sorted, so the order in which they are listed here does not
    // matter. The order inside the arrays does: Slack must stay ahead of Discord.
    const QJsonObject expected{
        {QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-000000000002")},
        {QStringLiteral("name"), QStringLiteral("Social")},
        {QStringLiteral("appTargets"),
         QJsonArray{
             QJsonObject{{QStringLiteral("appName"), QStringLiteral("Slack")},
                         {QStringLiteral("bundleIdentifier"), QStringLiteral("com.slack.Slack")}},
             QJsonObject{{QStringLiteral("appName"), QStringLiteral("Discord")},
                         {QStringLiteral("bundleIdentifier"), QStringLiteral("com.discordapp.Discord")}},
         }},
        {QStringLiteral("websiteHosts"), QJsonArray{QStringLiteral("reddit.com"), QStringLiteral("x.com")}},
        {QStringLiteral("websiteKeywords"), QJsonArray{QStringLiteral("shorts")}},
        {QStringLiteral("blocksAdultSites"), true},
        {QStringLiteral("createdAt"), 600000000.125},
        {QStringLiteral("updatedAt"), 650000000.0},
    };
    EXPECT_EQ(toJson<AppGroup>(sampleGroup()), expected);

    // The sample's identifier consists of digits, so it cannot show letter case. This one can:
    // QUuid prints lower case itself, and the stored form must be upper case.
    AppGroup lowerCaseId = sampleGroup();
    lowerCaseId.id = QUuid(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd"));
    EXPECT_EQ(toJson<AppGroup>(lowerCaseId).value(QStringLiteral("id")).toString(),
              QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD"));

    const QJsonObject empty = toJson<AppGroup>(AppGroup{{.name = QStringLiteral("x")}, uuidNumber(1)});
    // Empty lists are written as empty arrays and not left out, unlike unset optionals, so the
    // count stays at eight.
    EXPECT_EQ(empty.size(), 8);
    EXPECT_EQ(empty.value(QStringLiteral("appTargets")), QJsonArray());
}

TEST(BlockModelJson, ConditionsAreStoredAsOneKeyObjects)
{
    // The keys inside come out alphabetically, which puts the end before the start. The window
    // sits one level deeper, under "_0", while a usage limit names its number directly and
    // "always" holds an empty object.
    EXPECT_EQ(QJsonDocument(toJson<Condition>(Condition::scheduled({1380, 420}))).toJson(QJsonDocument::Compact),
              QByteArray(R"({"scheduled":{"_0":{"endMinuteOfDay":420,"startMinuteOfDay":1380}}})"));
    EXPECT_EQ(QJsonDocument(toJson<Condition>(Condition::usageLimit(60))).toJson(QJsonDocument::Compact),
              QByteArray(R"({"usageLimit":{"minutesPerDay":60}})"));
    EXPECT_EQ(QJsonDocument(toJson<Condition>(Condition::always())).toJson(QJsonDocument::Compact),
              QByteArray(R"({"always":{}})"));
}

TEST(BlockModelJson, AbsentOptionalsAreLeftOutAndValuesAreWrittenUnchanged)
{
    // Built by aggregate initialisation and not through make, which is how numbers such as 5000
    // and -2 can get into the block at all.
    const QJsonObject session = toJson<SessionBlock>(SessionBlock{.id = uuidNumber(4),
                                                                  .groupID = uuidNumber(5),
                                                                  .breakDurationMinutes = 5000,
                                                                  .breakLimitCount = -2,
                                                                  .breaksUsedCount = 40});
    EXPECT_FALSE(session.contains(QStringLiteral("strictUnlockRequestedAt")));
    EXPECT_FALSE(session.contains(QStringLiteral("activeBreakUntil")));
    // Ten fields less the two unset optionals. The unset start and end times are still written, as
    // they are not optional.
    EXPECT_EQ(session.size(), 8);
    // Clamping happens on reading and in construction, never on writing.
    EXPECT_EQ(session.value(QStringLiteral("breakDurationMinutes")).toInteger(), 5000);
    EXPECT_EQ(session.value(QStringLiteral("breakLimitCount")).toInteger(), -2);

    const QJsonObject recurring = toJson<RecurringBlock>(RecurringBlock{.id = uuidNumber(6), .groupID = uuidNumber(7)});
    for (const char* key :
         {"strictUnlockRequestedAt", "activeBreakUntil", "breakUsageDayStart", "temporaryDisableUntil"})
        EXPECT_FALSE(recurring.contains(QLatin1String(key))) << key;
    // Thirteen fields less the four optionals checked above.
    EXPECT_EQ(recurring.size(), 9);

    EXPECT_EQ(toJson<HardBlockTarget>({QStringLiteral("a"), QStringLiteral("b"), std::nullopt}).size(), 2);
    // The default start hour is written out even though reading would supply the same 4; the two
    // pending keys are left out.
    EXPECT_EQ(toJson<DayBoundarySettings>(DayBoundarySettings{}), QJsonObject({{QStringLiteral("startHour"), 4}}));
    // 3 is below the smallest limit a rule accepts, yet it is written as it stands, because
    // raising it to 5 is left to the rule.
    EXPECT_EQ(toJson<Condition>(Condition::usageLimit(3))
                  .value(QStringLiteral("usageLimit"))
                  .toObject()
                  .value(QStringLiteral("minutesPerDay"))
                  .toInteger(),
              3);
}

TEST(BlockModelJson, ProtectionSettingsTakeDefaultsAndAllowedValues)
{
    struct Row
    {
        const char* name;
        const char* json;
        // The values are, in order: lock mode, quit prevention, start at login, always on, and the
        // minutes of a temporary disable.
        HardBlockSettings expected;
    };
    // Minutes outside the offered 5, 15, 30 and 60 are replaced by 15, not moved to the nearest
    // choice: 0 becomes 15 and not 5. A stored false for start at login reads as true, whereas the
    // other flags are taken as stored.
    const Row rows[] = {
        {"empty object is the default", "{}", {true, true, true, false, 15}},
        {"start at login false is not honoured", R"({"startAtLoginEnabled": false})", {true, true, true, false, 15}},
        {"stored flags are taken",
         R"({"lockModeEnabled": false, "preventQuitDuringBlock": false, "alwaysOnEnabled": true})",
         {false, false, true, true, 15}},
        {"10 minutes is not offered", R"({"recurringRuleTemporaryDisableMinutes": 10})", {true, true, true, false, 15}},
        {"60 minutes stays", R"({"recurringRuleTemporaryDisableMinutes": 60})", {true, true, true, false, 60}},
        {"5 minutes stays", R"({"recurringRuleTemporaryDisableMinutes": 5})", {true, true, true, false, 5}},
        {"0 minutes is replaced", R"({"recurringRuleTemporaryDisableMinutes": 0})", {true, true, true, false, 15}},
        {"null counts as missing",
         R"({"lockModeEnabled": null, "alwaysOnEnabled": null})",
         {true, true, true, false, 15}},
        {"unknown keys are ignored", R"({"somethingElse": [1, 2]})", {true, true, true, false, 15}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fromJson<HardBlockSettings>(parseJson(row.json), kPath), row.expected) << row.name;
    // The default in code and the one obtained from an empty object must agree, or a fresh
    // installation and an empty stored object would behave differently.
    EXPECT_EQ(HardBlockSettings{}, (HardBlockSettings{true, true, true, false, 15}));
}

TEST(BlockModelJson, WrongJsonTypesFailInsteadOfReadingAsZeroOrFalse)
{
    struct Row
    {
        const char* name;
        // Holds the read without running it. The error must be thrown inside decodingFailure and
        // not while the table is being built.
        std::function<void()> read;
        Kind kind;
        const char* path;
    };
    // Returns a closure that keeps the pointer by value. That is sound here because the callers
    // pass string literals, which live as long as the program.
    const auto settings = [](const char* json) {
        return [json] { fromJson<HardBlockSettings>(parseJson(json), kPath); };
    };
    const auto dayBoundary = [](const char* json) {
        return [json] { fromJson<DayBoundarySettings>(parseJson(json), kPath); };
    };
    const auto window = [](const char* json) { return [json] { fromJson<ScheduledWindow>(parseJson(json), kPath); }; };
    // Four kinds are told apart: a wrong type is a mismatch, a number that is not whole is
    // corrupted data, an absent required key is not found, and a null in its place is a missing
    // value. Start at login given as text still fails, although its value would be ignored.
    const Row rows[] = {
        {"start at login as text", settings(R"({"startAtLoginEnabled": "no"})"), Kind::TypeMismatch,
         "state.startAtLoginEnabled"},
        {"lock mode as number", settings(R"({"lockModeEnabled": 1})"), Kind::TypeMismatch, "state.lockModeEnabled"},
        {"minutes as text", settings(R"({"recurringRuleTemporaryDisableMinutes": "15"})"), Kind::TypeMismatch,
         "state.recurringRuleTemporaryDisableMinutes"},
        {"minutes with a fraction", settings(R"({"recurringRuleTemporaryDisableMinutes": 2.5})"), Kind::DataCorrupted,
         "state.recurringRuleTemporaryDisableMinutes"},
        {"settings not an object", settings("[]"), Kind::TypeMismatch, "state"},
        {"start hour as text", dayBoundary(R"({"startHour": "4"})"), Kind::TypeMismatch, "state.startHour"},
        {"pending hour with a fraction", dayBoundary(R"({"pendingStartHour": 2.5, "pendingEffectiveAt": 1})"),
         Kind::DataCorrupted, "state.pendingStartHour"},
        {"pending instant as text", dayBoundary(R"({"pendingStartHour": 2, "pendingEffectiveAt": "soon"})"),
         Kind::TypeMismatch, "state.pendingEffectiveAt"},
        {"window minute as text", window(R"({"startMinuteOfDay": "600", "endMinuteOfDay": 700})"), Kind::TypeMismatch,
         "state.startMinuteOfDay"},
        {"window minute with a fraction", window(R"({"startMinuteOfDay": 600, "endMinuteOfDay": 700.5})"),
         Kind::DataCorrupted, "state.endMinuteOfDay"},
        {"window without its end", window(R"({"startMinuteOfDay": 600})"), Kind::KeyNotFound, "state.endMinuteOfDay"},
        {"window with a null end", window(R"({"startMinuteOfDay": 600, "endMinuteOfDay": null})"), Kind::ValueNotFound,
         "state.endMinuteOfDay"},
    };
    for (const Row& row : rows) {
        const auto failure = decodingFailure(row.read);
        // Ends the test if nothing was thrown, since the lines below dereference the result.
        ASSERT_TRUE(failure.has_value()) << row.name;
        // Comparing the names instead of the enum values gives a readable message on failure.
        EXPECT_EQ(kindName(failure->kind()), kindName(row.kind)) << row.name;
        EXPECT_EQ(failure->codingPath(), QLatin1String(row.path)) << row.name;
    }
}

TEST(BlockModelJson, DayBoundaryKeepsAllowedHoursAndWholePendingChangesOnly)
{
    const Date pendingAt = referenceDate(700000000);
    struct Row
    {
        const char* name;
        const char* json;
        // The values are, in order: the start hour, the pending hour and the instant at which it
        // takes effect.
        DayBoundarySettings expected;
    };
    // A start hour that is not allowed falls back to 4. A pending change is kept whole or dropped
    // whole: with pending hour 5 the instant goes as well, even though it is well formed, while
    // hour 6 with an instant keeps both.
    const Row rows[] = {
        {"empty object is the default", "{}", {4, std::nullopt, std::nullopt}},
        {"hour 3 is not allowed", R"({"startHour": 3})", {4, std::nullopt, std::nullopt}},
        {"hour 8 stays", R"({"startHour": 8})", {8, std::nullopt, std::nullopt}},
        {"hour 0 stays", R"({"startHour": 0})", {0, std::nullopt, std::nullopt}},
        {"pending hour without instant", R"({"pendingStartHour": 2})", {4, std::nullopt, std::nullopt}},
        {"pending instant alone", R"({"pendingEffectiveAt": 700000000})", {4, std::nullopt, std::nullopt}},
        {"pending hour 5 is not allowed",
         R"({"pendingStartHour": 5, "pendingEffectiveAt": 700000000})",
         {4, std::nullopt, std::nullopt}},
        {"pending hour 6 with instant",
         R"({"startHour": 2, "pendingStartHour": 6, "pendingEffectiveAt": 700000000})",
         {2, 6, pendingAt}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(fromJson<DayBoundarySettings>(parseJson(row.json), kPath), row.expected) << row.name;
}

TEST(BlockModelJson, BedtimeNeedsAllThreeKeysAndIsNotClamped)
{
    // None of these keys is filled in from the defaults, although a default-constructed value does
    // have some.
    for (const char* json : {"{}", R"({"isEnabled": true, "startMinuteOfDay": 1380})",
                             R"({"startMinuteOfDay": 1380, "endMinuteOfDay": 420})"}) {
        const auto failure = decodingFailure([json] { fromJson<BedtimeSettings>(parseJson(json), kPath); });
        ASSERT_TRUE(failure.has_value()) << json;
        EXPECT_EQ(failure->kind(), Kind::KeyNotFound) << json;
    }
    // -20 and 5000 come back untouched. A ScheduledWindow given such minutes would read as 0 and
    // 1439, so the two types must not share a reader without care.
    EXPECT_EQ(fromJson<BedtimeSettings>(
                  parseJson(R"({"isEnabled": true, "startMinuteOfDay": -20, "endMinuteOfDay": 5000})"), kPath),
              (BedtimeSettings{true, -20, 5000}));
    // Off, with 23:00 to 07:00 prepared.
    EXPECT_EQ(BedtimeSettings{}, (BedtimeSettings{false, 1380, 420}));
}

TEST(BlockModelJson, GroupFillsMissingListsAndTimes)
{
    // Passed in by the caller, so the reader needs no clock and the result can be predicted.
    const Date readingTime = referenceDate(712345678.5);
    const AppGroup minimal = fromJson<AppGroup>(
        parseJson(R"({"id": "00000000-0000-4000-8000-000000000002", "name": "Work"})"), kPath, readingTime);
    // With neither time stored, both take the reading time, and the missing lists come out empty.
    EXPECT_EQ(minimal, (AppGroup{{.name = QStringLiteral("Work")}, uuidNumber(2), readingTime, readingTime}));

    const AppGroup createdOnly = fromJson<AppGroup>(
        parseJson(R"({"id": "00000000-0000-4000-8000-000000000002", "name": "Work", "createdAt": 5.5})"), kPath,
        readingTime);
    EXPECT_EQ(createdOnly.createdAt, referenceDate(5.5));
    // A missing updatedAt follows the stored createdAt, 5.5, and not the reading time.
    EXPECT_EQ(createdOnly.updatedAt, referenceDate(5.5));

    // Lower-case identifiers are accepted although the writer produces upper case, and a null list
    // reads as an empty one.
    const AppGroup lowerCase = fromJson<AppGroup>(
        parseJson(R"({"id": "a1b2c3d4-0000-4000-8000-00000000abcd", "name": "W", "websiteHosts": null})"), kPath,
        readingTime);
    EXPECT_EQ(lowerCase.id, QUuid(QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD")));
    EXPECT_TRUE(lowerCase.websiteHosts.isEmpty());
}

TEST(BlockModelJson, GroupFailsWholeOnOneBadElementOrIdentifier)
{
    struct Row
    {
        const char* name;
        const char* json;
        Kind kind;
        const char* path;
    };
    // One bad element fails the whole group instead of being skipped, so an entry cannot silently
    // drop out of a block. List positions in the path count from zero: the second target is
    // "appTargets.1". QUuid itself would accept the form in braces, so refusing it takes a
    // stricter check. A null name is an error, unlike a null list.
    const Row rows[] = {
        {"app target without bundle identifier",
         R"({"id": "00000000-0000-4000-8000-000000000002", "name": "W",
             "appTargets": [{"appName": "A", "bundleIdentifier": "a"}, {"appName": "B"}]})",
         Kind::KeyNotFound, "state.appTargets.1.bundleIdentifier"},
        {"host that is not text",
         R"({"id": "00000000-0000-4000-8000-000000000002", "name": "W", "websiteHosts": ["a.com", 7]})",
         Kind::TypeMismatch, "state.websiteHosts.1"},
        {"identifier that is no UUID", R"({"id": "not-a-uuid", "name": "W"})", Kind::DataCorrupted, "state.id"},
        {"identifier in braces", R"({"id": "{00000000-0000-4000-8000-000000000002}", "name": "W"})",
         Kind::DataCorrupted, "state.id"},
        {"missing name", R"({"id": "00000000-0000-4000-8000-000000000002"})", Kind::KeyNotFound, "state.name"},
        {"null name", R"({"id": "00000000-0000-4000-8000-000000000002", "name": null})", Kind::ValueNotFound,
         "state.name"},
        {"adult flag as number",
         R"({"id": "00000000-0000-4000-8000-000000000002", "name": "W", "blocksAdultSites": 0})", Kind::TypeMismatch,
         "state.blocksAdultSites"},
    };
    for (const Row& row : rows) {
        // The reading time is irrelevant here, as each of these reads ends in an error.
        const auto failure = decodingFailure([&] { fromJson<AppGroup>(parseJson(row.json), kPath, Date()); });
        ASSERT_TRUE(failure.has_value()) << row.name;
        EXPECT_EQ(kindName(failure->kind()), kindName(row.kind)) << row.name;
        EXPECT_EQ(failure->codingPath(), QLatin1String(row.path)) << row.name;
    }
}

TEST(BlockModelJson, BreakFieldsAreBroughtIntoRangeByReadingAndByConstruction)
{
    struct Row
    {
        const char* name;
        // A fragment of JSON, keys without braces, that is spliced into both a session block and a
        // recurring block.
        const char* breakKeys;
        qint64 duration, limit, used;
    };
    // The duration is held to 0 to 720 and the limit to 0 to 10, and the used count then to 0 up
    // to the corrected limit. In the first row 12 becomes 10, and so 11 used becomes 10. A missing
    // limit counts as 0, which turns 2 used into 0.
    const Row rows[] = {
        {"all above range", R"("breakDurationMinutes": 1000, "breakLimitCount": 12, "breaksUsedCount": 11)", 720, 10,
         10},
        {"limit missing caps used at 0", R"("breaksUsedCount": 2)", 0, 0, 0},
        {"negative duration", R"("breakDurationMinutes": -30)", 0, 0, 0},
        {"negative used", R"("breakLimitCount": 3, "breaksUsedCount": -1)", 0, 3, 0},
        {"used above limit", R"("breakDurationMinutes": 15, "breakLimitCount": 2, "breaksUsedCount": 5)", 15, 2, 2},
        {"nulls read as missing", R"("breakDurationMinutes": null, "breakLimitCount": null, "breaksUsedCount": null)",
         0, 0, 0},
        {"in range unchanged", R"("breakDurationMinutes": 720, "breakLimitCount": 10, "breaksUsedCount": 4)", 720, 10,
         4},
    };
    for (const Row& row : rows) {
        // The literal leaves its object open. The fragment follows after a comma, and the closing
        // brace comes last; the comma is left out for an empty fragment, which would otherwise
        // make the text invalid.
        const QByteArray session = QByteArray(R"({"id": "00000000-0000-4000-8000-000000000001",
            "groupID": "00000000-0000-4000-8000-000000000002", "startedAt": 1, "blockedUntil": 2, "strictMode": false)") +
                                   (*row.breakKeys ? ", " : "") + row.breakKeys + "}";
        const SessionBlock block = fromJson<SessionBlock>(parseJson(session.constData()), kPath);
        EXPECT_EQ(block.breakDurationMinutes, row.duration) << row.name;
        EXPECT_EQ(block.breakLimitCount, row.limit) << row.name;
        EXPECT_EQ(block.breaksUsedCount, row.used) << row.name;

        // The same fragment inside a rule must give the same three numbers, so both types have to
        // share one set of limits.
        const QByteArray recurring = QByteArray(R"({"id": "00000000-0000-4000-8000-000000000001",
            "groupID": "00000000-0000-4000-8000-000000000002", "strictMode": true, "condition": {"always": {}},
            "isEnabled": true, "createdAt": 3)") +
                                     (*row.breakKeys ? ", " : "") + row.breakKeys + "}";
        const RecurringBlock rule = fromJson<RecurringBlock>(parseJson(recurring.constData()), kPath);
        EXPECT_EQ(rule.breakDurationMinutes, row.duration) << row.name;
        EXPECT_EQ(rule.breakLimitCount, row.limit) << row.name;
        EXPECT_EQ(rule.breaksUsedCount, row.used) << row.name;
    }

    // make applies the same limits as reading: 1000, 12 and 11 become 720, 10 and 10. The end of
    // the running break passes through unchanged.
    const SessionBlock built = SessionBlock::make({.id = uuidNumber(1),
                                                   .breakDurationMinutes = 1000,
                                                   .breakLimitCount = 12,
                                                   .breaksUsedCount = 11,
                                                   .activeBreakUntil = referenceDate(9)});
    EXPECT_EQ(built.breakDurationMinutes, 720);
    EXPECT_EQ(built.breakLimitCount, 10);
    EXPECT_EQ(built.breaksUsedCount, 10);
    EXPECT_EQ(built.activeBreakUntil, referenceDate(9));

    // The limit of -4 rises to 0, which in turn brings the 3 used down to 0. The condition is
    // normalised in the same step, from 2 minutes to 5.
    const RecurringBlock rule = RecurringBlock::make(
        {.id = uuidNumber(1), .condition = Condition::usageLimit(2), .breakLimitCount = -4, .breaksUsedCount = 3});
    EXPECT_EQ(rule.condition, Condition::usageLimit(5));
    EXPECT_EQ(rule.breakLimitCount, 0);
    EXPECT_EQ(rule.breaksUsedCount, 0);
}

TEST(BlockModelJson, SessionBlockRequiresItsCoreKeys)
{
    const char* complete = R"({"id": "00000000-0000-4000-8000-000000000001",
        "groupID": "00000000-0000-4000-8000-000000000002", "startedAt": 1, "blockedUntil": 2, "strictMode": false})";
    for (const char* key : {"id", "groupID", "startedAt", "blockedUntil", "strictMode"}) {
        // Parsed afresh for each key, so exactly one key is missing at a time and the reported
        // path can be that key alone.
        QJsonObject object = parseJson(complete).toObject();
        object.remove(QLatin1String(key));
        const auto failure = decodingFailure([&] { fromJson<SessionBlock>(object, kPath); });
        ASSERT_TRUE(failure.has_value()) << key;
        EXPECT_EQ(failure->kind(), Kind::KeyNotFound) << key;
        EXPECT_EQ(failure->codingPath(), kPath + u'.' + QLatin1String(key));
    }
}

TEST(BlockModelJson, WindowMinutesAreClampedToTheDay)
{
    // The last minute of the day is 1439, so 2000 ends there and not at 1440.
    EXPECT_EQ(fromJson<ScheduledWindow>(parseJson(R"({"startMinuteOfDay": -1, "endMinuteOfDay": 2000})"), kPath),
              (ScheduledWindow{0, 1439}));
}

TEST(BlockModelJson, RecurringBlockNormalisesItsCondition)
{
    struct Row
    {
        const char* name;
        const char* condition;
        Condition expected;
    };
    // Clamping comes before the check for equal minutes. -5 to 0 becomes 0 to 0, and 1500 to 1439
    // becomes 1439 to 1439; both then count as the whole day. 1380 to 420 stays a window, because
    // its minutes differ. What "always" holds is ignored as long as it is an object.
    const Row rows[] = {
        {"limit of 3 rises to 5", R"({"usageLimit": {"minutesPerDay": 3}})", Condition::usageLimit(5)},
        {"limit of 2000 falls to 1440", R"({"usageLimit": {"minutesPerDay": 2000}})", Condition::usageLimit(1440)},
        {"limit of 1440 stays", R"({"usageLimit": {"minutesPerDay": 1440}})", Condition::usageLimit(1440)},
        {"limit of 5 stays", R"({"usageLimit": {"minutesPerDay": 5}})", Condition::usageLimit(5)},
        {"window 600 to 600 is always", R"({"scheduled": {"_0": {"startMinuteOfDay": 600, "endMinuteOfDay": 600}}})",
         Condition::always()},
        {"window past midnight unchanged",
         R"({"scheduled": {"_0": {"startMinuteOfDay": 1380, "endMinuteOfDay": 420}}})",
         Condition::scheduled({1380, 420})},
        {"window -5 to 0 clamps to equal minutes",
         R"({"scheduled": {"_0": {"startMinuteOfDay": -5, "endMinuteOfDay": 0}}})", Condition::always()},
        {"window 1500 to 1439 clamps to equal minutes",
         R"({"scheduled": {"_0": {"startMinuteOfDay": 1500, "endMinuteOfDay": 1439}}})", Condition::always()},
        {"always stays", R"({"always": {"ignored": 1}})", Condition::always()},
    };
    for (const Row& row : rows) {
        // Starts from a complete, valid rule and replaces just the condition, so a failure can
        // come from nowhere else.
        QJsonObject object = toJson<RecurringBlock>(sampleRecurringBlock(Condition::always()));
        object.insert(QStringLiteral("condition"), parseJson(row.condition));
        EXPECT_EQ(fromJson<RecurringBlock>(object, kPath).condition, row.expected) << row.name;
    }
}

TEST(BlockModelJson, ConditionReadOnItsOwnIsClampedButNotNormalised)
{
    // The range of 5 to 1440 and the step from equal minutes to "always" belong to the rule. A
    // condition read alone keeps 3, and keeps 600 to 600 as a window; clamping minutes to the day
    // still applies, as -9 to 9000 shows below.
    EXPECT_EQ(fromJson<Condition>(parseJson(R"({"usageLimit": {"minutesPerDay": 3}})"), kPath),
              Condition::usageLimit(3));
    EXPECT_EQ(fromJson<Condition>(
                  parseJson(R"({"scheduled": {"_0": {"startMinuteOfDay": 600, "endMinuteOfDay": 600}}})"), kPath),
              Condition::scheduled({600, 600}));
    EXPECT_EQ(fromJson<Condition>(
                  parseJson(R"({"scheduled": {"_0": {"startMinuteOfDay": -9, "endMinuteOfDay": 9000}}})"), kPath),
              Condition::scheduled({0, 1439}));
    // Unknown keys are not counted, so one known key beside "other" is still exactly one.
    EXPECT_EQ(fromJson<Condition>(parseJson(R"({"always": {}, "other": 1})"), kPath), Condition::always());
}

TEST(BlockModelJson, ConditionFailures)
{
    struct Row
    {
        const char* name;
        const char* json;
        Kind kind;
        const char* path;
        // Null means that the description is not compared for this row.
        const char* debugDescription;
    };
    const char* keyCount = "Invalid number of keys found, expected one.";
    // The count covers known keys: "never" alone counts as none, and two or three known ones are
    // too many. Each of these fails at the condition itself. Once a single case is chosen, the
    // path goes on into it, down to "usageLimit.minutesPerDay" for a bad limit.
    const Row rows[] = {
        {"two case keys", R"({"always": {}, "usageLimit": {"minutesPerDay": 60}})", Kind::TypeMismatch,
         "state.condition", keyCount},
        {"no key", "{}", Kind::TypeMismatch, "state.condition", keyCount},
        {"only unknown keys", R"({"never": {}})", Kind::TypeMismatch, "state.condition", keyCount},
        {"all three keys",
         R"({"always": {}, "usageLimit": {"minutesPerDay": 60}, "scheduled": {"_0": {"startMinuteOfDay": 1, "endMinuteOfDay": 2}}})",
         Kind::TypeMismatch, "state.condition", keyCount},
        {"scheduled without _0", R"({"scheduled": {}})", Kind::KeyNotFound, "state.condition.scheduled._0", nullptr},
        {"always holding a number", R"({"always": 1})", Kind::TypeMismatch, "state.condition.always", nullptr},
        {"limit as text", R"({"usageLimit": {"minutesPerDay": "60"}})", Kind::TypeMismatch,
         "state.condition.usageLimit.minutesPerDay", nullptr},
        {"limit with a fraction", R"({"usageLimit": {"minutesPerDay": 2.5}})", Kind::DataCorrupted,
         "state.condition.usageLimit.minutesPerDay", nullptr},
        {"condition not an object", "[]", Kind::TypeMismatch, "state.condition", nullptr},
    };
    for (const Row& row : rows) {
        // childPath joins the root and the key into "state.condition", the path a rule's reader
        // would pass on.
        const auto failure = decodingFailure(
            [&] { fromJson<Condition>(parseJson(row.json), json::childPath(kPath, QStringLiteral("condition"))); });
        ASSERT_TRUE(failure.has_value()) << row.name;
        EXPECT_EQ(kindName(failure->kind()), kindName(row.kind)) << row.name;
        EXPECT_EQ(failure->codingPath(), QLatin1String(row.path)) << row.name;
        if (row.debugDescription) {
            EXPECT_EQ(failure->debugDescription(), QLatin1String(row.debugDescription)) << row.name;
        }
    }

    // Inside a rule the failure carries the condition's own path.
    QJsonObject rule = toJson<RecurringBlock>(sampleRecurringBlock(Condition::always()));
    // insert replaces the value already under this key, so the rule now holds a condition without
    // any case.
    rule.insert(QStringLiteral("condition"), QJsonObject());
    const auto failure = decodingFailure([&] { fromJson<RecurringBlock>(rule, QStringLiteral("recurringBlocks.3")); });
    ASSERT_TRUE(failure.has_value());
    // The prefix comes from the caller, so an error in a list of rules tells which rule it was.
    EXPECT_EQ(failure->codingPath(), QStringLiteral("recurringBlocks.3.condition"));
    EXPECT_EQ(failure->debugDescription(), QLatin1String(keyCount));
}

TEST(BlockModelJson, ConstructedRuleStoresTheNormalisedCondition)
{
    struct Row
    {
        const char* name;
        Condition given;
        Condition stored;
    };
    const Row rows[] = {
        {"equal minutes", Condition::scheduled({600, 600}), Condition::always()},
        {"minutes outside the day", Condition::scheduled({-30, 2000}), Condition::scheduled({0, 1439})},
        // Clamping first: a window that only becomes empty once clamped is all day as well, so that the rule
        // reads back exactly as it was built.
        {"minutes equal once clamped", Condition::scheduled({-5, 0}), Condition::always()},
        {"limit too small", Condition::usageLimit(-10), Condition::usageLimit(5)},
        {"limit too large", Condition::usageLimit(100000), Condition::usageLimit(1440)},
        {"limit in range", Condition::usageLimit(45), Condition::usageLimit(45)},
        {"always", Condition::always(), Condition::always()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.given.normalized(), row.stored) << row.name;
        // Normalising must be stable. A built rule is normalised again when it is read back, and a
        // second change would break the round trip checked below.
        EXPECT_EQ(row.stored.normalized(), row.stored) << row.name << " (normalising twice)";
        const RecurringBlock built = RecurringBlock::make({.id = uuidNumber(1), .condition = row.given});
        EXPECT_EQ(built.condition, row.stored) << row.name;
        EXPECT_EQ(throughStoredText(built, toJson<RecurringBlock>, fromJson<RecurringBlock>), built) << row.name;
    }
}

TEST(BlockModelJson, StrengthAcceptsOnlyItsExactRawTexts)
{
    EXPECT_EQ(fromJson<BlockStrength>(parseJson("\"hard\""), kPath), BlockStrength::hard);
    EXPECT_EQ(fromJson<BlockStrength>(parseJson("\"soft\""), kPath), BlockStrength::soft);
    // The match is exact: another letter case, an unknown word and an empty text are refused
    // instead of falling back to a default.
    for (const char* json : {"\"Hard\"", "\"medium\"", "\"\""}) {
        const auto failure = decodingFailure([json] { fromJson<BlockStrength>(parseJson(json), kPath); });
        ASSERT_TRUE(failure.has_value()) << json;
        EXPECT_EQ(failure->kind(), Kind::DataCorrupted) << json;
    }
    // A number is a type mismatch, which is kept apart from text of the right type but with an
    // unknown value.
    const auto failure = decodingFailure([] { fromJson<BlockStrength>(parseJson("1"), kPath); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), Kind::TypeMismatch);

    EXPECT_EQ(fromRawValue<BlockStrength>(QStringLiteral("soft")), BlockStrength::soft);
    EXPECT_EQ(fromRawValue<BlockStrength>(QStringLiteral("SOFT")), std::nullopt);
    EXPECT_EQ(rawValue(BlockStrength::hard), QStringLiteral("hard"));
    // These raw texts begin with a capital, unlike those of BlockStrength, and reading them back
    // is just as strict about case.
    EXPECT_EQ(rawValue(ActiveBlockEntry::Source::session), QStringLiteral("Session"));
    EXPECT_EQ(rawValue(ActiveBlockEntry::Source::recurring), QStringLiteral("Recurring"));
    EXPECT_EQ(fromRawValue<ActiveBlockEntry::Source>(QStringLiteral("Recurring")), ActiveBlockEntry::Source::recurring);
    EXPECT_EQ(fromRawValue<ActiveBlockEntry::Source>(QStringLiteral("recurring")), std::nullopt);
}

TEST(BlockModelJson, IdentityAndEqualityCoverEveryField)
{
    // The identity is the bundle identifier alone, while equality also looks at the name. A
    // renamed application is thus the same target with changed content.
    const GroupAppTarget slack{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")};
    const GroupAppTarget renamed{QStringLiteral("Slack Beta"), QStringLiteral("com.slack.Slack")};
    EXPECT_EQ(slack.id(), renamed.id());
    EXPECT_NE(slack, renamed);

    const HardBlockTarget target{QStringLiteral("Steam"), QStringLiteral("steam"), std::nullopt};
    EXPECT_EQ(target.id(), QStringLiteral("steam"));
    // An optional holding a null string is not the same as an empty optional, so the two targets
    // differ.
    EXPECT_NE(target, (HardBlockTarget{QStringLiteral("Steam"), QStringLiteral("steam"), QString()}));

    const RecurringBlock rule = sampleRecurringBlock(Condition::usageLimit(60));
    RecurringBlock paused = rule;
    paused.temporaryDisableUntil = referenceDate(800000000);
    EXPECT_NE(rule, paused);
    RecurringBlock unpaused = rule;
    unpaused.temporaryDisableUntil.reset();
    EXPECT_NE(rule, unpaused);
    // Equal values built separately must hash alike, otherwise lookups in hashed containers would
    // miss them.
    EXPECT_EQ(qHash(rule), qHash(sampleRecurringBlock(Condition::usageLimit(60))));

    EXPECT_NE(Condition::usageLimit(60), Condition::usageLimit(61));
    // Both conditions contain the number 60, so the kind of condition has to take part in the
    // comparison.
    EXPECT_NE(Condition::scheduled({0, 60}), Condition::usageLimit(60));
    EXPECT_NE(Condition::scheduled({0, 60}), Condition::scheduled({0, 61}));
    EXPECT_EQ(qHash(Condition::scheduled({5, 6})), qHash(Condition::scheduled({5, 6})));

    SessionBlock session = sampleSessionBlock();
    EXPECT_EQ(session, sampleSessionBlock());
    session.activeBreakUntil.reset();
    EXPECT_NE(session, sampleSessionBlock());

    AppGroup group = sampleGroup();
    // A single changed capital makes the group unequal: keywords are compared as stored, without
    // folding case.
    group.websiteKeywords = {QStringLiteral("Shorts")};
    EXPECT_NE(group, sampleGroup());
    EXPECT_EQ(qHash(sampleGroup()), qHash(sampleGroup()));
}

TEST(BlockModelJson, ValuesAreKeysOfQtHashedContainers)
{
    const GroupAppTarget slack{QStringLiteral("Slack"), QStringLiteral("com.slack.Slack")};
    const QSet<GroupAppTarget> targets{slack, {QStringLiteral("Discord"), QStringLiteral("com.discordapp.Discord")}};
    // Looks up a copy, so the hit depends on the value and not on the object. The renamed target
    // below misses despite its equal id, because the set goes by full equality.
    EXPECT_TRUE(targets.contains(GroupAppTarget(slack)));
    EXPECT_FALSE(targets.contains({QStringLiteral("Slack Beta"), QStringLiteral("com.slack.Slack")}));

    QHash<Condition, QString> names;
    // The limit of 60 minutes and the window from 0 to 60 must end up as separate entries; if one
    // replaced the other, a lookup below would return the wrong name.
    names.insert(Condition::usageLimit(60), QStringLiteral("hour"));
    names.insert(Condition::scheduled({0, 60}), QStringLiteral("window"));
    names.insert(Condition::always(), QStringLiteral("always"));
    EXPECT_EQ(names.value(Condition::usageLimit(60)), QStringLiteral("hour"));
    EXPECT_EQ(names.value(Condition::scheduled({0, 60})), QStringLiteral("window"));
    EXPECT_FALSE(names.contains(Condition::usageLimit(61)));

    const RecurringBlock rule = sampleRecurringBlock(Condition::usageLimit(60));
    // Qt's containers pass a seed to the hash, so equal values must also agree under a seed other
    // than the default.
    EXPECT_EQ(qHash(rule, 42), qHash(sampleRecurringBlock(Condition::usageLimit(60)), 42));
    EXPECT_EQ(qHash(sampleSessionBlock(), 7), qHash(sampleSessionBlock(), 7));
}

TEST(BlockModelJson, AllowedHourAndMinuteLists)
{
    // Runs one step past either end of the range; 0, 2, 4, 6 and 8 are the hours accepted.
    for (qint64 hour = -1; hour <= 9; ++hour)
        EXPECT_EQ(isAllowedDayStartHour(hour), hour >= 0 && hour <= 8 && hour % 2 == 0) << hour;
    for (qint64 minutes : {5, 15, 30, 60})
        EXPECT_TRUE(isAllowedTemporaryDisableMinutes(minutes)) << minutes;
    // 10 and 45 lie between offered values and are still refused: this is a fixed list and not a
    // range.
    for (qint64 minutes : {0, 10, 45, 120, -5})
        EXPECT_FALSE(isAllowedTemporaryDisableMinutes(minutes)) << minutes;
}
