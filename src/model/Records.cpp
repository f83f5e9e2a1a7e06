/*
 * Converts blocked rows and history records to and from JSON, hashes the values, names their
 * enumeration cases and prunes the two histories by age. Each reader wraps the JSON value and its
 * path in a json::ObjectReader and fills a struct key by key; the matching writer uses the same
 * keys, so both must change together. Enumerations are stored as text: rawValue() gives the text
 * on writing and the read functions look the case up again. The functions share no mutable state.
 */
#include "model/Records.h"

#include "model/SortOrders.h"
#include "platform/Json.h"

#include <algorithm>

namespace vesper {

using namespace Qt::StringLiterals;

namespace {

// 86400 seconds, held as a double for the cutoff arithmetic below.
constexpr double kSecondsPerDay = 24 * 60 * 60;

// The argument's type selects the rawValue() overload, also for enumerations nested in a struct,
// and the resulting QString converts to a QJsonValue.
template <typename E> QJsonValue writeRawValue(E value)
{
    return rawValue(value);
}

/// The retention rule shared by both record kinds; keep() adds a kind's own condition.
template <typename Record, typename Keep>
QList<Record> pruneCreatedBefore(const QList<Record>& records, qint64 keepingDays, Date now, Keep keep)
{
    // Zero and negative values count as one day, so a wrong setting cannot move the cutoff to now
    // or into the future.
    const double days = static_cast<double>(std::max<qint64>(keepingDays, 1));
    // Days have a fixed length here: 30 days are 30 * 86400 = 2592000 seconds, whatever the local
    // clock did in between.
    const Date cutoff = now - days * kSecondsPerDay;
    QList<Record> kept;
    for (const Record& record : records) {
        // There is no upper bound, so a record dated after now passes the age test. keep() runs
        // only for records that are new enough.
        if (record.createdAt >= cutoff && keep(record))
            kept.append(record);
    }
    // Sorting comes after the filter, so only surviving records are ordered; the caller's list
    // stays as it was.
    sortRecords(kept);
    return kept;
}

} // namespace

// MARK: Blocked rows

size_t qHash(const BlockedApp& row, size_t seed)
{
    // Covers the members that operator== compares, so equal rows hash equally. A member dropped
    // from the comparison must be dropped here too, or equal rows could get different hashes.
    return qHashMulti(seed, row.appName, row.bundleIdentifier, row.blockedUntil, row.strength, row.isLocked);
}

BlockedApp readBlockedApp(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Braced initialisers are evaluated from top to bottom, so the keys are read in this order. An
    // exception from one of them leaves no half-filled row behind.
    return BlockedApp{
        .appName = reader.requiredString(u"appName"_s),
        .bundleIdentifier = reader.requiredString(u"bundleIdentifier"_s),
        .blockedUntil = reader.requiredDate(u"blockedUntil"_s),
        .strength = reader.optional(u"strength"_s, readBlockStrength).value_or(BlockStrength::soft),
        .isLocked = reader.optionalBool(u"isLocked"_s).value_or(false),
    };
}

QJsonObject writeBlockedApp(const BlockedApp& row)
{
    // Writes strength and isLocked even when they hold the reader's defaults, so a stored row
    // keeps its meaning if those defaults ever change.
    return QJsonObject{
        {u"appName"_s, row.appName},
        {u"bundleIdentifier"_s, row.bundleIdentifier},
        {u"blockedUntil"_s, json::writeDate(row.blockedUntil)},
        {u"strength"_s, writeBlockStrength(row.strength)},
        {u"isLocked"_s, row.isLocked},
    };
}

size_t qHash(const BlockedWebsite& row, size_t seed)
{
    return qHashMulti(seed, row.host, row.blockedUntil, row.strength, row.isLocked);
}

// Works as readBlockedApp() does, with the same fallbacks: a row without strength reads as soft,
// one without isLocked as unlocked.
BlockedWebsite readBlockedWebsite(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return BlockedWebsite{
        .host = reader.requiredString(u"host"_s),
        .blockedUntil = reader.requiredDate(u"blockedUntil"_s),
        .strength = reader.optional(u"strength"_s, readBlockStrength).value_or(BlockStrength::soft),
        .isLocked = reader.optionalBool(u"isLocked"_s).value_or(false),
    };
}

QJsonObject writeBlockedWebsite(const BlockedWebsite& row)
{
    return QJsonObject{
        {u"host"_s, row.host},
        {u"blockedUntil"_s, json::writeDate(row.blockedUntil)},
        {u"strength"_s, writeBlockStrength(row.strength)},
        {u"isLocked"_s, row.isLocked},
    };
}

// MARK: Suggestions

QString rawValue(BlockSuggestion::Kind kind)
{
    // Without a default label, compilers that check switches over enumerations can point out a
    // newly added case.
    switch (kind) {
    case BlockSuggestion::Kind::app:
        return u"app"_s;
    case BlockSuggestion::Kind::website:
        return u"website"_s;
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // result is a null string.
    return {};
}

// The kind prefix keeps an application and a website with the same identifier apart: "news"
// becomes "app:news" or "website:news".
QString BlockSuggestion::id() const
{
    return rawValue(kind) + u':' + identifier;
}

size_t qHash(const BlockSuggestion& suggestion, size_t seed)
{
    return qHashMulti(seed, suggestion.kind, suggestion.title, suggestion.identifier, suggestion.duration);
}

// Starts from a default Kind, whose parameters are all 0, and sets only what belongs to the case.
// oneTime(45) thus leaves the other three parameters at 0, which the memberwise comparison relies
// on.
AgentBlockSuggestion::Kind AgentBlockSuggestion::Kind::oneTime(qint64 durationMinutes)
{
    Kind kind;
    kind.m_case = Case::oneTime;
    kind.m_durationMinutes = durationMinutes;
    return kind;
}

// Both minutes are stored as given, with no check of range or order, so 1320 and 420, that is
// 22:00 and 7:00, can be held as well.
AgentBlockSuggestion::Kind AgentBlockSuggestion::Kind::recurringScheduled(qint64 startMinuteOfDay,
                                                                          qint64 endMinuteOfDay)
{
    Kind kind;
    kind.m_case = Case::recurringScheduled;
    kind.m_startMinuteOfDay = startMinuteOfDay;
    kind.m_endMinuteOfDay = endMinuteOfDay;
    return kind;
}

AgentBlockSuggestion::Kind AgentBlockSuggestion::Kind::recurringUsageLimit(qint64 minutesPerDay)
{
    Kind kind;
    kind.m_case = Case::recurringUsageLimit;
    kind.m_minutesPerDay = minutesPerDay;
    return kind;
}

QString rawValue(AgentBlockSuggestion::Source source)
{
    switch (source) {
    case AgentBlockSuggestion::Source::chat:
        return u"chat"_s;
    case AgentBlockSuggestion::Source::dailyRecommendation:
        return u"dailyRecommendation"_s;
    }
    return {};
}

// Hashes the case with its own parameters only. The others are 0 in any Kind built by the
// factories, so leaving them out cannot separate equal values.
size_t qHash(const AgentBlockSuggestion::Kind& kind, size_t seed)
{
    using Case = AgentBlockSuggestion::Kind::Case;
    switch (kind.which()) {
    case Case::oneTime:
        return qHashMulti(seed, kind.which(), kind.durationMinutes());
    case Case::recurringScheduled:
        // qHashMulti() depends on the order of its arguments, so 60 to 120 and 120 to 60 are not
        // treated as the same pair.
        return qHashMulti(seed, kind.which(), kind.startMinuteOfDay(), kind.endMinuteOfDay());
    case Case::recurringUsageLimit:
        return qHashMulti(seed, kind.which(), kind.minutesPerDay());
    // Has no parameters, so it leaves the switch and only the case itself is hashed.
    case Case::recurringAlways:
        break;
    }
    return qHashMulti(seed, kind.which());
}

size_t qHash(const AgentBlockSuggestion& suggestion, size_t seed)
{
    // The kind member goes through the overload above; optional members are first reduced by
    // optionalHash().
    return qHashMulti(seed, suggestion.id, suggestion.groupID, suggestion.groupName, suggestion.strictMode,
                      suggestion.kind, optionalHash(suggestion.recommendationMessage),
                      optionalHash(suggestion.recommendationCategory), suggestion.createdAt, suggestion.source);
}

size_t qHash(const AgentContextEvent& event, size_t seed)
{
    return qHashMulti(seed, event.id, event.message, event.createdAt);
}

// MARK: Daily recommendation record

QString rawValue(DailyRecommendationRecord::Category category)
{
    using Category = DailyRecommendationRecord::Category;
    // These texts use underscores and so differ from the case names: morningFocus is
    // "morning_focus". Stored records carry them, so a changed text would no longer match older
    // data.
    switch (category) {
    case Category::bedtime:
        return u"bedtime"_s;
    case Category::morningFocus:
        return u"morning_focus"_s;
    case Category::usageLimit:
        return u"usage_limit"_s;
    case Category::strictUpgrade:
        return u"strict_upgrade"_s;
    case Category::restoreDeletedRule:
        return u"restore_deleted_rule"_s;
    case Category::other:
        return u"other"_s;
    }
    return {};
}

QString rawValue(DailyRecommendationRecord::Outcome outcome)
{
    using Outcome = DailyRecommendationRecord::Outcome;
    switch (outcome) {
    case Outcome::suggested:
        return u"suggested"_s;
    case Outcome::accepted:
        return u"accepted"_s;
    case Outcome::rejected:
        return u"rejected"_s;
    case Outcome::ignored:
        return u"ignored"_s;
    }
    return {};
}

size_t qHash(const DailyRecommendationRecord& record, size_t seed)
{
    // The resolution time and the outcome take part, so the hash of a record changes once it is
    // resolved. A record used as a hash key must not be edited in place.
    return qHashMulti(seed, record.id, record.createdAt, record.category, record.recommendationMessage, record.kind,
                      record.title, record.details, record.outcome, optionalHash(record.resolvedAt));
}

DailyRecommendationRecord readDailyRecommendationRecord(const QJsonValue& value, const QString& path)
{
    using Category = DailyRecommendationRecord::Category;
    using Outcome = DailyRecommendationRecord::Outcome;
    const json::ObjectReader reader(value, path);
    // The fallback to other covers only a missing category. A category text that names no case
    // makes readRawValue() throw instead of becoming other, and the same holds for an unknown
    // outcome.
    return DailyRecommendationRecord{
        .id = reader.requiredUuid(u"id"_s),
        .createdAt = reader.requiredDate(u"createdAt"_s),
        .category = reader.optional(u"category"_s, readRawValue<Category>).value_or(Category::other),
        .recommendationMessage = reader.optionalString(u"recommendationMessage"_s).value_or(QString()),
        .kind = reader.requiredString(u"kind"_s),
        .title = reader.requiredString(u"title"_s),
        .details = reader.requiredString(u"details"_s),
        .outcome = reader.required(u"outcome"_s, readRawValue<Outcome>),
        .resolvedAt = reader.optionalDate(u"resolvedAt"_s),
    };
}

QJsonObject writeDailyRecommendationRecord(const DailyRecommendationRecord& record)
{
    // An empty recommendationMessage is written as empty text; it compares equal to the QString()
    // that the reader supplies for a missing one.
    QJsonObject object{
        {u"id"_s, json::writeUuid(record.id)},
        {u"createdAt"_s, json::writeDate(record.createdAt)},
        {u"category"_s, writeRawValue(record.category)},
        {u"recommendationMessage"_s, record.recommendationMessage},
        {u"kind"_s, record.kind},
        {u"title"_s, record.title},
        {u"details"_s, record.details},
        {u"outcome"_s, writeRawValue(record.outcome)},
    };
    // Added apart from the list above, since a key in the initialiser list would be there for
    // every record, resolved or not.
    json::insertOptional(object, u"resolvedAt"_s, record.resolvedAt, json::writeDate);
    return object;
}

// MARK: Block rule event record

QString rawValue(BlockRuleEventRecord::Action action)
{
    using Action = BlockRuleEventRecord::Action;
    switch (action) {
    case Action::temporarilyDisabled:
        return u"temporarilyDisabled"_s;
    case Action::disabled:
        return u"disabled"_s;
    case Action::deletedWhileActive:
        return u"deletedWhileActive"_s;
    }
    return {};
}

QString rawValue(BlockRuleEventRecord::RuleKind ruleKind)
{
    switch (ruleKind) {
    case BlockRuleEventRecord::RuleKind::oneTime:
        return u"oneTime"_s;
    case BlockRuleEventRecord::RuleKind::recurring:
        return u"recurring"_s;
    }
    return {};
}

size_t qHash(const BlockRuleEventRecord& record, size_t seed)
{
    // Both optional ids are hashed in a fixed order, so the same id as blockID or as groupID is
    // not interchangeable.
    return qHashMulti(seed, record.id, record.createdAt, record.action, record.ruleKind, optionalHash(record.blockID),
                      optionalHash(record.groupID), record.groupName, record.ruleDescription,
                      optionalHash(record.recurringCondition), record.strictMode,
                      optionalHash(record.disableDurationMinutes));
}

BlockRuleEventRecord readBlockRuleEventRecord(const QJsonValue& value, const QString& path)
{
    using Action = BlockRuleEventRecord::Action;
    using RuleKind = BlockRuleEventRecord::RuleKind;
    const json::ObjectReader reader(value, path);
    // strictMode is required here and has no fallback, unlike isLocked of the blocked rows. The
    // optional members stay empty when absent, so a missing disableDurationMinutes can be told
    // from a duration of 0.
    return BlockRuleEventRecord{
        .id = reader.requiredUuid(u"id"_s),
        .createdAt = reader.requiredDate(u"createdAt"_s),
        .action = reader.required(u"action"_s, readRawValue<Action>),
        .ruleKind = reader.required(u"ruleKind"_s, readRawValue<RuleKind>),
        .blockID = reader.optionalUuid(u"blockID"_s),
        .groupID = reader.optionalUuid(u"groupID"_s),
        .groupName = reader.requiredString(u"groupName"_s),
        .ruleDescription = reader.requiredString(u"ruleDescription"_s),
        .recurringCondition = reader.optional(u"recurringCondition"_s, readRecurringCondition),
        .strictMode = reader.requiredBool(u"strictMode"_s),
        .disableDurationMinutes = reader.optionalInt(u"disableDurationMinutes"_s),
    };
}

QJsonObject writeBlockRuleEventRecord(const BlockRuleEventRecord& record)
{
    QJsonObject object{
        {u"id"_s, json::writeUuid(record.id)},       {u"createdAt"_s, json::writeDate(record.createdAt)},
        {u"action"_s, writeRawValue(record.action)}, {u"ruleKind"_s, writeRawValue(record.ruleKind)},
        {u"groupName"_s, record.groupName},          {u"ruleDescription"_s, record.ruleDescription},
        {u"strictMode"_s, record.strictMode},
    };
    // The four optional members are independent of one another; none is checked against action or
    // ruleKind.
    json::insertOptional(object, u"blockID"_s, record.blockID, json::writeUuid);
    json::insertOptional(object, u"groupID"_s, record.groupID, json::writeUuid);
    json::insertOptional(object, u"recurringCondition"_s, record.recurringCondition, writeRecurringCondition);
    // A constructor cannot be passed as a function, so the lambda does the conversion from qint64.
    json::insertOptional(object, u"disableDurationMinutes"_s, record.disableDurationMinutes,
                         [](qint64 minutes) { return QJsonValue(minutes); });
    return object;
}

// MARK: Retention

QList<DailyRecommendationRecord> pruneRecords(const QList<DailyRecommendationRecord>& records, qint64 keepingDays,
                                              Date now)
{
    // Age alone decides here: with 365 days the cutoff lies 31536000 seconds before now.
    return pruneCreatedBefore(records, keepingDays, now, [](const DailyRecommendationRecord&) { return true; });
}

QList<BlockRuleEventRecord> pruneRecords(const QList<BlockRuleEventRecord>& records, qint64 keepingDays, Date now)
{
    // This condition applies at any age. A recurring event created a moment ago is dropped if its
    // action is disabled, and so is any oneTime event; what stays is temporarilyDisabled or
    // deletedWhileActive.
    return pruneCreatedBefore(records, keepingDays, now, [](const BlockRuleEventRecord& record) {
        return record.ruleKind == BlockRuleEventRecord::RuleKind::recurring &&
               record.action != BlockRuleEventRecord::Action::disabled;
    });
}

// MARK: Productivity values

QString rawValue(ProductivityLabel label)
{
    switch (label) {
    case ProductivityLabel::distracting:
        return u"distracting"_s;
    case ProductivityLabel::neutral:
        return u"neutral"_s;
    case ProductivityLabel::productive:
        return u"productive"_s;
    }
    return {};
}

// A plain function with the value and path parameters that the other read functions have, so it
// can be handed to an ObjectReader. An unknown text throws; it does not read as neutral.
ProductivityLabel readProductivityLabel(const QJsonValue& value, const QString& path)
{
    return readRawValue<ProductivityLabel>(value, path);
}

QJsonValue writeProductivityLabel(ProductivityLabel label)
{
    return rawValue(label);
}

// The text also serves as the identity of the range, so no two cases may share one.
QString rawValue(ProductivityTrendsRange range)
{
    switch (range) {
    case ProductivityTrendsRange::sevenDays:
        return u"sevenDays"_s;
    case ProductivityTrendsRange::thirtyDays:
        return u"thirtyDays"_s;
    case ProductivityTrendsRange::ninetyDays:
        return u"ninetyDays"_s;
    case ProductivityTrendsRange::allTime:
        return u"allTime"_s;
    }
    return {};
}

QString rawValue(ProductivityTarget::Kind kind)
{
    switch (kind) {
    case ProductivityTarget::Kind::app:
        return u"app"_s;
    case ProductivityTarget::Kind::website:
        return u"website"_s;
    }
    return {};
}

// The dash keeps pairs apart that would otherwise run together: weekday 1 with hour 12 gives
// "1-12", weekday 11 with hour 2 gives "11-2". Hours are not padded, so sorting ids as text puts
// "3-14" before "3-4".
QString ProductivityHeatmapCell::id() const
{
    return QString::number(weekdayIndex) + u'-' + QString::number(hour);
}

} // namespace vesper
