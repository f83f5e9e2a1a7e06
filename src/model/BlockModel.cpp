/*
 * Converts the values of the blocking model to and from JSON and brings their numbers into range.
 * A reader wraps the value in a json::ObjectReader, together with the path of that value, and
 * pulls out its fields by key. The two block readers then hand the raw fields to make(), which
 * clamps the break figures and, for a recurring block, normalises the condition. Writers do no
 * clamping, so a block filled in without make() is stored with whatever it holds and is corrected
 * when it is next read. Apart from constant keys and bounds nothing is shared between calls, so
 * they may come in any order.
 */
#include "model/BlockModel.h"

#include "platform/Json.h"

#include <QJsonArray>

#include <algorithm>

namespace vesper {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kLastMinuteOfDay = 1439;

// Moves a minute to the nearer end of the day instead of wrapping it round: 1440 becomes 1439, not
// 0, and -5 becomes 0.
qint64 clampMinuteOfDay(qint64 minute)
{
    return std::clamp<qint64>(minute, 0, kLastMinuteOfDay);
}

/// One-time and recurring blocks share their break ranges; the used count never exceeds the clamped limit.
template <typename Block> void clampBreakFields(Block& block)
{
    block.breakDurationMinutes = std::clamp<qint64>(block.breakDurationMinutes, 0, kMaximumBreakDurationMinutes);
    block.breakLimitCount = std::clamp<qint64>(block.breakLimitCount, 0, kMaximumBreakLimitCount);
    // The limit has to be clamped before this line, since it is the upper bound here. A stored
    // limit of 25 with 12 used becomes 10 and 10; a limit of -1 becomes 0 and takes the used count
    // to 0 with it.
    block.breaksUsedCount = std::min(std::max<qint64>(block.breaksUsedCount, 0), block.breakLimitCount);
}

/// The three break keys of a stored block, 0 when missing; the ranges are applied by the block's make().
struct StoredBreakFields
{
    qint64 durationMinutes = 0;
    qint64 limitCount = 0;
    qint64 usedCount = 0;
};

// Returns the numbers as stored, so the used count may still exceed the limit here. Do not use
// them before make() has clamped them.
StoredBreakFields readBreakFields(const json::ObjectReader& reader)
{
    return StoredBreakFields{
        .durationMinutes = reader.optionalInt(u"breakDurationMinutes"_s).value_or(0),
        .limitCount = reader.optionalInt(u"breakLimitCount"_s).value_or(0),
        .usedCount = reader.optionalInt(u"breaksUsedCount"_s).value_or(0),
    };
}

// Works for any block type that names its three break fields this way. Zeros are written too,
// unlike absent optionals, which get no key.
template <typename Block> void writeBreakFields(QJsonObject& object, const Block& block)
{
    object.insert(u"breakDurationMinutes"_s, block.breakDurationMinutes);
    object.insert(u"breakLimitCount"_s, block.breakLimitCount);
    object.insert(u"breaksUsedCount"_s, block.breaksUsedCount);
}

QJsonArray writeStrings(const QStringList& strings)
{
    return QJsonArray::fromStringList(strings);
}

// Reading and writing a condition share these keys. Changing one would make conditions already
// stored under the old key fail the count of case keys in the reader.
const QString kAlwaysKey = u"always"_s;
const QString kScheduledKey = u"scheduled"_s;
const QString kUsageLimitKey = u"usageLimit"_s;

} // namespace

bool isAllowedDayStartHour(qint64 hour)
{
    return hour == 0 || hour == 2 || hour == 4 || hour == 6 || hour == 8;
}

bool isAllowedTemporaryDisableMinutes(qint64 minutes)
{
    return minutes == 5 || minutes == 15 || minutes == 30 || minutes == 60;
}

HardBlockSettings JsonCodec<HardBlockSettings>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    HardBlockSettings settings;
    // The fallbacks here repeat the member initialisers of HardBlockSettings. Change both
    // together, or an object lacking a key will read differently from default-constructed
    // settings.
    settings.lockModeEnabled = reader.optionalBool(u"lockModeEnabled"_s).value_or(true);
    settings.preventQuitDuringBlock = reader.optionalBool(u"preventQuitDuringBlock"_s).value_or(true);
    // Start at login cannot be switched off: a stored value must still be a boolean, but true always wins.
    reader.optionalBool(u"startAtLoginEnabled"_s);
    settings.startAtLoginEnabled = true;
    settings.alwaysOnEnabled = reader.optionalBool(u"alwaysOnEnabled"_s).value_or(false);
    const auto minutes = reader.optionalInt(u"recurringRuleTemporaryDisableMinutes"_s);
    // A missing length, or one outside the list such as 20, leaves the member's default of 15; it
    // is not moved to the nearest allowed length.
    if (minutes && isAllowedTemporaryDisableMinutes(*minutes))
        settings.recurringRuleTemporaryDisableMinutes = *minutes;
    return settings;
}

