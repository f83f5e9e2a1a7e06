/*
 * Drives the main window at 1100 × 720 through its screens twice, with the sidebar closed and then
 * open, and once more through the rules screens under the C locale. The local helpers open dialogs
 * by clicking the real buttons, take the picture and cancel, so the demo data is the same for the
 * next pass. The other screen functions share the same window, tracker and model, and the
 * shooter's prefix keeps the passes' file names apart. View mode, day, sidebar, locale and prefix
 * are therefore put back after use.
 */
#include "DefaultSizeScreens.h"

#include "AgentScreens.h"
#include "DemoWeek.h"
#include "GroupSheetScreens.h"
#include "HelpScreens.h"
#include "RulesPanelScreens.h"
#include "RulesScreens.h"
#include "SettingsScreens.h"
#include "TrendsScreens.h"

#include "app/MainWindow.h"
#include "app/VesperApp.h"
#include "platform/linux/DesktopAppChooser.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/DesktopInstalledApplications.h"
#include "tracker/AppUsageTracker.h"
#include "ui/main/ContentView.h"
#include "ui/main/ContentViewModel.h"
#include "ui/main/DashboardPanes.h"
#include "ui/rules/RulesPanel.h"
#include "ui/rules/RulesPanelSheets.h"

#include <QDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>

