#pragma once

#include "model/BlockModel.h"
#include "ui/main/CoalescedRefresh.h"
#include "ui/main/MainWidgets.h"
#include "ui/rules/RulesPanelRows.h"

#include <QAbstractButton>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <variant>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vesper {
class AppUsageTracker;
}

namespace vesper::ui {

class TimelineWebsiteIconStore;

/// A section header: a chevron that points down while the section is open, and the title.
class SectionHeader final : public QAbstractButton
{
    Q_OBJECT

public:
    SectionHeader(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// One app group's card: name, icons or summary, Edit and Delete.
class GroupRow final : public RoundedPanel
{
    Q_OBJECT

public:
    explicit GroupRow(QWidget* parent = nullptr);

    void setContent(const GroupRowContent& content, TimelineWebsiteIconStore* iconStore);
    const GroupRowContent& content() const { return m_content; }
    QAbstractButton* editButton() const { return m_edit; }
    QAbstractButton* deleteButton() const { return m_delete; }
    QLabel* summaryLabel() const { return m_summary; }
    QWidget* iconStrip() const { return m_icons; }

signals:
    void editClicked();
    void deleteClicked();

private:
    GroupRowContent m_content;
    QLabel* m_name;
    QLabel* m_summary;
    QWidget* m_icons;
    QLabel* m_keywords;
    QAbstractButton* m_edit;
    QAbstractButton* m_delete;
};

/// One card of the Block Rules section, for a one-time block or a recurring rule. Its pills stand beside its lines,
/// or below them where the card is too narrow for both.
class RuleCard final : public QWidget
{
    Q_OBJECT

public:
    explicit RuleCard(bool isOneTime, QWidget* parent = nullptr);

    void setContent(const RuleCardContent& content);
    const RuleCardContent& content() const { return m_content; }
    bool isOneTime() const { return m_isOneTime; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* stateLabel() const { return m_state; }
    QLabel* detailLabel() const { return m_detail; }
    QAbstractButton* breakButton() const { return m_break; }
    QAbstractButton* unlockButton() const { return m_unlock; }
    QAbstractButton* cornerButton() const { return m_corner; }
    /// Only on one-time cards: changes how long the block still runs.
    QAbstractButton* editButton() const { return m_edit; }

signals:
    void breakClicked();
    void unlockClicked();
    void cornerClicked();
    void editClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCorner();
    void placePills();

    bool m_isOneTime;
    bool m_hasContent = false;
    RuleCardContent m_content;
    QLabel* m_title;
    QLabel* m_state;
    QLabel* m_detail;
    QLabel* m_disabled;
    QWidget* m_usageBar;
    QLabel* m_strict;
    QLabel* m_breaks;
    QVBoxLayout* m_lines;
    QWidget* m_pills;
    bool m_pillsBelow = false;
    CapsuleButton* m_break;
    CapsuleButton* m_unlock;
    CapsuleButton* m_edit = nullptr;
    QAbstractButton* m_corner;
};

/// The rules panel of the dashboard: "Create New App Group", the App Groups section, "Block App Group" and the
/// Block Rules section with the running one-time blocks and the recurring rules. It owns the sheets that these
/// open and hands every change to the tracker. It redraws once per turn of the event loop after the tracker
/// publishes one of the fields it shows, reusing the cards of the items that are still there.
class AppBlockingView final : public QWidget
{
    Q_OBJECT

public:
    /// Opens the group sheet on a group, or on a new one, as a child of the given parent.
    using GroupSheetOpener = std::function<QDialog*(const std::optional<AppGroup>& group, QWidget* parent)>;
    struct Options
    {
        GroupSheetOpener groupSheetOpener;
        /// Fetches the favicons of website targets; off where no network may be used.
        bool loadsFavicons = true;
    };

    /// The item an open delete confirmation is about.
    using PendingDelete = std::variant<SessionBlock, RecurringBlock, AppGroup>;

    AppBlockingView(AppUsageTracker& tracker, Options options, QWidget* parent = nullptr);
    ~AppBlockingView() override;

    /// The pending redraw, now.
    void refreshNow();

    QAbstractButton* createGroupButton() const { return m_createGroup; }
    QAbstractButton* blockButton() const { return m_block; }
    QAbstractButton* groupsHeader() const { return m_groupsHeader; }
    QAbstractButton* rulesHeader() const { return m_rulesHeader; }
    bool isAppGroupsExpanded() const { return m_groupsExpanded; }
    bool isBlockRulesExpanded() const { return m_rulesExpanded; }
    QLabel* noGroupsLabel() const { return m_noGroups; }
    QLabel* noRulesLabel() const { return m_noRules; }
    QScrollArea* groupsScrollArea() const { return m_groupsScroll; }
    QLabel* oneTimeHeading() const { return m_oneTimeHeading; }
    QLabel* recurringHeading() const { return m_recurringHeading; }
    /// The visible cards, in their order.
    QList<GroupRow*> groupRows() const;
    QList<RuleCard*> ruleCards() const;
    /// The sheet or confirmation open now, if any.
    QDialog* presentedDialog() const { return m_presented; }
    /// How many redraws have run, for telling coalesced redraws apart.
    int refreshCount() const { return m_refreshCount; }

private:
    void refresh();
    void refreshGroups();
    void fitGroupsList();
    void refreshRules(const QHash<QUuid, const AppGroup*>& groupsById);
    void toggleSection(bool& expanded);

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

    AppUsageTracker& m_tracker;
    Options m_options;
    TimelineWebsiteIconStore* m_iconStore = nullptr;
    bool m_groupsExpanded = true;
    bool m_rulesExpanded = true;
    CoalescedRefresh m_pendingRefresh{this, [this] { refresh(); }};
    int m_refreshCount = 0;

    QAbstractButton* m_createGroup;
    QAbstractButton* m_block;
    SectionHeader* m_groupsHeader;
    SectionHeader* m_rulesHeader;
    QLabel* m_noGroups;
    QLabel* m_noRules;
    QScrollArea* m_groupsScroll;
    QWidget* m_groupsList;
    QVBoxLayout* m_groupsLayout;
    QWidget* m_rulesList;
    QVBoxLayout* m_rulesLayout;
    QLabel* m_oneTimeHeading;
    QLabel* m_recurringHeading;
    QHash<QUuid, GroupRow*> m_groupRows;
    QList<QWidget*> m_shownGroupOrder;
    QHash<QUuid, RuleCard*> m_oneTimeCards;
    QHash<QUuid, RuleCard*> m_recurringCards;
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