// Stores startAtLoginEnabled as held, so a false set in memory is written as false, yet comes back
// as true from read().
QJsonObject JsonCodec<HardBlockSettings>::write(const HardBlockSettings& settings)
{
    return QJsonObject{
        {u"lockModeEnabled"_s, settings.lockModeEnabled},
        {u"preventQuitDuringBlock"_s, settings.preventQuitDuringBlock},
        {u"startAtLoginEnabled"_s, settings.startAtLoginEnabled},
        {u"alwaysOnEnabled"_s, settings.alwaysOnEnabled},
        {u"recurringRuleTemporaryDisableMinutes"_s, settings.recurringRuleTemporaryDisableMinutes},
    };
}

HardBlockTarget JsonCodec<HardBlockTarget>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Initialisers in braces are evaluated in the order written, so when several keys are bad, the
    // first one in this list decides which error is thrown. The other readers built this way
    // behave alike.
    return HardBlockTarget{
        .appName = reader.requiredString(u"appName"_s),
        .bundleIdentifier = reader.requiredString(u"bundleIdentifier"_s),
        .applicationPath = reader.optionalString(u"applicationPath"_s),
    };
}

QJsonObject JsonCodec<HardBlockTarget>::write(const HardBlockTarget& target)
{
    QJsonObject object{
        {u"appName"_s, target.appName},
        {u"bundleIdentifier"_s, target.bundleIdentifier},
    };
    // The path is left out altogether when the optional is empty, rather than stored as an empty
    // string, so the two states stay distinct.
    json::insertOptional(object, u"applicationPath"_s, target.applicationPath,
                         [](const QString& text) { return QJsonValue(text); });
    return object;
}

GroupAppTarget JsonCodec<GroupAppTarget>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return GroupAppTarget{
        .appName = reader.requiredString(u"appName"_s),
        .bundleIdentifier = reader.requiredString(u"bundleIdentifier"_s),
    };
}

QJsonObject JsonCodec<GroupAppTarget>::write(const GroupAppTarget& target)
{
    return QJsonObject{
        {u"appName"_s, target.appName},
        {u"bundleIdentifier"_s, target.bundleIdentifier},
    };
}

AppGroup JsonCodec<AppGroup>::read(const QJsonValue& value, const QString& path, Date readingTime)
{
    const json::ObjectReader reader(value, path);
    // Kept in a local because it is also the fallback for updatedAt. With neither date stored,
    // both become readingTime, and a later reading gives a later time until the group has been
    // written back.
    const Date createdAt = reader.optionalDate(u"createdAt"_s).value_or(readingTime);
    // The id is read first, as before, so that a group without one is refused before its other fields are read.
    const QUuid id = reader.requiredUuid(u"id"_s);
    // The inner braces fill the GroupDefinition base; the three values after them are positional
    // and must follow the order of AppGroup's members. Swapping the two dates would still compile,
    // as both are of type Date.
    return AppGroup{
        {
            .name = reader.requiredString(u"name"_s),
            .appTargets = reader.arrayOrEmpty(u"appTargets"_s, fromJson<GroupAppTarget>),
            .websiteHosts = reader.arrayOrEmpty(u"websiteHosts"_s, json::readString),
            .websiteKeywords = reader.arrayOrEmpty(u"websiteKeywords"_s, json::readString),
            .blocksAdultSites = reader.optionalBool(u"blocksAdultSites"_s).value_or(false),
        },
        id,
        createdAt,
        reader.optionalDate(u"updatedAt"_s).value_or(createdAt),
    };
}

// Both dates are written every time, so a group that was given fallback dates on reading keeps
// them from its first write onwards.
QJsonObject JsonCodec<AppGroup>::write(const AppGroup& group)
{
    return QJsonObject{
        {u"id"_s, json::writeUuid(group.id)},
        {u"name"_s, group.name},
        {u"appTargets"_s, json::writeArray(group.appTargets, toJson<GroupAppTarget>)},
        {u"websiteHosts"_s, writeStrings(group.websiteHosts)},
        {u"websiteKeywords"_s, writeStrings(group.websiteKeywords)},
        {u"blocksAdultSites"_s, group.blocksAdultSites},
        {u"createdAt"_s, json::writeDate(group.createdAt)},
        {u"updatedAt"_s, json::writeDate(group.updatedAt)},
    };
}

