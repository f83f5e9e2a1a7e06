#pragma once

#include "model/BlockModel.h"
#include "model/RawValue.h"
#include "model/ValueHash.h"
#include "platform/Date.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

namespace vesper {

// The rows of what is blocked now, the suggestion values, the two history records with their retention, and the
// values that the productivity trends publish. Every field has an initialiser, so that designated initialisers may
// leave any of them out.

// MARK: Blocked rows

/// One application that is blocked now.
struct BlockedApp
{
    QString appName{};
    QString bundleIdentifier{};
    Date blockedUntil{};
    BlockStrength strength = BlockStrength::soft;
    bool isLocked = false;

    const QString& id() const { return bundleIdentifier; }
    bool operator==(const BlockedApp&) const = default;
};

size_t qHash(const BlockedApp& row, size_t seed = 0);
/// "strength" defaults to soft and "isLocked" to false; every other key is required.
BlockedApp readBlockedApp(const QJsonValue& value, const QString& path);
QJsonObject writeBlockedApp(const BlockedApp& row);

/// One website host (or keyword or adult-list pseudo-host) that is blocked now.
struct BlockedWebsite
{
    QString host{};
    Date blockedUntil{};
    BlockStrength strength = BlockStrength::soft;
    bool isLocked = false;

    const QString& id() const { return host; }
    bool operator==(const BlockedWebsite&) const = default;
};

size_t qHash(const BlockedWebsite& row, size_t seed = 0);
BlockedWebsite readBlockedWebsite(const QJsonValue& value, const QString& path);
QJsonObject writeBlockedWebsite(const BlockedWebsite& row);

// MARK: Suggestions

/// An application or website that the group sheet offers to add to a group.
struct BlockSuggestion
{
    enum class Kind { app, website };

    Kind kind = Kind::app;
    QString title{};
    /// The bundle identifier of an application, the host of a website.
    QString identifier{};
    /// Seconds of use in the period that produced the suggestion.
    double duration = 0;

    /// "app:<bundle identifier>" or "website:<host>".
    QString id() const;
    bool operator==(const BlockSuggestion&) const = default;
};

QString rawValue(BlockSuggestion::Kind kind);

template <> struct EnumCases<BlockSuggestion::Kind>
{
    static constexpr const char* typeName = "Kind";
    static constexpr std::array all{BlockSuggestion::Kind::app, BlockSuggestion::Kind::website};
};

size_t qHash(const BlockSuggestion& suggestion, size_t seed = 0);

// MARK: Daily recommendation record

/// One recommendation of the Block Agent's daily run and what became of it.
struct DailyRecommendationRecord
{
    enum class Category { bedtime, morningFocus, usageLimit, strictUpgrade, restoreDeletedRule, other };
    enum class Outcome { suggested, accepted, rejected, ignored };

    QUuid id{};
    Date createdAt{};
    Category category = Category::other;
    QString recommendationMessage{};
    QString kind{};
    QString title{};
    QString details{};
    Outcome outcome = Outcome::suggested;
    /// When the outcome left suggested.
    std::optional<Date> resolvedAt{};

    bool operator==(const DailyRecommendationRecord&) const = default;
};

QString rawValue(DailyRecommendationRecord::Category category);
QString rawValue(DailyRecommendationRecord::Outcome outcome);

template <> struct EnumCases<DailyRecommendationRecord::Category>
{
    using Category = DailyRecommendationRecord::Category;
    static constexpr const char* typeName = "Category";
    static constexpr std::array all{Category::bedtime,       Category::morningFocus,       Category::usageLimit,
                                    Category::strictUpgrade, Category::restoreDeletedRule, Category::other};
};

template <> struct EnumCases<DailyRecommendationRecord::Outcome>
{
    using Outcome = DailyRecommendationRecord::Outcome;
    static constexpr const char* typeName = "Outcome";
    static constexpr std::array all{Outcome::suggested, Outcome::accepted, Outcome::rejected, Outcome::ignored};
};

size_t qHash(const DailyRecommendationRecord& record, size_t seed = 0);
/// "category" absent or null reads as other, "recommendationMessage" as empty text, "resolvedAt" as absent.
DailyRecommendationRecord readDailyRecommendationRecord(const QJsonValue& value, const QString& path);
QJsonObject writeDailyRecommendationRecord(const DailyRecommendationRecord& record);

// MARK: Agent suggestion and context

/// A block proposed by the Block Agent, waiting for the user's review.
struct AgentBlockSuggestion
{
    /// What kind of block is proposed, with its parameters. Only the parameters of its own case are ever set,
    /// so comparing all members compares case and parameters.
    class Kind
    {
    public:
        enum class Case { oneTime, recurringScheduled, recurringUsageLimit, recurringAlways };

        Kind() = default;
        static Kind oneTime(qint64 durationMinutes);
        static Kind recurringScheduled(qint64 startMinuteOfDay, qint64 endMinuteOfDay);
        static Kind recurringUsageLimit(qint64 minutesPerDay);
        static Kind recurringAlways() { return Kind(); }

