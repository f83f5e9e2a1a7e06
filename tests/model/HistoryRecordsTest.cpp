/*
 * Checks how the two kinds of history record are read from JSON, written back and pruned by age.
 * The builders below make complete records that differ by number, time and, for rule events,
 * action and rule kind; a test then changes the fields it cares about. Reading tests go through
 * fromJson with a fixed path prefix, so a refused document can be matched by error kind and by the
 * exact key that caused it. Pruning tests compare lists of ids, which checks both which records
 * stay and their order.
 */
#include "model/HistoryRecords.h"

#include "ModelTestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesper;
using namespace vesper::test;
using Kind = json::DecodingError::Kind;
using Category = DailyRecommendationRecord::Category;
using Outcome = DailyRecommendationRecord::Outcome;
using Action = BlockRuleEventRecord::Action;
using RuleKind = BlockRuleEventRecord::RuleKind;

namespace {

const QString kPath = QStringLiteral("records.0");
constexpr double kDay = 86400;
// A fixed present moment, handed to pruneRecords as an argument, so the age tests give the same
// result whenever they run.
const Date kNow = referenceDate(760000000);

// Fills every optional field, so that a round trip has something to lose in each of them. The
// resolution time follows the creation time by 30 seconds, which keeps the two from being swapped
// unnoticed.
DailyRecommendationRecord recommendation(int number, Date createdAt)
{
    return DailyRecommendationRecord{
        .id = uuidNumber(number),
        .createdAt = createdAt,
        .category = Category::usageLimit,
        .recommendationMessage = QStringLiteral("Cap video at an hour"),
        .kind = QStringLiteral("recurring_usage_limit"),
        .title = QStringLiteral("Daily video limit"),
        .details = QStringLiteral("60 min per day"),
        .outcome = Outcome::accepted,
        .resolvedAt = createdAt + 30,
    };
}

// Also fills all four optional fields. The block id is derived from the number and the group id is
// the same for all events, so event 2 has block 102 and group 200. The defaults, a temporary
// disabling of a recurring rule, describe an event that pruning keeps while it is recent enough.
BlockRuleEventRecord ruleEvent(int number, Date createdAt, Action action = Action::temporarilyDisabled,
                               RuleKind ruleKind = RuleKind::recurring)
{
    return BlockRuleEventRecord{
        .id = uuidNumber(number),
        .createdAt = createdAt,
        .action = action,
        .ruleKind = ruleKind,
        .blockID = uuidNumber(100 + number),
        .groupID = uuidNumber(200),
        .groupName = QStringLiteral("Social"),
        .ruleDescription = QStringLiteral("Daily limit 30m"),
        .recurringCondition = RecurringBlock::Condition::usageLimit(3),
        .strictMode = true,
        .disableDurationMinutes = 15,
    };
}

// Keeps the order of the records, so comparing the result with a list of ids fails on a wrong
// order as well as on a wrong selection.
template <typename Record> QList<QUuid> idsOf(const QList<Record>& records)
{
    QList<QUuid> ids;
    for (const Record& record : records)
        ids.append(record.id);
    return ids;
}

} // namespace