// Works on its own copy and may be applied repeatedly, since values already in range do not
// change. A duration of 900 becomes 720. The dates are not compared: a blockedUntil earlier than
// startedAt is kept.
SessionBlock SessionBlock::make(SessionBlock fields)
{
    clampBreakFields(fields);
    return fields;
}

SessionBlock JsonCodec<SessionBlock>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Read ahead of the block's own fields, so an error thrown for a break key comes before one
    // for the id.
    const StoredBreakFields breaks = readBreakFields(reader);
    return SessionBlock::make({
        .id = reader.requiredUuid(u"id"_s),
        .groupID = reader.requiredUuid(u"groupID"_s),
        .startedAt = reader.requiredDate(u"startedAt"_s),
        .blockedUntil = reader.requiredDate(u"blockedUntil"_s),
        .strictMode = reader.requiredBool(u"strictMode"_s),
        .strictUnlockRequestedAt = reader.optionalDate(u"strictUnlockRequestedAt"_s),
        .breakDurationMinutes = breaks.durationMinutes,
        .breakLimitCount = breaks.limitCount,
        .breaksUsedCount = breaks.usedCount,
        .activeBreakUntil = reader.optionalDate(u"activeBreakUntil"_s),
    });
}

QJsonObject JsonCodec<SessionBlock>::write(const SessionBlock& block)
{
    QJsonObject object{
        {u"id"_s, json::writeUuid(block.id)},
        {u"groupID"_s, json::writeUuid(block.groupID)},
        {u"startedAt"_s, json::writeDate(block.startedAt)},
        {u"blockedUntil"_s, json::writeDate(block.blockedUntil)},
        {u"strictMode"_s, block.strictMode},
    };
    // QJsonObject keeps its keys sorted, so inserting the optional dates around the break fields
    // has no effect on the stored order.
    json::insertOptional(object, u"strictUnlockRequestedAt"_s, block.strictUnlockRequestedAt, json::writeDate);
    writeBreakFields(object, block);
    json::insertOptional(object, u"activeBreakUntil"_s, block.activeBreakUntil, json::writeDate);
    return object;
}

ScheduledWindow JsonCodec<ScheduledWindow>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    // Each minute is clamped on its own, so a window can collapse: 1440 to 1500 becomes 1439 to
    // 1439. It stays a scheduled window here; normalized() is what turns equal minutes into
    // always. A window of 0 to 1440 becomes 0 to 1439 and remains scheduled.
    return ScheduledWindow{
        .startMinuteOfDay = clampMinuteOfDay(reader.requiredInt(u"startMinuteOfDay"_s)),
        .endMinuteOfDay = clampMinuteOfDay(reader.requiredInt(u"endMinuteOfDay"_s)),
    };
}

QJsonObject JsonCodec<ScheduledWindow>::write(const ScheduledWindow& window)
{
    return QJsonObject{
        {u"startMinuteOfDay"_s, window.startMinuteOfDay},
        {u"endMinuteOfDay"_s, window.endMinuteOfDay},
    };
}

// Starts from a default condition so that the minutes stay 0. Equality and hashing include the
// unused payload, and a leftover value there would make two equal windows compare as different.
RecurringBlock::Condition RecurringBlock::Condition::scheduled(ScheduledWindow window)
{
    Condition condition;
    condition.m_kind = Kind::scheduled;
    condition.m_window = window;
    return condition;
}

// Takes the minutes unchecked: usageLimit(2) holds 2 until normalized() raises it to 5. This lets
// a condition be read and written back exactly as stored.
RecurringBlock::Condition RecurringBlock::Condition::usageLimit(qint64 minutesPerDay)
{
    Condition condition;
    condition.m_kind = Kind::usageLimit;
    condition.m_minutesPerDay = minutesPerDay;
    return condition;
}

