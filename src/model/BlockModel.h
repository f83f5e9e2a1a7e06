#pragma once

#include "model/JsonCodec.h"
#include "model/RawValue.h"
#include "model/ValueHash.h"
#include "platform/Date.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <optional>
#include <tuple>

namespace vesper {

// The vocabulary of blocking: what a group blocks, when a block holds, and the settings that tune it.
// Each stored value has a JsonCodec. Its reader throws json::DecodingError; out-of-range numbers are clamped or
// replaced on reading, never refused. Its writer leaves absent optionals out and stores exactly what it is given.
// Each value lists its fields once in fields(), which its hash is made from.
// Every field has an initialiser, so that designated initialisers may leave any of them out.

enum class BlockStrength { soft, hard };

template <> struct RawValueTable<BlockStrength>
{
    static constexpr const char* typeName = "BlockStrength";
    static constexpr std::array cases{
        std::pair{BlockStrength::soft, u"soft"},
        std::pair{BlockStrength::hard, u"hard"},
    };
};

/// The bounds of a recurring rule's figures; stored values outside them are clamped on reading.
inline constexpr qint64 kMinimumUsageLimitMinutes = 5;
inline constexpr qint64 kMaximumUsageLimitMinutes = 1440;
inline constexpr qint64 kMaximumBreakDurationMinutes = 720;
inline constexpr qint64 kMaximumBreakLimitCount = 10;

/// The hours at which a usage day may begin: 0, 2, 4, 6, 8.
bool isAllowedDayStartHour(qint64 hour);
/// The lengths a recurring block may be paused for: 5, 15, 30, 60 minutes.
bool isAllowedTemporaryDisableMinutes(qint64 minutes);

struct HardBlockSettings
{
    bool lockModeEnabled = true;
    bool preventQuitDuringBlock = true;
    bool startAtLoginEnabled = true;
    bool alwaysOnEnabled = false;
    qint64 recurringRuleTemporaryDisableMinutes = 15;

    auto fields() const
    {
        return std::tie(lockModeEnabled, preventQuitDuringBlock, startAtLoginEnabled, alwaysOnEnabled,
                        recurringRuleTemporaryDisableMinutes);
    }
    friend size_t qHash(const HardBlockSettings& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const HardBlockSettings&) const = default;
};

/// Every key is optional; a stored "startAtLoginEnabled" must be a boolean but the result always holds true.
template <> struct JsonCodec<HardBlockSettings>
{
    static HardBlockSettings read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const HardBlockSettings& settings);
};

struct HardBlockTarget
{
    QString appName{};
    QString bundleIdentifier{};
    std::optional<QString> applicationPath{};

    const QString& id() const { return bundleIdentifier; }
    auto fields() const { return std::tie(appName, bundleIdentifier, applicationPath); }
    friend size_t qHash(const HardBlockTarget& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const HardBlockTarget&) const = default;
};

template <> struct JsonCodec<HardBlockTarget>
{
    static HardBlockTarget read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const HardBlockTarget& target);
};

struct GroupAppTarget
{
    QString appName{};
    QString bundleIdentifier{};

    const QString& id() const { return bundleIdentifier; }
    auto fields() const { return std::tie(appName, bundleIdentifier); }
    friend size_t qHash(const GroupAppTarget& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const GroupAppTarget&) const = default;
};

template <> struct JsonCodec<GroupAppTarget>
{
    static GroupAppTarget read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const GroupAppTarget& target);
};

/// What a group is: its name and what it blocks. The stored group, its draft and the Block Agent's proposals of a
/// group each extend it, so they are initialised with it first: AppGroup{{.name = name}, id}.
struct GroupDefinition
{
    QString name{};
    QList<GroupAppTarget> appTargets{};
    QStringList websiteHosts{};
    QStringList websiteKeywords{};
    bool blocksAdultSites = false;

    auto fields() const { return std::tie(name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites); }
    friend size_t qHash(const GroupDefinition& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const GroupDefinition&) const = default;
};

struct AppGroup : GroupDefinition
{
    QUuid id{};
    Date createdAt{};
    Date updatedAt{};

    auto fields() const
    {
        return std::tie(id, name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites, createdAt, updatedAt);
    }
    friend size_t qHash(const AppGroup& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const AppGroup&) const = default;
};

/// A group stored without "createdAt" takes readingTime (the caller passes the system clock's now);
/// one without "updatedAt" takes its createdAt.
template <> struct JsonCodec<AppGroup>
{
    static AppGroup read(const QJsonValue& value, const QString& path, Date readingTime);
    static QJsonObject write(const AppGroup& group);
};

/// A group as proposed before it is saved; never stored.
struct AppGroupDraft : GroupDefinition
{
    QUuid id{};

    auto fields() const { return std::tie(id, name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites); }
    friend size_t qHash(const AppGroupDraft& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const AppGroupDraft&) const = default;
};

struct SessionBlock
{
    QUuid id{};
    QUuid groupID{};
    Date startedAt{};
    Date blockedUntil{};
    bool strictMode = false;
    std::optional<Date> strictUnlockRequestedAt{};
    qint64 breakDurationMinutes = 0;
    qint64 breakLimitCount = 0;
    qint64 breaksUsedCount = 0;
    std::optional<Date> activeBreakUntil{};

    /// Construction by fields, the way every block is created or rebuilt: the break fields are brought into
    /// their ranges (duration 0...720, limit 0...10, used 0...limit), everything else is kept.
    static SessionBlock make(SessionBlock fields);

    auto fields() const
    {
        return std::tie(id, groupID, startedAt, blockedUntil, strictMode, strictUnlockRequestedAt, breakDurationMinutes,
                        breakLimitCount, breaksUsedCount, activeBreakUntil);
    }
    friend size_t qHash(const SessionBlock& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const SessionBlock&) const = default;
};