TEST(HistoryRecords, OptionalKeysTakeTheirDefaults)
{
    // Six keys, the least a recommendation can be read from; category, recommendationMessage and
    // resolvedAt are left out.
    const char* minimal = R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 100,
        "kind": "bedtime", "title": "T", "details": "D", "outcome": "suggested"})";
    const DailyRecommendationRecord record = fromJson<DailyRecommendationRecord>(parseJson(minimal), kPath);
    EXPECT_EQ(record, (DailyRecommendationRecord{.id = uuidNumber(1),
                                                 .createdAt = referenceDate(100),
                                                 .category = Category::other,
                                                 .recommendationMessage = QString(),
                                                 .kind = QStringLiteral("bedtime"),
                                                 .title = QStringLiteral("T"),
                                                 .details = QStringLiteral("D"),
                                                 .outcome = Outcome::suggested,
                                                 .resolvedAt = std::nullopt}));
    // Writing does not mirror the short input. The defaults for the category and the message are
    // written out, while an absent resolution time leaves no key, so six keys read become eight
    // written.
    const QJsonObject written = toJson<DailyRecommendationRecord>(record);
    EXPECT_FALSE(written.contains(QStringLiteral("resolvedAt")));
    EXPECT_EQ(written.value(QStringLiteral("recommendationMessage")), QJsonValue(QString()));
    EXPECT_EQ(written.value(QStringLiteral("category")), QJsonValue(QStringLiteral("other")));
    EXPECT_EQ(written.size(), 8);

    // An explicit null must read the same as a missing key, for a field with a default value as
    // well as for one that stays absent.
    QJsonObject nullCategory = parseJson(minimal).toObject();
    nullCategory.insert(QStringLiteral("category"), QJsonValue::Null);
    nullCategory.insert(QStringLiteral("resolvedAt"), QJsonValue::Null);
    EXPECT_EQ(fromJson<DailyRecommendationRecord>(nullCategory, kPath), record);

    // The stored text has an underscore where the enumerator has a capital letter, so the two
    // spellings are not interchangeable.
    QJsonObject morning = parseJson(minimal).toObject();
    morning.insert(QStringLiteral("category"), QStringLiteral("morning_focus"));
    EXPECT_EQ(fromJson<DailyRecommendationRecord>(morning, kPath).category, Category::morningFocus);
}

TEST(HistoryRecords, RequiredKeysAndRawTextsFail)
{
    // Each row departs from a readable document in one place, so the expected kind and path can
    // have one cause. A text outside the enumeration is DataCorrupted, a missing key is
    // KeyNotFound, and a number in place of a string is TypeMismatch. The path names the missing
    // key itself, not the object that lacks it.
    const FailureRow rows[] = {
        {"unknown category", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1, "category": "sleep",
            "kind": "k", "title": "t", "details": "d", "outcome": "suggested"})",
         Kind::DataCorrupted, "records.0.category"},
        {"category in another case", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "category": "Bedtime", "kind": "k", "title": "t", "details": "d", "outcome": "suggested"})",
         Kind::DataCorrupted, "records.0.category"},
        {"unknown outcome", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "kind": "k", "title": "t", "details": "d", "outcome": "maybe"})",
         Kind::DataCorrupted, "records.0.outcome"},
        {"no kind", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "title": "t", "details": "d", "outcome": "suggested"})",
         Kind::KeyNotFound, "records.0.kind"},
        {"no title", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "kind": "k", "details": "d", "outcome": "suggested"})",
         Kind::KeyNotFound, "records.0.title"},
        {"no details", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "kind": "k", "title": "t", "outcome": "suggested"})",
         Kind::KeyNotFound, "records.0.details"},
        {"no outcome", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "kind": "k", "title": "t", "details": "d"})",
         Kind::KeyNotFound, "records.0.outcome"},
        {"no creation time", R"({"id": "00000000-0000-4000-8000-000000000001",
            "kind": "k", "title": "t", "details": "d", "outcome": "suggested"})",
         Kind::KeyNotFound, "records.0.createdAt"},
        {"message as number", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "recommendationMessage": 5, "kind": "k", "title": "t", "details": "d", "outcome": "suggested"})",
         Kind::TypeMismatch, "records.0.recommendationMessage"},
    };
    // The prefix records.0 stands for the place of the record in a larger document; the reader has
    // to append its own key to it, as in records.0.kind.
    expectFailures(std::begin(rows), std::end(rows), kPath, fromJson<DailyRecommendationRecord>);
}

TEST(HistoryRecords, ReadsBackEqual)
{
    // The half second shows that creation times are stored with their fraction and not cut to
    // whole seconds.
    const DailyRecommendationRecord record = recommendation(1, referenceDate(750000000.5));
    EXPECT_EQ(throughStoredText(record, toJson<DailyRecommendationRecord>, fromJson<DailyRecommendationRecord>),
              record);
    // Repeats the round trip for each category, since the record above covers usageLimit alone.
    for (const Category category : allCases<Category>()) {
        DailyRecommendationRecord other = record;
        other.category = category;
        EXPECT_EQ(throughStoredText(other, toJson<DailyRecommendationRecord>, fromJson<DailyRecommendationRecord>),
                  other);
    }
}

