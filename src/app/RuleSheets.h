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

/// Opens the rules screens' sheets over a window: the group sheet with the application chooser it is given, and the
/// block sheet, whose pencil opens the group sheet of the chosen group. Each sheet deletes itself when closed.
class RuleSheets
{
public:
    RuleSheets(AppUsageTracker& tracker, std::shared_ptr<platform::AppChooser> chooser);
    ~RuleSheets();

    /// The group sheet, not yet shown: its presenter opens it.
    QDialog* makeGroupSheet(ui::GroupSheetModel::Inputs inputs, QWidget* parent);
    QDialog* openGroupSheet(ui::GroupSheetModel::Inputs inputs, QWidget* parent);
    QDialog* openBlockSheet(std::optional<AgentBlockSuggestion> suggestion,
                            std::optional<RecurringBlock> editingRecurringBlock, QWidget* parent);

private:
    AppUsageTracker& m_tracker;
    std::shared_ptr<platform::AppChooser> m_chooser;
};

} // namespace vesper::app
