#pragma once

#include "model/BlockModel.h"
#include "model/Suggestions.h"
#include "platform/Date.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesper::agent {

/// The time of a UI action event: UTC, whole seconds, e.g. "2025-03-07T14:05:09Z".
QString isoTimestamp(Date instant);

/// "UI action event (ground truth): " and the object {source "ui_action", action, outcome, occurred_at} merged
/// with the details (a details key replaces a base key), compact with sorted keys; the serialization-failure text
/// after the prefix when JSON cannot hold a details value.
QString uiActionEventText(const QString& action, const QString& outcome, const QJsonObject& details, Date now);

/// What the block sheet created from an agent suggestion, for the "ui_block_created" context event.
struct CreatedBlockReport
{
    /// The settings the user submitted.
    struct Submitted
    {
        /// A one-time block's minutes; none for a recurring block, whose condition is given instead.
        std::optional<qint64> oneTimeDurationMinutes{};
        RecurringBlock::Condition condition{};
        qint64 breakMinutes = 0;
        qint64 breakLimit = 0;
    };

    QUuid suggestionID{};
    QUuid groupID{};
    /// None when the group no longer exists.
    std::optional<QString> groupName{};
    bool strictMode = false;
    Submitted submitted{};
    AgentBlockSuggestion::Kind suggestedKind{};
};

/// The "ui_block_created ..." text: ids, quoted group name, block type, strictness, the submitted settings and
/// then the proposed kind, so the first duration or limit in it is always the submitted one.
QString uiBlockCreatedText(const CreatedBlockReport& report);

/// Capture group 1 of the pattern's first match in the text; none without a match, a group or a valid pattern.
std::optional<QString> firstCapture(const QString& text, const QString& pattern);

/// The transcript line for an agent context event: "Block started: <group> (<details>)." for a
/// "ui_block_created" text, "Block updated." for anything else.
QString blockEventSummary(const QString& text);

} // namespace vesper::agent