template <> struct JsonCodec<SessionBlock>
{
    static SessionBlock read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const SessionBlock& block);
};

/// A daily window; an end before the start runs past midnight into the next day.
struct ScheduledWindow
{
    qint64 startMinuteOfDay = 0;
    qint64 endMinuteOfDay = 0;

    auto fields() const { return std::tie(startMinuteOfDay, endMinuteOfDay); }
    friend size_t qHash(const ScheduledWindow& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const ScheduledWindow&) const = default;
};

/// Both keys are required; each minute is clamped to 0...1439.
template <> struct JsonCodec<ScheduledWindow>
{
    static ScheduledWindow read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const ScheduledWindow& window);
};

struct RecurringBlock
{
    /// When a recurring block blocks: always, inside a daily window, or once a daily usage limit is used up.
    /// Only the payload of its own case is ever set, so comparing or hashing all members covers case and payload.
    class Condition
    {
    public:
        enum class Kind { always, scheduled, usageLimit };

        Condition() = default;
        static Condition always() { return Condition(); }
        static Condition scheduled(ScheduledWindow window);
        static Condition usageLimit(qint64 minutesPerDay);

        Kind kind() const { return m_kind; }
        /// The window of a scheduled condition; zero minutes for the other cases.
        const ScheduledWindow& window() const { return m_window; }
        /// The limit of a usage-limit condition; 0 for the other cases.
        qint64 minutesPerDay() const { return m_minutesPerDay; }

        /// A window whose start equals its end means all day (always); other windows are clamped to 0...1439,
        /// and a usage limit to 5...1440 minutes.
        Condition normalized() const;

        auto fields() const { return std::tie(m_kind, m_window, m_minutesPerDay); }
        friend size_t qHash(const Condition& value, size_t seed = 0) { return hashFields(value, seed); }
        bool operator==(const Condition&) const = default;

    private:
        Kind m_kind = Kind::always;
        ScheduledWindow m_window{};
        qint64 m_minutesPerDay = 0;
    };

    QUuid id{};
    QUuid groupID{};
    bool strictMode = false;
    std::optional<Date> strictUnlockRequestedAt{};
    Condition condition{};
    bool isEnabled = false;
    Date createdAt{};
    qint64 breakDurationMinutes = 0;
    qint64 breakLimitCount = 0;
    qint64 breaksUsedCount = 0;
    std::optional<Date> activeBreakUntil{};
    std::optional<Date> breakUsageDayStart{};
    std::optional<Date> temporaryDisableUntil{};

    /// Construction by fields, the way every rule is created or rebuilt: the condition is normalised and the
    /// break fields are brought into their ranges, as reading does.
    static RecurringBlock make(RecurringBlock fields);

    auto fields() const
    {
        return std::tie(id, groupID, strictMode, strictUnlockRequestedAt, condition, isEnabled, createdAt,
                        breakDurationMinutes, breakLimitCount, breaksUsedCount, activeBreakUntil, breakUsageDayStart,
                        temporaryDisableUntil);
    }
    friend size_t qHash(const RecurringBlock& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const RecurringBlock&) const = default;
};

/// Reads a condition as stored, its window clamped but not normalised (a rule event keeps it so).
template <> struct JsonCodec<RecurringBlock::Condition>
{
    static RecurringBlock::Condition read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const RecurringBlock::Condition& condition);
};
/// Reads a rule with its condition normalised and its break fields in range.
template <> struct JsonCodec<RecurringBlock>
{
    static RecurringBlock read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const RecurringBlock& block);
};

/// One line of the active-blocks list; never stored.
struct ActiveBlockEntry
{
    enum class Source { session, recurring };

    /// "session-" or "recurring-" followed by the block's id.
    QString id{};
    Source source = Source::session;
    QString groupName{};
    bool strictMode = false;
    QString subtitle{};
    std::optional<Date> blockedUntil{};

    auto fields() const { return std::tie(id, source, groupName, strictMode, subtitle, blockedUntil); }
    friend size_t qHash(const ActiveBlockEntry& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const ActiveBlockEntry&) const = default;
};

template <> struct RawValueTable<ActiveBlockEntry::Source>
{
    static constexpr const char* typeName = "Source";
    static constexpr std::array cases{
        std::pair{ActiveBlockEntry::Source::session, u"Session"},
        std::pair{ActiveBlockEntry::Source::recurring, u"Recurring"},
    };
};

struct BedtimeSettings
{
    bool isEnabled = false;
    qint64 startMinuteOfDay = 1380;
    qint64 endMinuteOfDay = 420;

    auto fields() const { return std::tie(isEnabled, startMinuteOfDay, endMinuteOfDay); }
    friend size_t qHash(const BedtimeSettings& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const BedtimeSettings&) const = default;
};

/// All three keys are required and nothing is clamped.
template <> struct JsonCodec<BedtimeSettings>
{
    static BedtimeSettings read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const BedtimeSettings& settings);
};

struct DayBoundarySettings
{
    qint64 startHour = 4;
    std::optional<qint64> pendingStartHour{};
    std::optional<Date> pendingEffectiveAt{};

    auto fields() const { return std::tie(startHour, pendingStartHour, pendingEffectiveAt); }
    friend size_t qHash(const DayBoundarySettings& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const DayBoundarySettings&) const = default;
};

/// Hours outside the allowed list are replaced; a pending change lacking its hour or its instant is dropped whole.
template <> struct JsonCodec<DayBoundarySettings>
{
    static DayBoundarySettings read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const DayBoundarySettings& settings);
};

} // namespace vesper
