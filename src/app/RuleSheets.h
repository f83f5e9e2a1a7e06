#pragma once

#include "model/BlockModel.h"
#include "ui/rules/GroupSheetModel.h"

#include <memory>
#include <optional>

class QDialog;
class QWidget;

namespace vesper {
class AppUsageTracker;
namespace platform {
class AppChooser;
}
} // namespace vesper

namespace vesper::app {

/// Opens the rules screens' sheets over a window: the group sheet with the desktop's application chooser, and the
/// block sheet, whose pencil opens the group sheet of the chosen group. Each sheet deletes itself when closed.
class RuleSheets
{
public:
    explicit RuleSheets(AppUsageTracker& tracker);
    ~RuleSheets();

    /// The group sheet, not yet shown: its presenter opens it.
    QDialog* makeGroupSheet(ui::GroupSheetModel::Inputs inputs, QWidget* parent);
    QDialog* openGroupSheet(ui::GroupSheetModel::Inputs inputs, QWidget* parent);
    QDialog* openBlockSheet(std::optional<AgentBlockSuggestion> suggestion,
                            std::optional<RecurringBlock> editingRecurringBlock, QWidget* parent);

private:
    platform::AppChooser& chooser();

    AppUsageTracker& m_tracker;
    /// Made at the first group sheet: it reads the installed applications.
    std::unique_ptr<platform::AppChooser> m_chooser;
};

} // namespace vesper::app
