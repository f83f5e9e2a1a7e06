#pragma once

#include "model/BlockModel.h"
#include "ui/rules/GroupRow.h"
#include "ui/rules/RuleCard.h"
#include "ui/rules/RulesPageModel.h"
#include "ui/rules/RulesPanelParts.h"
#include "ui/widgets/CoalescedRefresh.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

class CardColumn;
class TimelineWebsiteIconStore;

/// The rules panel of the dashboard: "Create New App Group", the App Groups section, "Block App Group" and the
/// Block Rules section with the running one-time blocks and the recurring rules. It draws its RulesPageModel, owns
/// the sheets that the buttons open and hands every action to the model. It redraws once per turn of the event loop
/// after the model changes. Both lists make cards only for the rows near the view and hand them on as it scrolls: a
/// card stays with its item while the item is in reach.
class AppBlockingView final : public QWidget
{
    Q_OBJECT

public:
    /// Opens the group sheet on a group, or on a new one, as a child of the given parent.
    using GroupSheetOpener = std::function<QDialog*(const std::optional<AppGroup>& group, QWidget* parent)>;
    struct Options
    {
        GroupSheetOpener groupSheetOpener{};
        /// Fetches the favicons of website targets; off where no network may be used.
        bool loadsFavicons = true;
    };

    using PendingDelete = RulesPageModel::PendingDelete;

    AppBlockingView(AppUsageTracker& tracker, Options options, QWidget* parent = nullptr);
    ~AppBlockingView() override;

    /// The pending redraw, now, with every card in reach of the view made.
    void refreshNow();
    /// Cards each list makes in one turn of the event loop at most: a list makes only the cards of the rows in view
    /// (and a margin), and these over the following turns, so that a tall pane neither holds up the window's first
    /// paint nor stalls the loop.
    static constexpr int kCardsMadePerTurn = 2;

    QAbstractButton* createGroupButton() const { return m_createGroup; }
    QAbstractButton* blockButton() const { return m_block; }
    QAbstractButton* groupsHeader() const { return m_groupsHeader; }
    QAbstractButton* rulesHeader() const { return m_rulesHeader; }
    bool isAppGroupsExpanded() const { return m_model.isAppGroupsExpanded(); }
    bool isBlockRulesExpanded() const { return m_model.isBlockRulesExpanded(); }
    QLabel* noGroupsLabel() const { return m_noGroups; }
    QLabel* noRulesLabel() const { return m_noRules; }
    QScrollArea* groupsScrollArea() const { return m_groupsScroll; }
    QLabel* oneTimeHeading() const { return m_oneTimeHeading; }
    QLabel* recurringHeading() const { return m_recurringHeading; }
    /// The cards made now, in their order from the top: those of the rows within reach of the view, each list
    /// taking back the cards of the rows scrolled away for the rows that come into reach.
    QList<GroupRow*> groupRows() const;
    QList<RuleCard*> ruleCards() const;
    /// The lists of cards.
    CardColumn* groupsList() const { return m_groupsList; }
    CardColumn* rulesList() const { return m_rulesList; }
    /// The sheet or confirmation open now, if any.
    QDialog* presentedDialog() const { return m_presented; }
    /// How many redraws have run, for telling coalesced redraws apart.
    int refreshCount() const { return m_refreshCount; }

private:
    void refresh();
    void refreshGroups();
    void fitGroupsList();
    void refreshRules();

    /// What a row of the rules list shows: a heading or a card, and its place in its part of the content.
    enum RuleRowKind { oneTimeRow, recurringRow, oneTimeHeadingRow, recurringHeadingRow };
    struct RuleRow
    {
        RuleRowKind kind;
        qsizetype index = 0;
    };
    RuleRow ruleRow(qsizetype row) const;
    QWidget* makeGroupRow();
    QWidget* makeRuleRow(int kind);
    void bindRuleRow(QWidget* card, qsizetype row);
    int measureGroupRow(qsizetype row, int width);
    int measureRuleRow(qsizetype row, int width);

    /// Opens the dialog once nothing else is open; a follow-up waits for the current one to close.
    void present(QDialog* dialog, bool modal = true);
    void presentNext();
    void openGroupSheet(const std::optional<AppGroup>& group);
    void openBlockSheet(const std::optional<RecurringBlock>& editing);
    void openEditActiveBlock(const SessionBlock& block);
    void openRuleOptions(const RecurringBlock& rule);
    void askToDelete(const PendingDelete& item);
    QDialog* makeBlockSheet(const std::optional<RecurringBlock>& editing);
    QDialog* makeDeleteConfirmation(const PendingDelete& item);
    void deleteGroupIfFree(const AppGroup& group);

    RulesPageModel m_model;
    Options m_options;
    TimelineWebsiteIconStore* m_iconStore = nullptr;
    CoalescedRefresh m_pendingRefresh{this, [this] { refresh(); }};
    int m_refreshCount = 0;
    /// What the cards show, as last drawn.
    RulesPageContent m_content;

    QAbstractButton* m_createGroup;
    QAbstractButton* m_block;
    SectionHeader* m_groupsHeader;
    SectionHeader* m_rulesHeader;
    QLabel* m_noGroups;
    QLabel* m_noRules;
    QScrollArea* m_groupsScroll;
    CardColumn* m_groupsList;
    CardColumn* m_rulesList;
    QLabel* m_oneTimeHeading;
    QLabel* m_recurringHeading;
    /// The item each made card shows, for its actions.
    QHash<const QWidget*, QUuid> m_boundIds;
    /// Never shown: the rows are measured on these, by what of their content sets their height.
    GroupRow* m_measuringGroup;
    RuleCard* m_measuringOneTime;
    RuleCard* m_measuringRecurring;
    /// What of each row's content sets its height, named by a number per shape; the heights by shape and width, or by
    /// shape alone (and where the pills stand) for a card that wraps no text.
    QHash<QString, int> m_shapeIds;
    QList<int> m_groupShapes;
    QList<int> m_oneTimeShapes;
    QList<int> m_recurringShapes;
    QHash<quint64, int> m_measuredHeights;
    const QUuid m_oneTimeHeadingKey = QUuid::createUuid();
    const QUuid m_recurringHeadingKey = QUuid::createUuid();
    /// The items the cards were last drawn from, handed to their actions.
    QHash<QUuid, AppGroup> m_shownGroups;
    QHash<QUuid, SessionBlock> m_shownBlocks;
    QHash<QUuid, RecurringBlock> m_shownRules;

    QPointer<QDialog> m_presented;
    std::function<QDialog*()> m_followUp;
};

/// Puts a rules panel into the dashboard's rules pane (a scroll area), taking the pane's width.
AppBlockingView* installRulesPanel(QScrollArea* pane, AppUsageTracker& tracker, AppBlockingView::Options options);

} // namespace vesper::ui