namespace vesper::screenshots {

namespace {

// Switches to the dashboard first, so the panel is on show when its buttons are clicked. The
// result is null when the scroll area holds some other widget, and callers must check for that.
ui::AppBlockingView* rulesPanel(ui::ContentView& content)
{
    content.model().selectSection(ui::ContentViewModel::Section::dashboard);
    settle();
    QScrollArea* pane = content.dashboard()->rightColumn()->blockRulesScrollArea();
    return qobject_cast<ui::AppBlockingView*>(pane->widget());
}

/// The alerts that ask before a group or a rule is deleted, each cancelled.
void shootDeleteConfirmations(Shooter& shoot, AppUsageTracker& tracker, ui::ContentView& content)
{
    ui::AppBlockingView* panel = rulesPanel(content);
    if (!panel)
        return;
    // A group that no block uses, so that it may be deleted.
    const QString name = QStringLiteral("Reading");
    if (!tracker.rules().createAppGroup(name, {}, {QStringLiteral("news.example")}, {}, false))
        return;
    // The new group needs its row before groupRows is read below.
    panel->refreshNow();
    settle();
    // The id is looked up by name, because it is needed to remove the group again at the end.
    QUuid added;
    for (const AppGroup& group : tracker.appGroups()) {
        if (group.name == name)
            added = group.id;
    }
    // Tries the rows in turn, since a group that a block uses may not be deleted and brings up no
    // question. Such a row only leaves an error message, which is cleared before the next one is
    // tried. The first row that does ask is photographed, and the loop ends.
    for (ui::GroupRow* row : panel->groupRows()) {
        row->deleteButton()->click();
        settle();
        if (auto* box = qobject_cast<QMessageBox*>(panel->presentedDialog())) {
            shoot.widget(QStringLiteral("delete-group"), *box);
            box->reject();
            settle();
            break;
        }
        tracker.setErrorMessage(std::nullopt);
    }
    // The question was cancelled, so the group still exists and is removed directly. Without this
    // it would show up in later pictures and already be there when the second pass creates it.
    tracker.rules().deleteAppGroup(added);
    tracker.setErrorMessage(std::nullopt);
    panel->refreshNow();

    for (ui::RuleCard* card : panel->ruleCards()) {
        // Only a recurring rule whose corner button is showing leads to the options sheet wanted
        // here.
        if (card->isOneTime() || !card->cornerButton()->isVisible())
            continue;
        card->cornerButton()->click();
        settle();
        auto* options = qobject_cast<ui::RuleOptionsSheet*>(panel->presentedDialog());
        if (!options)
            break;
        options->deleteButton()->click();
        settle();
        // The panel is asked again for its dialog: before the click it was the options sheet, now
        // it should be the question. If it is not a message box, no picture is taken.
        if (auto* box = qobject_cast<QMessageBox*>(panel->presentedDialog())) {
            shoot.widget(QStringLiteral("delete-rule"), *box);
            box->reject();
            settle();
        }
        // One rule is enough; the loop ends after the first suitable card whether or not a picture
        // came of it.
        break;
    }
    tracker.setErrorMessage(std::nullopt);
}

/// The application chooser of "Add App", with the applications seen in use.
void shootAppChooser(Shooter& shoot, AppUsageTracker& tracker, ui::ContentView& content)
{
    platform::DesktopAppChooser chooser(std::make_shared<platform::DesktopInstalledApplications>(),
                                        platform::DesktopEntryIndex::standardDirectories());
    QList<platform::InstalledApplication> used;
    for (const GroupAppTarget& application : tracker.rules().applicationsSeenInUse())
        used.append({.name = application.appName, .identifier = application.bundleIdentifier, .path = {}});
    QWidget* window = content.window();
    // The choice is ignored, as the dialog is only photographed. The call returns with the dialog
    // still open, which is why it can be found by its object name among the window's children.
    chooser.chooseApplication(window, std::move(used), [](std::optional<platform::ChosenApplication>) {});
    if (auto* dialog = window->findChild<QDialog*>(QStringLiteral("appChooser"))) {
        shoot.widget(QStringLiteral("app-chooser"), *dialog);
        // Closed while the chooser, a local object, still exists.
        dialog->reject();
        settle();
    }
}

} // namespace

void shootDefaultSizeScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    app::MainWindow& window = *vesper.window();
    AppUsageTracker& tracker = *vesper.tracker();
    ui::ContentViewModel& model = content.model();
    window.resize(1100, 720);
    for (const bool sidebar : {false, true}) {
        // The model offers only a toggle, so the present state is compared first; a blind toggle
        // would depend on how the sidebar was left.
        if (model.isSidebarOpen() != sidebar)
            model.toggleSidebar();
        shoot.setPrefix(sidebar ? QStringLiteral("default-sidebar-") : QStringLiteral("default-"));
        model.selectSection(ui::ContentViewModel::Section::dashboard);
        shoot.window(QStringLiteral("dashboard"));
        // A day of five minutes' use: the Normal view leaves it out and says so; Granular shows it.
        model.shiftSelectedDay(-demo::kShortUseDaysAgo);
        shoot.window(QStringLiteral("short-use-normal"));
        model.setTimelineMode(ui::ContentViewModel::TimelineMode::granular);
        shoot.window(QStringLiteral("short-use-granular"));
        // Back to the Normal view and to today, so that the screens that follow don't start on the
        // day of short use.
        model.setTimelineMode(ui::ContentViewModel::TimelineMode::normal);
        model.goToToday();
        shootAgentScreens(shoot, vesper, content);
        shootDeleteConfirmations(shoot, tracker, content);
        shootAppChooser(shoot, tracker, content);
        shootRulesScreens(shoot, vesper, content);
        shootRulesPanelScreens(shoot, vesper, content);
        shootGroupSheetScreens(shoot, vesper, content);
        shootSettingsScreens(shoot, vesper, content);
        shootTrendsScreens(shoot, vesper, content);
        shootHelpScreens(shoot, vesper, content);
        model.selectSection(ui::ContentViewModel::Section::dashboard);
    }
    // The second pass leaves the sidebar open; the C locale pictures are taken with it closed.
    if (model.isSidebarOpen())
        model.toggleSidebar();
    // The C locale's own short time format carries seconds; the block sheets show none.
    const QLocale locale;
    QLocale::setDefault(QLocale::c());
    shoot.setPrefix(QStringLiteral("default-c-locale-"));
    shootRulesScreens(shoot, vesper, content);
    // The default locale applies to the whole process and would otherwise change the dates and
    // times of later pictures.
    QLocale::setDefault(locale);
    shoot.setPrefix({});
}

} // namespace vesper::screenshots