// Builds a new condition through the factories instead of editing a copy, which leaves the payload
// of the other cases at its default. Normalising a result again gives the same result.
RecurringBlock::Condition RecurringBlock::Condition::normalized() const
{
    switch (m_kind) {
    case Kind::always:
        return always();
    case Kind::scheduled: {
        // Clamping first keeps the result a fixed point: a window that clamps to equal minutes is all day too,
        // as it would be once stored and read back.
        const ScheduledWindow window{clampMinuteOfDay(m_window.startMinuteOfDay),
                                     clampMinuteOfDay(m_window.endMinuteOfDay)};
        // A window of 540 to 540 becomes always and loses its minutes, so they cannot be recovered
        // afterwards. A window of 1320 to 360 is kept, because a start after the end means it runs
        // past midnight.
        if (window.startMinuteOfDay == window.endMinuteOfDay)
            return always();
        return scheduled(window);
    }
    case Kind::usageLimit:
        // A limit of 0 becomes 5 and 2000 becomes 1440, so 0 cannot be used to mean "no limit".
        return usageLimit(std::clamp(m_minutesPerDay, kMinimumUsageLimitMinutes, kMaximumUsageLimitMinutes));
    }
    // Reached only if m_kind holds none of the three enumerators; it gives the function a result
    // on that path as well.
    return always();
}

RecurringBlock::Condition JsonCodec<RecurringBlock::Condition>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    const QJsonObject& object = reader.object();
    // Only the three case keys count; any other key is ignored.
    const qsizetype caseKeyCount =
        object.contains(kAlwaysKey) + object.contains(kScheduledKey) + object.contains(kUsageLimitKey);
    // Each contains() adds 0 or 1. An empty object gives 0, and one with both "always" and
    // "scheduled" gives 2; both are refused. Past this check exactly one key is present, which is
    // why the usage limit at the end needs no test of its own.
    if (caseKeyCount != 1) {
        throw json::DecodingError(json::DecodingError::Kind::TypeMismatch, path,
                                  u"Invalid number of keys found, expected one."_s);
    }
    if (object.contains(kAlwaysKey)) {
        // Called for its check of the value alone; the result is dropped, because this case
        // carries no payload.
        json::readObject(object.value(kAlwaysKey), reader.pathOf(kAlwaysKey));
        return RecurringBlock::Condition::always();
    }
    if (object.contains(kScheduledKey)) {
        const json::ObjectReader payload(object.value(kScheduledKey), reader.pathOf(kScheduledKey));
        // The window sits one level deeper, under "_0": {"scheduled": {"_0": {"startMinuteOfDay":
        // 540, "endMinuteOfDay": 1020}}}. The writer must keep the same nesting.
        return RecurringBlock::Condition::scheduled(payload.required(u"_0"_s, fromJson<ScheduledWindow>));
    }
    const json::ObjectReader payload(object.value(kUsageLimitKey), reader.pathOf(kUsageLimitKey));
    return RecurringBlock::Condition::usageLimit(payload.requiredInt(u"minutesPerDay"_s));
}

QJsonObject JsonCodec<RecurringBlock::Condition>::write(const RecurringBlock::Condition& condition)
{
    switch (condition.kind()) {
    case RecurringBlock::Condition::Kind::always:
        break;
    case RecurringBlock::Condition::Kind::scheduled:
        return QJsonObject{{kScheduledKey, QJsonObject{{u"_0"_s, toJson(condition.window())}}}};
    case RecurringBlock::Condition::Kind::usageLimit:
        return QJsonObject{{kUsageLimitKey, QJsonObject{{u"minutesPerDay"_s, condition.minutesPerDay()}}}};
    }
    // The always case breaks out of the switch to here and is stored as {"always": {}}. The empty
    // object is needed, since read() passes the value under that key to readObject().
    return QJsonObject{{kAlwaysKey, QJsonObject()}};
}

// The two steps touch separate fields, so their order is free. A rule with a window of 600 to 600,
// a limit of 12 and 11 breaks used comes out as always, with a limit of 10 and 10 used. All other
// fields pass through unchanged.
RecurringBlock RecurringBlock::make(RecurringBlock fields)
{
    fields.condition = fields.condition.normalized();
    clampBreakFields(fields);
    return fields;
}

