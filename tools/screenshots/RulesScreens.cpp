/*
 * Drives the block sheet through its model and pictures it for a new block, under a dark palette,
 * and for an existing usage-limit rule. openBlockSheet() hands back a sheet that is already open,
 * settled and refreshed, and each caller closes it with reject(). In the first part the order
 * matters, since every picture builds on the model state left by the calls before it.
 */
#include "RulesScreens.h"

#include "app/VesperApp.h"
#include "tracker/AppUsageTracker.h"
#include "ui/main/ContentView.h"
#include "ui/rules/BlockSheet.h"

#include <QApplication>
#include <QTimeEdit>

namespace vesper::screenshots {

namespace {

using Model = ui::BlockSheetModel;

/// A block sheet over the window, as its presenters open it.
std::unique_ptr<ui::BlockSheet> openBlockSheet(AppUsageTracker& tracker, ui::ContentView& content,
                                               std::optional<RecurringBlock> editing = std::nullopt)
{
    // Without a rule in editing the sheet starts a new block. The window is the sheet's Qt parent
    // while the unique_ptr owns it; this works because a destroyed child leaves its parent's list,
    // so the sheet must go before the window does.
    auto sheet = std::make_unique<ui::BlockSheet>(tracker, std::nullopt, std::move(editing), content.window());
    sheet->open();
    settle();
    sheet->refreshNow();
    return sheet;
}

} // namespace

void shootRulesScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    AppUsageTracker& tracker = *vesper.tracker();
    {
        auto sheet = openBlockSheet(tracker, content);
        shoot.widget(QStringLiteral("block-sheet-choose"), *sheet);
        // The banner in its own place above the sheet's title.
        tracker.setErrorMessage(QStringLiteral("Vesperan cannot restart itself after it is ended on this desktop: it "
                                               "needs a systemd user session."));
        shoot.widget(QStringLiteral("block-sheet-choose-banner"), *sheet);
        tracker.setErrorMessage(std::nullopt);
        Model& model = sheet->model();
        // Chooses the custom entry first, then fills its two parts: 1 hour and a remainder of 40
        // minutes make 100 minutes.
        model.selectCustomDuration(Model::DurationRow::session);
        model.setCustomHours(Model::DurationRow::session, 1);
        model.setCustomMinuteRemainder(Model::DurationRow::session, 40);
        model.setStrictMode(Model::BlockKind::oneTime, true);
        model.setBreaksAllowed(Model::BlockKind::oneTime, true);
        model.incrementBreakCount(Model::BlockKind::oneTime);
        model.selectBreakDurationOption(Model::BlockKind::oneTime, Model::BreakDurationOption::custom);
        shoot.widget(QStringLiteral("block-sheet-choose-custom"), *sheet);

        model.setBlockType(Model::BlockType::recurring);
        shoot.widget(QStringLiteral("block-sheet-choose-recurring"), *sheet);
        // Moves from the choose step to the configure step, so the recurring type has to be
        // selected by now.
        model.primaryAction();
        model.setRecurringMode(Model::RecurringMode::scheduled);
        // The end lies before the start on the clock, so the picture shows a span over midnight:
        // 22:00 to 7:00 is nine hours.
        model.setRecurringStartTime(QTime(22, 0));
        model.setRecurringEndTime(QTime(7, 0));
        shoot.widget(QStringLiteral("block-sheet-configure-scheduled"), *sheet);
        model.setRecurringMode(Model::RecurringMode::usageLimit);
        model.selectCustomDuration(Model::DurationRow::usageLimit);
        model.setCustomMinuteRemainder(Model::DurationRow::usageLimit, 30);
        model.setBreaksAllowed(Model::BlockKind::recurring, true);
        shoot.widget(QStringLiteral("block-sheet-configure-usage-limit"), *sheet);
        sheet->reject();
    }
    {
        // The palette belongs to the whole application. The dark one is set before the sheet is
        // built, and the sheet is destroyed before the light one returns, so it lives under the
        // dark palette alone and later screens are light again.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(darkDesktopPalette());
        auto sheet = openBlockSheet(tracker, content);
        Model& model = sheet->model();
        model.selectCustomDuration(Model::DurationRow::session);
        model.setBreaksAllowed(Model::BlockKind::oneTime, true);
        shoot.widget(QStringLiteral("block-sheet-choose-dark"), *sheet);
        sheet->reject();
        sheet.reset();
        QApplication::setPalette(light);
    }
    // Editing the demo's usage-limit rule.
    for (const RecurringBlock& rule : tracker.recurringBlocks()) {
        // Only the first usage-limit rule is edited; without one, this picture is left out. The
        // sheet receives its own copy of the rule.
        if (rule.condition.kind() != RecurringBlock::Condition::Kind::usageLimit)
            continue;
        auto sheet = openBlockSheet(tracker, content, rule);
        shoot.widget(QStringLiteral("block-sheet-edit"), *sheet);
        sheet->reject();
        break;
    }
    settle();
}

} // namespace vesper::screenshots