TEST(HistoryRecords, AbsentOptionalsLeaveSevenKeysAndReadBackAbsent)
{
    // Starts from a full event and clears its four optional fields, which leaves id, createdAt,
    // action, ruleKind, groupName, ruleDescription and strictMode.
    BlockRuleEventRecord record = ruleEvent(1, referenceDate(1000), Action::deletedWhileActive);
    record.blockID.reset();
    record.groupID.reset();
    record.recurringCondition.reset();
    record.disableDurationMinutes.reset();
    const QJsonObject written = toJson<BlockRuleEventRecord>(record);
    EXPECT_EQ(written.size(), 7);
    EXPECT_EQ(written.value(QStringLiteral("action")), QJsonValue(QStringLiteral("deletedWhileActive")));
    EXPECT_EQ(written.value(QStringLiteral("ruleKind")), QJsonValue(QStringLiteral("recurring")));
    // Equality here also requires the four cleared fields to come back empty and not as zero
    // values.
    EXPECT_EQ(throughStoredText(record, toJson<BlockRuleEventRecord>, fromJson<BlockRuleEventRecord>), record);
}

TEST(HistoryRecords, FullRecordKeepsItsConditionAsStored)
{
    const BlockRuleEventRecord record = ruleEvent(2, referenceDate(2000));
    const QJsonObject written = toJson<BlockRuleEventRecord>(record);
    // The seven required keys plus the four optional ones.
    EXPECT_EQ(written.size(), 11);
    // Event number 2 gives block number 100 + 2, and uuidNumber pads it with zeros to the twelve
    // digits of the last group.
    EXPECT_EQ(written.value(QStringLiteral("blockID")).toString(),
              QStringLiteral("00000000-0000-4000-8000-000000000102"));
    // Compares the nested object as compact text, so an extra key, a renamed key or a number
    // written as a string fails the test. The case name is the single key and its arguments are
    // the object beneath it.
    EXPECT_EQ(
        QJsonDocument(written.value(QStringLiteral("recurringCondition")).toObject()).toJson(QJsonDocument::Compact),
        QByteArray(R"({"usageLimit":{"minutesPerDay":3}})"));
    const BlockRuleEventRecord read =
        throughStoredText(record, toJson<BlockRuleEventRecord>, fromJson<BlockRuleEventRecord>);
    EXPECT_EQ(read, record);
    EXPECT_EQ(read.recurringCondition, RecurringBlock::Condition::usageLimit(3));

    // The last rows need care when the reader changes. A condition must name exactly one case, so
    // two keys are a TypeMismatch reported at the condition itself, not at either key inside it. A
    // duration of 2.5 has the right JSON type but no whole-number value, which makes it
    // DataCorrupted and not TypeMismatch. A missing strictMode is an error, with no silent default
    // of false.
    const FailureRow rows[] = {
        {"unknown action", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1, "action": "paused",
            "ruleKind": "recurring", "groupName": "g", "ruleDescription": "r", "strictMode": false})",
         Kind::DataCorrupted, "records.0.action"},
        {"unknown rule kind", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1, "action": "disabled",
            "ruleKind": "weekly", "groupName": "g", "ruleDescription": "r", "strictMode": false})",
         Kind::DataCorrupted, "records.0.ruleKind"},
        {"bad block id", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1, "action": "disabled",
            "ruleKind": "oneTime", "blockID": "x", "groupName": "g", "ruleDescription": "r", "strictMode": false})",
         Kind::DataCorrupted, "records.0.blockID"},
        {"condition with two keys", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "action": "disabled", "ruleKind": "oneTime", "groupName": "g", "ruleDescription": "r", "strictMode": false,
            "recurringCondition": {"always": {}, "usageLimit": {"minutesPerDay": 5}}})",
         Kind::TypeMismatch, "records.0.recurringCondition"},
        {"no strict flag", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1, "action": "disabled",
            "ruleKind": "oneTime", "groupName": "g", "ruleDescription": "r"})",
         Kind::KeyNotFound, "records.0.strictMode"},
        {"duration with a fraction", R"({"id": "00000000-0000-4000-8000-000000000001", "createdAt": 1,
            "action": "disabled", "ruleKind": "oneTime", "groupName": "g", "ruleDescription": "r", "strictMode": false,
            "disableDurationMinutes": 2.5})",
         Kind::DataCorrupted, "records.0.disableDurationMinutes"},
    };
    expectFailures(std::begin(rows), std::end(rows), kPath, fromJson<BlockRuleEventRecord>);
}