RecurringBlock JsonCodec<RecurringBlock>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    const StoredBreakFields breaks = readBreakFields(reader);
    // The condition arrives here as its own codec reads it, and make() then normalises it: a
    // stored usage limit of 3 minutes is still 3 in the argument and 5 in the returned rule.
    return RecurringBlock::make({
        .id = reader.requiredUuid(u"id"_s),
        .groupID = reader.requiredUuid(u"groupID"_s),
        .strictMode = reader.requiredBool(u"strictMode"_s),
        .strictUnlockRequestedAt = reader.optionalDate(u"strictUnlockRequestedAt"_s),
        .condition = reader.required(u"condition"_s, fromJson<RecurringBlock::Condition>),
        .isEnabled = reader.requiredBool(u"isEnabled"_s),
        .createdAt = reader.requiredDate(u"createdAt"_s),
        .breakDurationMinutes = breaks.durationMinutes,
        .breakLimitCount = breaks.limitCount,
        .breaksUsedCount = breaks.usedCount,
        .activeBreakUntil = reader.optionalDate(u"activeBreakUntil"_s),
        .breakUsageDayStart = reader.optionalDate(u"breakUsageDayStart"_s),
        .temporaryDisableUntil = reader.optionalDate(u"temporaryDisableUntil"_s),
    });
}

QJsonObject JsonCodec<RecurringBlock>::write(const RecurringBlock& block)
{
    QJsonObject object{
        {u"id"_s, json::writeUuid(block.id)}, {u"groupID"_s, json::writeUuid(block.groupID)},
        {u"strictMode"_s, block.strictMode},  {u"condition"_s, toJson(block.condition)},
        {u"isEnabled"_s, block.isEnabled},    {u"createdAt"_s, json::writeDate(block.createdAt)},
    };
    json::insertOptional(object, u"strictUnlockRequestedAt"_s, block.strictUnlockRequestedAt, json::writeDate);
    writeBreakFields(object, block);
    json::insertOptional(object, u"activeBreakUntil"_s, block.activeBreakUntil, json::writeDate);
    json::insertOptional(object, u"breakUsageDayStart"_s, block.breakUsageDayStart, json::writeDate);
    json::insertOptional(object, u"temporaryDisableUntil"_s, block.temporaryDisableUntil, json::writeDate);
    return object;
}

// A minute such as 1500 comes through unchanged, so code using these settings cannot count on the
// 0...1439 range that reading a ScheduledWindow gives.
BedtimeSettings JsonCodec<BedtimeSettings>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    return BedtimeSettings{
        .isEnabled = reader.requiredBool(u"isEnabled"_s),
        .startMinuteOfDay = reader.requiredInt(u"startMinuteOfDay"_s),
        .endMinuteOfDay = reader.requiredInt(u"endMinuteOfDay"_s),
    };
}

QJsonObject JsonCodec<BedtimeSettings>::write(const BedtimeSettings& settings)
{
    return QJsonObject{
        {u"isEnabled"_s, settings.isEnabled},
        {u"startMinuteOfDay"_s, settings.startMinuteOfDay},
        {u"endMinuteOfDay"_s, settings.endMinuteOfDay},
    };
}

DayBoundarySettings JsonCodec<DayBoundarySettings>::read(const QJsonValue& value, const QString& path)
{
    const json::ObjectReader reader(value, path);
    DayBoundarySettings settings;
    // A missing hour or one off the list, such as 3, leaves startHour at its default of 4.
    if (const auto hour = reader.optionalInt(u"startHour"_s); hour && isAllowedDayStartHour(*hour))
        settings.startHour = *hour;
    // A refused hour leaves the optional empty, which also costs the pending change its instant
    // below: a pending hour of 5 with a valid date drops both, while startHour stays as read.
    if (const auto hour = reader.optionalInt(u"pendingStartHour"_s); hour && isAllowedDayStartHour(*hour))
        settings.pendingStartHour = *hour;
    // The instant is not compared with the current time. A pending change whose moment has passed
    // is returned still pending, and startHour is not updated here.
    settings.pendingEffectiveAt = reader.optionalDate(u"pendingEffectiveAt"_s);
    // A pending change needs both its hour and its instant.
    if (!settings.pendingStartHour || !settings.pendingEffectiveAt) {
        // Both are reset without asking which one was missing, as resetting an empty optional does
        // nothing.
        settings.pendingStartHour.reset();
        settings.pendingEffectiveAt.reset();
    }
    return settings;
}

// Each pending field is written on its own, without checking for the other. If just one of them is
// set, it is stored, and the next read() drops it.
QJsonObject JsonCodec<DayBoundarySettings>::write(const DayBoundarySettings& settings)
{
    QJsonObject object{{u"startHour"_s, settings.startHour}};
    json::insertOptional(object, u"pendingStartHour"_s, settings.pendingStartHour,
                         [](qint64 hour) { return QJsonValue(hour); });
    json::insertOptional(object, u"pendingEffectiveAt"_s, settings.pendingEffectiveAt, json::writeDate);
    return object;
}

} // namespace vesper