        Case which() const { return m_case; }
        /// The parameters of the cases that carry them; 0 for the other cases.
        qint64 durationMinutes() const { return m_durationMinutes; }
        qint64 startMinuteOfDay() const { return m_startMinuteOfDay; }
        qint64 endMinuteOfDay() const { return m_endMinuteOfDay; }
        qint64 minutesPerDay() const { return m_minutesPerDay; }

        bool operator==(const Kind&) const = default;

    private:
        Case m_case = Case::recurringAlways;
        qint64 m_durationMinutes = 0;
        qint64 m_startMinuteOfDay = 0;
        qint64 m_endMinuteOfDay = 0;
        qint64 m_minutesPerDay = 0;
    };

    enum class Source { chat, dailyRecommendation };

    QUuid id{};
    QUuid groupID{};
    QString groupName{};
    bool strictMode = false;
    Kind kind{};
    std::optional<QString> recommendationMessage{};
    std::optional<DailyRecommendationRecord::Category> recommendationCategory{};
    Date createdAt{};
    Source source = Source::chat;

    bool operator==(const AgentBlockSuggestion&) const = default;
};

QString rawValue(AgentBlockSuggestion::Source source);

template <> struct EnumCases<AgentBlockSuggestion::Source>
{
    static constexpr const char* typeName = "Source";
    static constexpr std::array all{AgentBlockSuggestion::Source::chat,
                                    AgentBlockSuggestion::Source::dailyRecommendation};
};

size_t qHash(const AgentBlockSuggestion::Kind& kind, size_t seed = 0);
size_t qHash(const AgentBlockSuggestion& suggestion, size_t seed = 0);

/// The latest user action that the Block Agent should be told of.
struct AgentContextEvent
{
    QUuid id{};
    /// Trimmed and never empty.
    QString message{};
    Date createdAt{};

    bool operator==(const AgentContextEvent&) const = default;
};

size_t qHash(const AgentContextEvent& event, size_t seed = 0);

// MARK: Block rule event record

/// A recurring rule that was paused or deleted while it held.
struct BlockRuleEventRecord
{
    enum class Action { temporarilyDisabled, disabled, deletedWhileActive };
    enum class RuleKind { oneTime, recurring };

    QUuid id{};
    Date createdAt{};
    Action action = Action::temporarilyDisabled;
    RuleKind ruleKind = RuleKind::recurring;
    std::optional<QUuid> blockID{};
    std::optional<QUuid> groupID{};
    QString groupName{};
    QString ruleDescription{};
    /// Kept as it was stored, not normalised.
    std::optional<RecurringBlock::Condition> recurringCondition{};
    bool strictMode = false;
    std::optional<qint64> disableDurationMinutes{};

    bool operator==(const BlockRuleEventRecord&) const = default;
};

QString rawValue(BlockRuleEventRecord::Action action);
QString rawValue(BlockRuleEventRecord::RuleKind ruleKind);

template <> struct EnumCases<BlockRuleEventRecord::Action>
{
    using Action = BlockRuleEventRecord::Action;
    static constexpr const char* typeName = "Action";
    static constexpr std::array all{Action::temporarilyDisabled, Action::disabled, Action::deletedWhileActive};
};

template <> struct EnumCases<BlockRuleEventRecord::RuleKind>
{
    using RuleKind = BlockRuleEventRecord::RuleKind;
    static constexpr const char* typeName = "RuleKind";
    static constexpr std::array all{RuleKind::oneTime, RuleKind::recurring};
};

size_t qHash(const BlockRuleEventRecord& record, size_t seed = 0);
BlockRuleEventRecord readBlockRuleEventRecord(const QJsonValue& value, const QString& path);
QJsonObject writeBlockRuleEventRecord(const BlockRuleEventRecord& record);

// MARK: Retention

inline constexpr qint64 kDailyRecommendationRetentionDays = 365;
inline constexpr qint64 kBlockRuleEventRetentionDays = 30;

/// The records created within the last keepingDays days before now (at least one day; a record exactly at the
/// cutoff stays), newest first, records of equal time in their input order.
QList<DailyRecommendationRecord> pruneRecords(const QList<DailyRecommendationRecord>& records, qint64 keepingDays,
                                              Date now);
/// As above, and only events of recurring rules that were not simply disabled: nothing else is ever looked back on.
QList<BlockRuleEventRecord> pruneRecords(const QList<BlockRuleEventRecord>& records, qint64 keepingDays, Date now);

// MARK: Productivity values

enum class ProductivityLabel { distracting, neutral, productive };

QString rawValue(ProductivityLabel label);

template <> struct EnumCases<ProductivityLabel>
{
    static constexpr const char* typeName = "ProductivityLabel";
    static constexpr std::array all{ProductivityLabel::distracting, ProductivityLabel::neutral,
                                    ProductivityLabel::productive};
};

ProductivityLabel readProductivityLabel(const QJsonValue& value, const QString& path);
QJsonValue writeProductivityLabel(ProductivityLabel label);

/// Its identity is its raw value.
enum class ProductivityTrendsRange { sevenDays, thirtyDays, ninetyDays, allTime };

QString rawValue(ProductivityTrendsRange range);

template <> struct EnumCases<ProductivityTrendsRange>
{
    static constexpr const char* typeName = "ProductivityTrendsRange";
    static constexpr std::array all{ProductivityTrendsRange::sevenDays, ProductivityTrendsRange::thirtyDays,
                                    ProductivityTrendsRange::ninetyDays, ProductivityTrendsRange::allTime};
};

struct ProductivityTarget
{
    enum class Kind { app, website };

