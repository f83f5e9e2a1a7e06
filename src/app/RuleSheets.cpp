/*
 * Builds the group and block sheets on one shared tracker and application chooser, and opens them
 * window-modally without waiting for the user's answer.
 */
#include "app/RuleSheets.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "tracker/AppUsageTracker.h"
#include "ui/rules/BlockSheet.h"
#include "ui/rules/GroupSheet.h"

namespace vesper::app {

RuleSheets::RuleSheets(AppUsageTracker& tracker, std::shared_ptr<platform::AppChooser> chooser)
    : m_tracker(tracker), m_chooser(std::move(chooser))
{
}

RuleSheets::~RuleSheets() = default;

QDialog* RuleSheets::makeGroupSheet(ui::GroupSheetModel::Inputs inputs, QWidget* parent)
{
    // The chooser is dereferenced here, so it must not be null by the time a group sheet is made.
    return new ui::GroupSheet(m_tracker, AdultSiteBlocklist::shared(), *m_chooser, std::move(inputs), parent);
}

QDialog* RuleSheets::openGroupSheet(ui::GroupSheetModel::Inputs inputs, QWidget* parent)
{
    QDialog* sheet = makeGroupSheet(std::move(inputs), parent);
    // Set here rather than in makeGroupSheet, whose callers get a sheet without this attribute and
    // settle its lifetime themselves.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

QDialog* RuleSheets::openBlockSheet(std::optional<AgentBlockSuggestion> suggestion,
                                    std::optional<RecurringBlock> editingRecurringBlock, QWidget* parent)
{
    auto* sheet = new ui::BlockSheet(m_tracker, std::move(suggestion), std::move(editingRecurringBlock), parent);
    // The callback captures this object, which must therefore outlive the block sheet; only
    // existingGroup is filled in, the other inputs keep their defaults.
    sheet->setGroupSheetOpener([this](const AppGroup& group, QWidget* sheetParent) {
        return openGroupSheet({.existingGroup = group}, sheetParent);
    });
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    // The pointer dangles once the sheet has closed, so a caller that keeps it needs a QPointer.
    return sheet;
}

} // namespace vesper::app
