/*
 * Puts the dashboard under tight space and pictures what could be cut off or overlap: the rules
 * panel, the error banner, waiting chat cards, tooltips and the Edit Active Block sheet. One pass
 * runs with the sidebar open and one with it closed, and each clears its messages and proposals
 * before the next begins. Window size, sidebar and split are put back afterwards. The block and
 * the group added to the tracker are not removed here, so screens taken later may show them.
 */
#include "LayoutScreens.h"

#include "agent/BlockAgentChatViewModel.h"
#include "app/VesperApp.h"
#include "tracker/AppUsageTracker.h"
#include "ui/agent/BlockAgentChatView.h"
#include "ui/main/ContentView.h"
#include "ui/main/DashboardPanes.h"
#include "ui/main/HeaderBar.h"
#include "ui/rules/RulesPanel.h"

#include <QDialog>
#include <QScrollArea>
#include <QToolTip>

namespace vesper::screenshots {

using namespace Qt::Literals::StringLiterals;

namespace {

// QToolTip::showText() wants global coordinates, so the middle of the control's lower edge is
// mapped to the screen: a control 30 wide and 20 high gives the local point (15, 20). No hovering
// is needed.
void showTooltipOf(QWidget* control)
{
    QToolTip::showText(control->mapToGlobal(QPoint(control->width() / 2, control->height())), control->toolTip(),
                       control);
}

} // namespace

void shootLayoutScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content)
{
    app::MainWindow& window = *vesper.window();
    AppUsageTracker& tracker = *vesper.tracker();
    ui::ContentViewModel& model = content.model();
    model.selectSection(ui::ContentViewModel::Section::dashboard);
    auto* panel =
        qobject_cast<ui::AppBlockingView*>(content.dashboard()->rightColumn()->blockRulesScrollArea()->widget());
    auto* chat = content.findChild<ui::chat::BlockAgentChatView*>();
    // Checked before anything is resized or added. The first() and last() calls below need at
    // least one group, as they may not be called on an empty list.
    if (!panel || !chat || tracker.appGroups().isEmpty())
        return;
    const QSize before = window.size();
    const bool sidebarBefore = model.isSidebarOpen();
    window.resize(1100, 720);

    // A second one-time block that may be deleted, so that a card shows its ✕ beside its Edit.
    tracker.rules().startSessionBlock(tracker.appGroups().last().id, 45 * 60, false, 0, 0);
    // A group made now: the list grows to show it.
    tracker.rules().createAppGroup(u"Reading Later With A Name Long Enough To Be Cut"_s,
                                   {{u"Feeds"_s, u"org.example.Feeds"_s}}, {u"news.example.com"_s}, {}, false);
    settle();
    for (const bool open : {true, false}) {
        // toggleSidebar() only flips the state, so it is compared first. If the sidebar is open at
        // the start, the first pass flips nothing and the second flips once; either way the loop
        // ends with it closed.
        if (model.isSidebarOpen() != open)
            model.toggleSidebar();
        const QString sidebar = open ? u"sidebar-open"_s : u"sidebar-closed"_s;
        panel->refreshNow();
        shoot.window(u"layout-1100-"_s + sidebar);
        // The whole panel, also below the pane's fold.
        shoot.widget(u"layout-rules-panel-1100-"_s + sidebar, *panel);

        tracker.setErrorMessage(u"This group is used by an active block or recurring rule."_s);
        shoot.window(u"layout-error-banner-1100-"_s + sidebar);
        tracker.setErrorMessage(std::nullopt);

        // A waiting proposal at the default split, and at the window's minimum size with the smallest split.
        const AppGroup& group = tracker.appGroups().first();
        // Two proposals wait at the same time, a new group and a block on the tracker's first
        // group, so the pictures show the chat pane with both pending.
        chat->viewModel().setPendingGroupSuggestion(
            agent::PendingGroupSuggestion{{.name = u"Evening Focus"_s,
                                           .appTargets = {{u"Slack"_s, u"com.slack.Slack"_s}},
                                           .websiteHosts = {u"reddit.com"_s, u"x.com"_s},
                                           .websiteKeywords = {u"shorts"_s}},
                                          QUuid::createUuid()});
        tracker.setPendingAgentBlockSuggestion(AgentBlockSuggestion{.id = QUuid::createUuid(),
                                                                    .groupID = group.id,
                                                                    .groupName = group.name,
                                                                    .kind = AgentBlockSuggestion::Kind::oneTime(25),
                                                                    .createdAt = tracker.now()});
        shoot.window(u"layout-chat-card-1100-"_s + sidebar);
        // The split is remembered because the next lines change it. Split and size are restored
        // before the pass ends, so the second pass starts from the same 1100 by 720 layout as the
        // first.
        const double split = model.dashboardRightTopFraction();
        model.setDashboardRightTopFraction(0.3);
        window.resize(window.minimumSize());
        shoot.window(u"layout-chat-card-minimum-"_s + sidebar);
        model.setDashboardRightTopFraction(split);
        window.resize(1100, 720);
        chat->viewModel().setPendingGroupSuggestion(std::nullopt);
        tracker.setPendingAgentBlockSuggestion(std::nullopt);
        settle();
    }

    // The names of icon-only buttons, as their tooltips show them.
    showTooltipOf(content.header()->sidebarToggle());
    shoot.screen(u"layout-tooltip-sidebar-toggle"_s);
    for (ui::RuleCard* card : panel->ruleCards()) {
        if (card->isOneTime() && card->cornerButton()->isVisible()) {
            // Scrolling moves the card, so it has to be finished before the tooltip's position is
            // worked out from the button's place on the screen.
            content.dashboard()->rightColumn()->blockRulesScrollArea()->ensureWidgetVisible(card);
            settle();
            showTooltipOf(card->cornerButton());
            shoot.screen(u"layout-tooltip-delete-block"_s);
            break;
        }
    }
    // The tooltip would otherwise still lie over the sheet pictures that follow.
    QToolTip::hideText();

    // The Edit Active Block sheet over the window.
    for (ui::RuleCard* card : panel->ruleCards()) {
        if (!card->isOneTime())
            continue;
        // Relies on the click returning while the sheet is still open; a dialog run with exec()
        // would hold the code here until it closed.
        card->editButton()->click();
        settle();
        if (QDialog* sheet = panel->presentedDialog()) {
            shoot.screen(u"layout-edit-active-block-screen"_s);
            shoot.widget(u"layout-edit-active-block"_s, *sheet);
            // Set while the sheet is open, to picture the sheet with an error, and cleared before
            // it closes so that the message does not reach later screens.
            tracker.setErrorMessage(u"This block is no longer active."_s);
            shoot.widget(u"layout-edit-active-block-error"_s, *sheet);
            tracker.setErrorMessage(std::nullopt);
            sheet->reject();
            settle();
        }
        break;
    }

    // The loop left the sidebar closed, so this flips it only if it was open at the start.
    if (model.isSidebarOpen() != sidebarBefore)
        model.toggleSidebar();
    window.resize(before);
    settle();
}

} // namespace vesper::screenshots
