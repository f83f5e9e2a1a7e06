/*
 * Turns the sheet's targets and suggestions into plain values, keeping no state between calls. The
 * three target builders fill the same struct, and each takes its canRemove from the Removals
 * passed in, so a row is only as current as that snapshot.
 */
#include "ui/rules/GroupSheetRows.h"

namespace vesper::ui {

RemoveButtonLook removeButtonLook(bool canRemove)
{
    if (canRemove)
        return {.foregroundOpacity = 1, .fillsWithControlBackground = false, .fillOpacity = 0.9, .opacity = 1};
    return {.foregroundOpacity = 0.45, .fillsWithControlBackground = true, .fillOpacity = 0.75, .opacity = 0.8};
}

TargetRowContent appTargetRow(const GroupSheetModel::Removals& removals, const GroupAppTarget& target)
{
    // Tooltip and removal check both go by the bundle identifier, so two applications with the
    // same name are still judged apart.
    return {.title = target.appName,
            .caption = bundleIdentifierCaption(target.bundleIdentifier),
            .tooltip = {RemovalLockTooltip::Kind::app, target.bundleIdentifier},
            .canRemove = removals.appRemovable(target.bundleIdentifier)};
}

TargetRowContent websiteTargetRow(const GroupSheetModel::Removals& removals, const QString& entry)
{
    // The title keeps the entry's case while the tooltip gets it in lower case: Example.com is
    // shown, example.com goes to the tooltip.
    return {.title = entry,
            .caption = QString(),
            .tooltip = {RemovalLockTooltip::Kind::website, entry.toLower()},
            .canRemove = removals.textRemovable(entry, removals.savedHosts)};
}

TargetRowContent keywordTargetRow(const GroupSheetModel::Removals& removals, const QString& entry)
{
    return {.title = entry,
            .caption = QString(),
            .tooltip = {RemovalLockTooltip::Kind::keyword, entry.toLower()},
            .canRemove = removals.textRemovable(entry, removals.savedKeywords)};
}

SuggestionRowContent suggestionRow(const GroupSheetModel& model, const BlockSuggestion& suggestion)
{
    // Asked once, so the flag and the icon cannot disagree.
    const bool selected = model.isSuggestionSelected(suggestion);
    return {.title = suggestion.title,
            .kindLabel =
                suggestion.kind == BlockSuggestion::Kind::app ? QStringLiteral("App") : QStringLiteral("Website"),
            .durationText = suggestionDurationText(suggestion.duration),
            .isSelected = selected,
            .iconName = selected ? QStringLiteral("checkmark-circle-fill") : QStringLiteral("plus-circle-fill")};
}

} // namespace vesper::ui