    QString identifier{};
    Kind kind = Kind::app;
    QString title{};
    double duration = 0;
    ProductivityLabel label = ProductivityLabel::neutral;

    const QString& id() const { return identifier; }
    bool operator==(const ProductivityTarget&) const = default;
};

QString rawValue(ProductivityTarget::Kind kind);

template <> struct EnumCases<ProductivityTarget::Kind>
{
    static constexpr const char* typeName = "Kind";
    static constexpr std::array all{ProductivityTarget::Kind::app, ProductivityTarget::Kind::website};
};

struct ProductivityTimeBucket
{
    QString id{};
    QString label{};
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;
    int sampleDayCount = 0;

    bool operator==(const ProductivityTimeBucket&) const = default;
};

struct ProductivityPeriodTotals
{
    double trackedDuration = 0;
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;

    bool operator==(const ProductivityPeriodTotals&) const = default;
};

struct ProductivityDayBucket
{
    QString id{};
    Date date{};
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;

    double totalDuration() const { return productiveDuration + neutralDuration + distractingDuration; }
    bool operator==(const ProductivityDayBucket&) const = default;
};

struct ProductivityHeatmapCell
{
    int weekdayIndex = 0;
    int hour = 0;
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;
    int sampleDayCount = 0;

    /// "<weekdayIndex>-<hour>", e.g. "3-14".
    QString id() const;
    bool operator==(const ProductivityHeatmapCell&) const = default;
};

struct ProductivityRoutineInsights
{
    int trackedDayCount = 0;
    std::optional<int> typicalFirstActivityMinuteOfDay{};
    std::optional<int> typicalLastActivityMinuteOfDay{};
    std::optional<int> scheduleVariationMinutes{};
    int lateNightDayCount = 0;
    double lateNightDuration = 0;
    int productiveMorningCount = 0;
    int distractingMorningCount = 0;
    int evaluatedMorningCount = 0;

    bool operator==(const ProductivityRoutineInsights&) const = default;
};

struct ProductivityFocusInsights
{
    double longestProductiveStreak = 0;
    int longProductiveStreakCount = 0;
    double longestDistractingStreak = 0;
    int longDistractingStreakCount = 0;

    bool operator==(const ProductivityFocusInsights&) const = default;
};

struct ProductivityTargetMovement
{
    QString identifier{};
    ProductivityTarget::Kind kind = ProductivityTarget::Kind::app;
    QString title{};
    double currentDuration = 0;
    double previousDuration = 0;

    const QString& id() const { return identifier; }
    bool operator==(const ProductivityTargetMovement&) const = default;
};

struct BlockFrictionInsight
{
    QString id{};
    QString groupName{};
    QString ruleDescription{};
    int disableCount = 0;
    int peakDailyDisableCount = 0;
    int activeDeletionCount = 0;

    bool operator==(const BlockFrictionInsight&) const = default;
};

struct ProductivityTrendsSnapshot
{
    Date generatedAt{};
    ProductivityTrendsRange range = ProductivityTrendsRange::thirtyDays;
    Date periodStart{};
    Date periodEnd{};
    std::optional<ProductivityPeriodTotals> previousPeriodTotals{};
    double lifetimeTrackedDuration = 0;
    double totalTrackedDuration = 0;
    double minimumTrackedDuration = 0;
    double productiveDuration = 0;
    double neutralDuration = 0;
    double distractingDuration = 0;
    QList<ProductivityTarget> topTargets{};
    QList<ProductivityDayBucket> dailyBuckets{};
    QList<ProductivityTimeBucket> weekdayBuckets{};
    QList<ProductivityTimeBucket> hourBuckets{};
    QList<ProductivityHeatmapCell> heatmapCells{};
    ProductivityRoutineInsights routineInsights{};
    ProductivityFocusInsights focusInsights{};
    QList<ProductivityTargetMovement> targetMovements{};
    QList<BlockFrictionInsight> blockFrictionInsights{};

    bool operator==(const ProductivityTrendsSnapshot&) const = default;
};

} // namespace vesper
