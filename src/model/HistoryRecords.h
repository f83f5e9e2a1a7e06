#pragma once

#include "model/BlockModel.h"
#include "model/JsonCodec.h"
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
#include <tuple>

namespace vesper {

// The two records that are kept for looking back (the daily recommendations and the rule events) and their
// retention. Every field has an initialiser, so that designated initialisers may leave any of them out.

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

    auto fields() const
    {
        return std::tie(id, createdAt, category, recommendationMessage, kind, title, details, outcome, resolvedAt);
    }
    friend size_t qHash(const DailyRecommendationRecord& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const DailyRecommendationRecord&) const = default;
};

template <> struct RawValueTable<DailyRecommendationRecord::Category>
{
    using Category = DailyRecommendationRecord::Category;
    static constexpr const char* typeName = "Category";
    static constexpr std::array cases{
        std::pair{Category::bedtime, u"bedtime"},
        std::pair{Category::morningFocus, u"morning_focus"},
        std::pair{Category::usageLimit, u"usage_limit"},
        std::pair{Category::strictUpgrade, u"strict_upgrade"},
        std::pair{Category::restoreDeletedRule, u"restore_deleted_rule"},
        std::pair{Category::other, u"other"},
    };
};

template <> struct RawValueTable<DailyRecommendationRecord::Outcome>
{
    using Outcome = DailyRecommendationRecord::Outcome;
    static constexpr const char* typeName = "Outcome";
    static constexpr std::array cases{
        std::pair{Outcome::suggested, u"suggested"},
        std::pair{Outcome::accepted, u"accepted"},
        std::pair{Outcome::rejected, u"rejected"},
        std::pair{Outcome::ignored, u"ignored"},
    };
};

/// "category" absent or null reads as other, "recommendationMessage" as empty text, "resolvedAt" as absent.
template <> struct JsonCodec<DailyRecommendationRecord>
{
    static DailyRecommendationRecord read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const DailyRecommendationRecord& record);
};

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

    auto fields() const
    {
        return std::tie(id, createdAt, action, ruleKind, blockID, groupID, groupName, ruleDescription,
                        recurringCondition, strictMode, disableDurationMinutes);
    }
    friend size_t qHash(const BlockRuleEventRecord& value, size_t seed = 0) { return hashFields(value, seed); }
    bool operator==(const BlockRuleEventRecord&) const = default;
};

template <> struct RawValueTable<BlockRuleEventRecord::Action>
{
    using Action = BlockRuleEventRecord::Action;
    static constexpr const char* typeName = "Action";
    static constexpr std::array cases{
        std::pair{Action::temporarilyDisabled, u"temporarilyDisabled"},
        std::pair{Action::disabled, u"disabled"},
        std::pair{Action::deletedWhileActive, u"deletedWhileActive"},
    };
};

template <> struct RawValueTable<BlockRuleEventRecord::RuleKind>
{
    using RuleKind = BlockRuleEventRecord::RuleKind;
    static constexpr const char* typeName = "RuleKind";
    static constexpr std::array cases{
        std::pair{RuleKind::oneTime, u"oneTime"},
        std::pair{RuleKind::recurring, u"recurring"},
    };
};

template <> struct JsonCodec<BlockRuleEventRecord>
{
    static BlockRuleEventRecord read(const QJsonValue& value, const QString& path);
    static QJsonObject write(const BlockRuleEventRecord& record);
};

// How many days each kind of record is kept.
inline constexpr qint64 kDailyRecommendationRetentionDays = 365;
inline constexpr qint64 kBlockRuleEventRetentionDays = 30;

/// The records created within the last keepingDays days before now (at least one day; a record exactly at the
/// cutoff stays), newest first, records of equal time in their input order.
QList<DailyRecommendationRecord> pruneRecords(const QList<DailyRecommendationRecord>& records, qint64 keepingDays,
                                              Date now);
/// As above, and only events of recurring rules that were not simply disabled: nothing else is ever looked back on.
QList<BlockRuleEventRecord> pruneRecords(const QList<BlockRuleEventRecord>& records, qint64 keepingDays, Date now);

} // namespace vesper