TEST(HistoryRecords, KeepsRecordsFromTheCutoffOnNewestFirst)
{
    // Deliberately out of order, with records 3 and 5 created at the same instant to show what
    // happens to ties.
    const QList<DailyRecommendationRecord> records = {
        recommendation(1, kNow - 2 * kDay),
        recommendation(2, kNow - kDay - 0.001), // a millisecond before the one-day cutoff
        recommendation(3, kNow - kDay),         // exactly at the cutoff
        recommendation(4, kNow - 10),
        recommendation(5, kNow - kDay),
    };
    struct Row
    {
        const char* name;
        qint64 days;
        QList<QUuid> expected;
    };
    // The cutoff is the present minus the days, and anything below one day is raised to one. With
    // two days the cutoff falls exactly on record 1, which stays because the bound is inclusive.
    // The result then runs 4, 3, 5, 2, 1: record 2 is a millisecond older than the tied pair, and
    // 3 stays ahead of 5 as in the input.
    const Row rows[] = {
        {"one day", 1, {uuidNumber(4), uuidNumber(3), uuidNumber(5)}},
        {"zero days counts as one", 0, {uuidNumber(4), uuidNumber(3), uuidNumber(5)}},
        {"negative days counts as one", -7, {uuidNumber(4), uuidNumber(3), uuidNumber(5)}},
        {"two days", 2, {uuidNumber(4), uuidNumber(3), uuidNumber(5), uuidNumber(2), uuidNumber(1)}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(idsOf(pruneRecords(records, row.days, kNow)), row.expected) << row.name;
    // An empty list goes through pruning and gives an empty list.
    EXPECT_TRUE(pruneRecords(QList<DailyRecommendationRecord>(), 5, kNow).isEmpty());
    // The input begins with its oldest record, so this holds only if the result has been sorted.
    EXPECT_EQ(pruneRecords(records, 3, kNow).first(), records[3]);
}

TEST(HistoryRecords, RetentionPeriodsOfTheProgram)
{
    // 365 days for recommendations and 30 days for rule events, in seconds.
    EXPECT_EQ(kDailyRecommendationRetentionDays * kDay, 31536000);
    EXPECT_EQ(kBlockRuleEventRetentionDays * kDay, 2592000);

    // One day to either side of the 365-day limit, so a retention period changed by more than a
    // day shows up here too.
    const QList<DailyRecommendationRecord> recommendations = {recommendation(1, kNow - 366 * kDay),
                                                              recommendation(2, kNow - 364 * kDay)};
    EXPECT_EQ(idsOf(pruneRecords(recommendations, kDailyRecommendationRetentionDays, kNow)),
              QList<QUuid>{uuidNumber(2)});

    // Events 4 to 6 are brand new, so age cannot be what removes them; they differ from the kept
    // ones in action or rule kind. Event 1 fits in both but is a day too old.
    const QList<BlockRuleEventRecord> events = {
        ruleEvent(1, kNow - 31 * kDay),
        ruleEvent(2, kNow - 29 * kDay),
        ruleEvent(3, kNow - 29 * kDay, Action::deletedWhileActive),
        ruleEvent(4, kNow, Action::disabled),
        ruleEvent(5, kNow, Action::temporarilyDisabled, RuleKind::oneTime),
        ruleEvent(6, kNow, Action::deletedWhileActive, RuleKind::oneTime),
    };
    // Event 4 goes because its action is disabled, and events 5 and 6 because their rule is
    // one-time, although their actions are ones kept for recurring rules. With a limit of 100000
    // days event 1 returns, last because it is the oldest, and the other three still stay out.
    EXPECT_EQ(idsOf(pruneRecords(events, kBlockRuleEventRetentionDays, kNow)),
              (QList<QUuid>{uuidNumber(2), uuidNumber(3)}));
    // The kind-specific condition holds for any number of days.
    EXPECT_EQ(idsOf(pruneRecords(events, 100000, kNow)), (QList<QUuid>{uuidNumber(2), uuidNumber(3), uuidNumber(1)}));
}
