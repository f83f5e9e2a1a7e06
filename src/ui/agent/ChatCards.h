#pragma once

#include "agent/BlockAgentChatViewModel.h"

#include <QList>
#include <QString>

namespace vesper::ui::chat {

/// How a card row is set: the title, an ink caption in semibold, a muted caption, an ink caption with room
/// around it (a recommendation's message), a muted small caption, or a faint divider line.
enum class CardRowStyle { title, strong, detail, message, hint, divider };

struct CardRow
{
    CardRowStyle style = CardRowStyle::detail;
    QString text{};

    bool operator==(const CardRow&) const = default;
};

/// White on green, ink on beige, or red on a red tint.
enum class PillStyle { primary, secondary, reject };

struct CardButton
{
    using Action = void (agent::BlockAgentChatViewModel::*)();

    QString label{};
    PillStyle style = PillStyle::secondary;
    Action action = nullptr;
    /// The label in semibold rather than medium weight.
    bool semibold = false;
    int horizontalInset = 16;
    /// The button opens a sheet that this window cannot show yet.
    bool enabled = true;
};

/// What a proposal card shows, top to bottom, and its buttons.
struct CardContent
{
    QList<CardRow> rows{};
    QList<CardButton> buttons{};
};

/// The 12-hour clock text of a minute of the day, clamped to 0...1439: "9:00 AM", "12:05 AM", "11:59 PM".
QString timeOfDayText(qint64 minuteOfDay);
/// "One-time • 45m • Strict: Off" and its sisters for the other kinds.
QString blockSuggestionSummary(const AgentBlockSuggestion& suggestion);
/// "One-time block: 30 minutes", "Recurring block: 10:00 PM–7:00 AM daily" and the like.
QString bundleBlockLine(const agent::PendingGroupBlockBundle::BlockKind& kind);
/// What a card names of a group's targets: app names, then hosts, then "Adult sites"; keywords are not listed.
QStringList bundleTargets(const GroupDefinition& group);
/// The group sheet's starting draft for a suggested group: its id, name and targets.
AppGroupDraft groupDraft(const agent::PendingGroupSuggestion& suggestion);
/// An event line that says something was dismissed or not blocked gets the muted minus icon.
bool isNegativeEventText(const QString& text);

/// The cards, in the order the panel stacks them. editorAvailable says whether the group or block sheet can be
/// opened from here; without it the card's Edit is shown but disabled.
CardContent groupSuggestionCard(const agent::PendingGroupSuggestion& suggestion, bool editorAvailable);
CardContent postGroupBlockChoiceCard(const agent::PendingPostGroupBlockChoice& choice);
CardContent groupBlockBundleCard(const agent::PendingGroupBlockBundle& bundle);
/// targets: what the suggested block's group holds now (bundleTargets), named on the card.
CardContent blockSuggestionCard(const AgentBlockSuggestion& suggestion, bool editorAvailable,
                                const QStringList& targets = {});
CardContent agentMutationCard(const agent::PendingAgentMutation& mutation);

} // namespace vesper::ui::chat
