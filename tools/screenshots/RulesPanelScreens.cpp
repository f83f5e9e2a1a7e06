/*
 * Pictures the dashboard's rules panel and the two dialogs that its cards open. Each dialog is
 * reached by clicking a card's own button and then asking the panel for the dialog it presents.
 * Each loop stops at the first card that fits, whether or not a dialog came up, so a missing
 * dialog costs only its picture.
 */
#include "RulesPanelScreens.h"

#include "app/VesperApp.h"
#include "ui/main/ContentView.h"
#include "ui/main/ContentViewModel.h"
#include "ui/main/DashboardPanes.h"
#include "ui/rules/RulesPanel.h"

#include <QDialog>
#include <QScrollArea>

namespace vesper::screenshots {

void shootRulesPanelScreens(Shooter& shoot, app::VesperApp&, ui::ContentView& content)
{
    content.model().selectSection(ui::ContentViewModel::Section::dashboard);
    settle();
    QScrollArea* pane = content.dashboard()->rightColumn()->blockRulesScrollArea();
    auto* panel = qobject_cast<ui::AppBlockingView*>(pane->widget());
    if (!panel)
        return;
    panel->refreshNow();
    settle();
    // The whole panel, also what lies below the pane's fold.
    shoot.widget(QStringLiteral("rules-panel"), *panel);

    // The options of the first recurring rule, over the window.
    for (ui::RuleCard* card : panel->ruleCards()) {
        // Passes over one-time blocks, and also recurring rules whose corner button is hidden.
        if (card->isOneTime() || !card->cornerButton()->isVisible())
            continue;
        card->cornerButton()->click();
        settle();
        if (QDialog* options = panel->presentedDialog()) {
            shoot.widget(QStringLiteral("rule-options"), *options);
            // Closed before the next loop, where presentedDialog() has to give the edit sheet and
            // not these options.
            options->reject();
            settle();
        }
        break;
    }
    // Editing the running one-time block.
    for (ui::RuleCard* card : panel->ruleCards()) {
        if (!card->isOneTime())
            continue;
        card->editButton()->click();
        settle();
        if (QDialog* sheet = panel->presentedDialog()) {
            shoot.widget(QStringLiteral("edit-active-block"), *sheet);
            sheet->reject();
            settle();
        }
        break;
    }
}

} // namespace vesper::screenshots
