/*
 * Stores the recommendation and rule-event records as JSON and drops those no longer worth
 * keeping. The codecs turn one record into one object and back; keys that may be absent are added
 * after the fixed ones. Both pruneRecords overloads hand their list to one shared template, which
 * applies the age limit, asks a predicate for the kind's own condition and sorts what is left. The
 * input list is not changed; callers get a new one.
 */
#include "model/HistoryRecords.h"

#include "model/SortOrders.h"
#include "platform/Json.h"

#include <algorithm>

namespace vesper {

using namespace Qt::StringLiterals;

namespace {

constexpr double kSecondsPerDay = 24 * 60 * 60;

/// The retention rule shared by both record kinds; keep() adds a kind's own condition.
template <typename Record, typename Keep>
QList<Record> pruneCreatedBefore(const QList<Record>& records, qint64 keepingDays, Date now, Keep keep)
{
    // Zero and negative values count as one day, so a bad setting cannot empty the whole history.
    // Converting to double before multiplying keeps a huge day count from overflowing an integer.
    const double days = static_cast<double>(std::max<qint64>(keepingDays, 1));
    // Days are plain spans of 86400 seconds, without regard to the calendar: 30 days put the
    // cutoff 2,592,000 seconds before now, whatever the clock changes in between.
    const Date cutoff = now - days * kSecondsPerDay;
    QList<Record> kept;
    for (const Record& record : records) {
        // There is no upper limit, so a record dated after now, for instance because the clock was
        // set back, passes the age test.
        if (record.createdAt >= cutoff && keep(record))
            kept.append(record);
    }
    // Sorting after the filter orders only the records that stay.
    sortRecords(kept);
    return kept;
}

} // namespace

DailyRecommendationRecord JsonCodec<DailyRecommendationRecord>::read(const QJsonValue& value, const QString& path)
{
    using Category = DailyRecommendationRecord::Category;
    using Outcome = DailyRecommendationRecord::Outcome;
    const json::ObjectReader reader(value, path);
    // A missing category falls back to other, but a missing outcome fails the read: nothing here
    // guesses what became of a recommendation.
    return DailyRecommendationRecord{
        .id = reader.requiredUuid(u"id"_s),
        .createdAt = reader.requiredDate(u"createdAt"_s),
        .category = reader.optional(u"category"_s, fromJson<Category>).value_or(Category::other),
        .recommendationMessage = reader.optionalString(u"recommendationMessage"_s).value_or(QString()),
        .kind = reader.requiredString(u"kind"_s),
        .title = reader.requiredString(u"title"_s),
        .details = reader.requiredString(u"details"_s),
        .outcome = reader.required(u"outcome"_s, fromJson<Outcome>),
        .resolvedAt = reader.optionalDate(u"resolvedAt"_s),
    };
}

QJsonObject JsonCodec<DailyRecommendationRecord>::write(const DailyRecommendationRecord& record)
{
    QJsonObject object{
        {u"id"_s, json::writeUuid(record.id)},
        {u"createdAt"_s, json::writeDate(record.createdAt)},
        {u"category"_s, toJson(record.category)},
        {u"recommendationMessage"_s, record.recommendationMessage},
        {u"kind"_s, record.kind},
        {u"title"_s, record.title},
        {u"details"_s, record.details},
        {u"outcome"_s, toJson(record.outcome)},
    };
    json::insertOptional(object, u"resolvedAt"_s, record.resolvedAt, json::writeDate);
    return object;
}

BlockRuleEventRecord JsonCodec<BlockRuleEventRecord>::read(const QJsonValue& value, const QString& path)
{
    using Action = BlockRuleEventRecord::Action;
    using RuleKind = BlockRuleEventRecord::RuleKind;
    const json::ObjectReader reader(value, path);
    // The two ids, the condition and the duration may be missing; strictMode may not, unlike the
    // flags of the blocked rows, which default to false.
    return BlockRuleEventRecord{
        .id = reader.requiredUuid(u"id"_s),
        .createdAt = reader.requiredDate(u"createdAt"_s),
        .action = reader.required(u"action"_s, fromJson<Action>),
        .ruleKind = reader.required(u"ruleKind"_s, fromJson<RuleKind>),
        .blockID = reader.optionalUuid(u"blockID"_s),
        .groupID = reader.optionalUuid(u"groupID"_s),
        .groupName = reader.requiredString(u"groupName"_s),
        .ruleDescription = reader.requiredString(u"ruleDescription"_s),
        .recurringCondition = reader.optional(u"recurringCondition"_s, fromJson<RecurringBlock::Condition>),
        .strictMode = reader.requiredBool(u"strictMode"_s),
        .disableDurationMinutes = reader.optionalInt(u"disableDurationMinutes"_s),
    };
}

QJsonObject JsonCodec<BlockRuleEventRecord>::write(const BlockRuleEventRecord& record)
{
    QJsonObject object{
        {u"id"_s, json::writeUuid(record.id)}, {u"createdAt"_s, json::writeDate(record.createdAt)},
        {u"action"_s, toJson(record.action)},  {u"ruleKind"_s, toJson(record.ruleKind)},
        {u"groupName"_s, record.groupName},    {u"ruleDescription"_s, record.ruleDescription},
        {u"strictMode"_s, record.strictMode},
    };
    json::insertOptional(object, u"blockID"_s, record.blockID, json::writeUuid);
    json::insertOptional(object, u"groupID"_s, record.groupID, json::writeUuid);
    // The template argument is spelled out because toJson is passed on here, not called with a
    // value it could be deduced from.
    json::insertOptional(object, u"recurringCondition"_s, record.recurringCondition, toJson<RecurringBlock::Condition>);
    // A constructor cannot be passed as a function, so a lambda wraps the number.
    json::insertOptional(object, u"disableDurationMinutes"_s, record.disableDurationMinutes,
                         [](qint64 minutes) { return QJsonValue(minutes); });
    return object;
}

QList<DailyRecommendationRecord> pruneRecords(const QList<DailyRecommendationRecord>& records, qint64 keepingDays,
                                              Date now)
{
    // Age alone decides here, so the predicate accepts each record whatever its outcome.
    return pruneCreatedBefore(records, keepingDays, now, [](const DailyRecommendationRecord&) { return true; });
}

QList<BlockRuleEventRecord> pruneRecords(const QList<BlockRuleEventRecord>& records, qint64 keepingDays, Date now)
{
    // Temporary pauses and deletions of recurring rules stay. An event of a one-time rule is
    // dropped even if it is a minute old, so the first pruning removes it whatever keepingDays
    // says.
    return pruneCreatedBefore(records, keepingDays, now, [](const BlockRuleEventRecord& record) {
        return record.ruleKind == BlockRuleEventRecord::RuleKind::recurring &&
               record.action != BlockRuleEventRecord::Action::disabled;
    });
}

} // namespace vesper
