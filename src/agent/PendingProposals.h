#pragma once

#include "model/BlockModel.h"
#include "model/HistoryRecords.h"
#include "model/Suggestions.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace vesper::agent {

// The proposals of the Block Agent that wait for the user's decision, each shown as a card while its slot holds it.

using SuggestionSource = AgentBlockSuggestion::Source;
using RecommendationCategory = DailyRecommendationRecord::Category;

/// A proposed new app group.
struct PendingGroupSuggestion : GroupDefinition
{
    QUuid id{};
    SuggestionSource source = SuggestionSource::chat;

    bool operator==(const PendingGroupSuggestion&) const = default;
};

/// The offer to block a group just created from a suggestion.
struct PendingPostGroupBlockChoice
{
    QUuid id{};
    QUuid groupID{};
    QString groupName{};

    bool operator==(const PendingPostGroupBlockChoice&) const = default;
};

/// A proposed new group together with its block.
struct PendingGroupBlockBundle : GroupDefinition
{
    /// A one-time block of the given minutes, or a recurring block with its condition.
    struct BlockKind
    {
        std::optional<qint64> oneTimeDurationMinutes{};
        RecurringBlock::Condition recurringCondition{};

        static BlockKind oneTime(qint64 durationMinutes) { return {.oneTimeDurationMinutes = durationMinutes}; }
        static BlockKind recurring(RecurringBlock::Condition condition) { return {.recurringCondition = condition}; }
        bool isOneTime() const { return oneTimeDurationMinutes.has_value(); }
        bool operator==(const BlockKind&) const = default;
    };

    QUuid id{};
    BlockKind blockKind{};
    bool strictMode = false;
    std::optional<QString> recommendationMessage{};
    std::optional<RecommendationCategory> recommendationCategory{};
    SuggestionSource source = SuggestionSource::chat;

    bool operator==(const PendingGroupBlockBundle&) const = default;
};

// The four kinds of a proposed change: the complete new contents of a group, a deletion, a one-time block's new
// length from now, a recurring rule's complete new settings.
struct MutationUpdateGroup : GroupDefinition
{
    QUuid groupID{};
    bool operator==(const MutationUpdateGroup&) const = default;
};
struct MutationDeleteGroup
{
    QUuid groupID{};
    QString groupName{};
    bool operator==(const MutationDeleteGroup&) const = default;
};
struct MutationEditOneTimeBlock
{
    QUuid blockID{};
    qint64 durationMinutes = 0;
    bool operator==(const MutationEditOneTimeBlock&) const = default;
};
struct MutationEditRecurringBlock
{
    QUuid blockID{};
    QUuid groupID{};
    RecurringBlock::Condition condition{};
    bool strictMode = false;
    qint64 breakDurationMinutes = 0;
    qint64 breakLimitCount = 0;
    bool operator==(const MutationEditRecurringBlock&) const = default;
};

/// How many items of a long list a card names before it counts the rest.
constexpr qsizetype kItemsNamed = 5;

/// A card's text for a list: all of it when short, else the first few and "and N more".
inline QString firstFew(const QStringList& items, qsizetype named = kItemsNamed)
{
    if (items.size() <= named + 1)
        return items.join(QStringLiteral(", "));
    return items.first(named).join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(items.size() - named);
}

/// A proposed change to an existing group or block, with the preview lines of its card.
struct PendingAgentMutation
{
    using Kind =
        std::variant<MutationUpdateGroup, MutationDeleteGroup, MutationEditOneTimeBlock, MutationEditRecurringBlock>;

    QUuid id{};
    Kind kind{};
    QString title{};
    QStringList summary{};
    std::optional<QString> recommendationMessage{};
    std::optional<RecommendationCategory> recommendationCategory{};
    SuggestionSource source = SuggestionSource::chat;
    /// What the change makes stricter and what it makes looser, each a short phrase, for the card to say.
    QStringList tightens{};
    QStringList loosens{};

    bool operator==(const PendingAgentMutation&) const = default;
};

/// Which suggestion the group editor was opened on.
struct EditedPendingGroupContext
{
    QUuid suggestionID{};
    SuggestionSource source = SuggestionSource::chat;

    bool operator==(const EditedPendingGroupContext&) const = default;
};

} // namespace vesper::agent
