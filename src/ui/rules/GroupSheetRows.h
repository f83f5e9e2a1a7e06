#pragma once

#include "model/BlockModel.h"
#include "model/Suggestions.h"
#include "ui/rules/GroupSheetModel.h"

#include <QString>

namespace vesper::ui {

// What the rows of the group sheet's targets step show, as values: the sheet paints them, tests read them.

/// The look of a target's remove button: normal while the target may go, dimmed while a strict block keeps it.
struct RemoveButtonLook
{
    /// Of the secondary text colour.
    double foregroundOpacity = 1;
    /// The fill: the control background when true, else the window background.
    bool fillsWithControlBackground = false;
    double fillOpacity = 0.9;
    /// Of the whole button.
    double opacity = 1;

    bool operator==(const RemoveButtonLook&) const = default;
};

RemoveButtonLook removeButtonLook(bool canRemove);

/// One application, website or keyword of the lists.
struct TargetRowContent
{
    QString title{};
    /// The caption under an application's name; empty for websites and keywords.
    QString caption{};
    RemovalLockTooltip tooltip{};
    bool canRemove = true;

    bool operator==(const TargetRowContent&) const = default;
};

TargetRowContent appTargetRow(const GroupSheetModel::Removals& removals, const GroupAppTarget& target);
TargetRowContent websiteTargetRow(const GroupSheetModel::Removals& removals, const QString& entry);
TargetRowContent keywordTargetRow(const GroupSheetModel::Removals& removals, const QString& entry);

/// One suggestion of the week.
struct SuggestionRowContent
{
    QString title{};
    /// "App" or "Website".
    QString kindLabel{};
    QString durationText{};
    bool isSelected = false;
    /// The icon of the toggle: a green check when selected, else a plus.
    QString iconName{};

    bool operator==(const SuggestionRowContent&) const = default;
};

SuggestionRowContent suggestionRow(const GroupSheetModel& model, const BlockSuggestion& suggestion);

} // namespace vesper::ui
