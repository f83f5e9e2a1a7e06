// The rules panel driven through its widgets offscreen, over a whole tracker with a manual clock.

#include "ui/rules/RulesPanel.h"

#include "support/AccessibleAction.h"
#include "support/ActiveWindow.h"
#include "support/ShownToolTip.h"
#include "tracker/TrackerFixture.h"
#include "ui/rules/BlockSheet.h"
#include "ui/rules/RulesPalette.h"
#include "ui/rules/RulesPanelSheets.h"
#include "ui/widgets/CardColumn.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using test::TrackerFixture;

// Drives the rules panel by clicking and keying its real widgets, then checks both the widgets and
// the tracker behind them. Data goes in through the tracker's rules interface, or through buttons
// and sheets; the panel draws it on later event loop turns, so a test calls settle() between a
// change and its checks. Time moves only when a test advances the fixture's clock. Dialogs are
// reached through the panel's presentedDialog(), and requests for a group sheet are recorded
// instead of opening the real one. Later tests put a second panel in a scroll area and check which
// cards get made, reused and focused.
class RulesPanelTest : public ::testing::Test
{
protected:
    // The clock is set before the tracker is made, so nothing in the tracker starts from another
    // time. The opener stands in for the real group sheet: it records which group was asked for
    // and hands back an empty dialog that tests find by its object name. The window is shown
    // before the first settle(), because visibility checks and layout need a shown window.
    RulesPanelTest()
    {
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
        window.resize(420, 900);
        AppBlockingView::Options options;
        options.loadsFavicons = false;
        options.groupSheetOpener = [this](const std::optional<AppGroup>& group, QWidget* parent) {
            openedGroupSheets.append(group);
            auto* dialog = new QDialog(parent);
            dialog->setObjectName(QStringLiteral("groupSheet"));
            return dialog;
        };
        panel = new AppBlockingView(*tracker, options, &window);
        panel->resize(420, 900);
        window.show();
        settle();
    }

    // A test may end with a dialog still open. It is deleted here in the destructor's body, while
    // the panel, the window and the tracker are all still alive; the members go only afterwards.
    ~RulesPanelTest() override
    {
        if (QDialog* dialog = panel->presentedDialog())
            delete dialog;
    }

    // Runs three event loop turns, since work done in one turn can post more for the next, and
    // then has the panel draw whatever is still pending. It moves no time: tests that need a block
    // to expire advance the clock and refresh the tracker themselves.
    void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        panel->refreshNow();
    }

    // Targets are built from the name: addGroup("Five", 3, 2) gives org.Five.app0 to org.Five.app2
    // plus site0.example and site1.example. The id is found again by name, so names must be unique
    // within a test; a null id comes back when no group matches.
    QUuid addGroup(const QString& name, int apps = 1, int hosts = 0, QStringList keywords = {})
    {
        // Puts each group a minute after the one before, so the panel's newest-first order is
        // definite and not a tie between equal times.
        fixture.clock->advance(60);
        QList<GroupAppTarget> targets;
        for (int index = 0; index < apps; ++index)
            targets.append({name + QString::number(index), QStringLiteral("org.%1.app%2").arg(name).arg(index)});
        QStringList sites;
        for (int index = 0; index < hosts; ++index)
            sites.append(QStringLiteral("site%1.example").arg(index));
        EXPECT_TRUE(tracker->rules().createAppGroup(name, targets, sites, keywords, false));
        for (const AppGroup& group : tracker->appGroups()) {
            if (group.name == name)
                return group.id;
        }
        return {};
    }

    // Takes the length in seconds but the break length in minutes. The id is read from the end of
    // the tracker's list, so this relies on a new block being appended there.
    QUuid startBlock(const QUuid& group, double seconds, bool strict = false, qint64 breakMinutes = 0,
                     qint64 breaks = 0)
    {
        EXPECT_TRUE(tracker->rules().startSessionBlock(group, seconds, strict, breakMinutes, breaks));
        return tracker->sessionBlocks().last().id;
    }

    // Like startBlock(), reads the new rule's id from the end of the list. Rules made here have no
    // breaks; tests that want some call createRecurringBlock() themselves.
    QUuid addRule(const QUuid& group, const RecurringBlock::Condition& condition, bool strict = false)
    {
        EXPECT_TRUE(tracker->rules().createRecurringBlock(group, condition, strict, 0, 0));
        return tracker->recurringBlocks().last().id;
    }

    // The count is checked with EXPECT because ASSERT returns without a value and cannot be used
    // in a function that returns one. With no cards the result is null, so a caller that goes on
    // to use the card at length asserts on it first.
    RuleCard* onlyCard()
    {
        const QList<RuleCard*> cards = panel->ruleCards();
        EXPECT_EQ(cards.size(), 1);
        return cards.isEmpty() ? nullptr : cards.first();
    }

    // Null both when no dialog is open and when the open one is not a message box, so
    // ASSERT_TRUE(confirmation()) also proves the kind of dialog.
    QMessageBox* confirmation() { return qobject_cast<QMessageBox*>(panel->presentedDialog()); }

    // Members are destroyed in reverse order, and this order matters: the window takes its child
    // panel with it first, then the tracker the panel refers to goes, and the fixture with the
    // clock goes last.
    TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker;
    QWidget window;
    // Owned by the window as its child widget, so it is never deleted here.
    AppBlockingView* panel = nullptr;
    // One entry for each call of the opener, in order. An empty optional means the sheet was asked
    // for without a group, as when creating a new one.
    QList<std::optional<AppGroup>> openedGroupSheets;
};

TEST_F(RulesPanelTest, EmptyPanelShowsBothSectionsOpenAndTheHeadersFoldThem)
{
    EXPECT_TRUE(panel->isAppGroupsExpanded());
    EXPECT_TRUE(panel->isBlockRulesExpanded());
    EXPECT_TRUE(panel->noGroupsLabel()->isVisibleTo(panel));
    EXPECT_EQ(panel->noGroupsLabel()->text(), u"No app groups yet.");
    EXPECT_TRUE(panel->noRulesLabel()->isVisibleTo(panel));
    EXPECT_EQ(panel->noRulesLabel()->text(), u"No block rules yet.");

    // Both sections start open, so one click on each header folds it, and the empty-list label has
    // to go along with its section.
    panel->groupsHeader()->click();
    panel->rulesHeader()->click();
    EXPECT_FALSE(panel->noGroupsLabel()->isVisibleTo(panel));
    EXPECT_FALSE(panel->noRulesLabel()->isVisibleTo(panel));

    // A screen reader's toggle action folds and unfolds them the same way.
    ASSERT_TRUE(test::toggleAccessibly(panel->groupsHeader()));
    EXPECT_TRUE(panel->isAppGroupsExpanded());
    EXPECT_TRUE(panel->noGroupsLabel()->isVisibleTo(panel));
    ASSERT_TRUE(test::toggleAccessibly(panel->rulesHeader()));
    EXPECT_TRUE(panel->isBlockRulesExpanded());
    EXPECT_TRUE(panel->noRulesLabel()->isVisibleTo(panel));
}

// Qt's default Tab chain follows the order in which widgets are created, so a panel that makes
// cards as data arrives has to arrange the chain itself. The settle() after each addition makes
// the cards really come into being in the wrong order.
TEST_F(RulesPanelTest, TabFollowsTheCardsFromTheTopWhateverOrderTheyWereMadeIn)
{
    // Made in an order that is not the panel's: a recurring rule first, then a one-time block shown above it, then
    // a group sorted above the first.
    const QUuid games = addGroup(QStringLiteral("Games"));
    addRule(games, RecurringBlock::Condition::scheduled({9 * 60, 17 * 60}));
    settle();
    startBlock(games, 3600);
    settle();
    addGroup(QStringLiteral("Arcade"));
    settle();
    // Keyboard focus is only given to widgets in an active window; without this the walk would
    // have no focus widget to start from.
    ASSERT_TRUE(test::activateWindow(window));
    QWidget* first = panel->createGroupButton();
    first->setFocus();
    QList<QWidget*> visited;
    // Tabs on until the focus is back on the first control or nothing has it. The limit of 60
    // steps ends the walk if the chain never returns to the start.
    for (int step = 0; step < 60; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused || (!visited.isEmpty() && focused == visited.first()))
            break;
        // Only visible controls inside the panel are recorded, but the key press below goes to
        // whatever has the focus, so the walk still passes through anything else.
        if (panel->isAncestorOf(focused) && focused->isVisible())
            visited.append(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // Guards the checks that follow: a walk that stopped after one or two controls would pass the
    // ordering loop without proving anything.
    ASSERT_GE(visited.size(), 6);
    QStringList order;
    for (QWidget* control : visited)
        order.append(QStringLiteral("%1@%2")
                         .arg(control->accessibleName().isEmpty() ? control->objectName() : control->accessibleName())
                         .arg(control->mapTo(panel, QPoint(0, 0)).y()));
    SCOPED_TRACE(order.join(QStringLiteral(", ")).toStdString());
    // Holds the lowest top edge seen so far. With it at 110, a control from 100 to 119 still
    // counts as the same line and passes, while one from 80 to 99 has gone back up and fails.
    int lastTop = -1;
    for (QWidget* control : visited) {
        const QRect box(control->mapTo(panel, QPoint(0, 0)), control->size());
        // Controls on one line may come in any order; a later one never stands on an earlier line.
        EXPECT_GE(box.bottom(), lastTop) << qPrintable(control->accessibleName());
        lastTop = std::max(lastTop, box.top());
    }
    // Position of the first visited control with that accessible name, or -1. Both positions are
    // asserted to be at least 0 before they are compared, because a missing control's -1 would
    // otherwise count as coming first.
    const auto index = [&](const QString& name) {
        for (qsizetype i = 0; i < visited.size(); ++i) {
            if (visited[i]->accessibleName() == name)
                return i;
        }
        return qsizetype(-1);
    };
    ASSERT_GE(index(QStringLiteral("Delete Block")), 0);
    ASSERT_GE(index(QStringLiteral("Delete Rule")), 0);
    EXPECT_LT(index(QStringLiteral("Delete Block")), index(QStringLiteral("Delete Rule")));
}

// The first dialog is rejected and settled before the second button is clicked, so the second
// check cannot be met by the sheet that was already open. The single recorded entry is empty: the
// sheet was asked for without a group.
TEST_F(RulesPanelTest, ButtonsOpenTheSheetsEvenWithoutGroups)
{
    panel->blockButton()->click();
    ASSERT_TRUE(panel->presentedDialog());
    EXPECT_EQ(panel->presentedDialog()->objectName(), u"blockSheet");
    panel->presentedDialog()->reject();
    settle();
    panel->createGroupButton()->click();
    ASSERT_TRUE(panel->presentedDialog());
    EXPECT_EQ(openedGroupSheets, (QList<std::optional<AppGroup>>{std::nullopt}));
}

TEST_F(RulesPanelTest, TheBlockSheetsPencilOpensTheGroupSheetOverIt)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    settle();
    panel->blockButton()->click();
    auto* sheet = qobject_cast<BlockSheet*>(panel->presentedDialog());
    ASSERT_TRUE(sheet);
    // The sheet is brought up to date by hand here and again after the click, so the checks don't
    // depend on when it would redraw by itself.
    sheet->refreshNow();
    ASSERT_TRUE(sheet->editGroupButton()->isEnabled());
    sheet->editGroupButton()->click();
    settle();
    sheet->refreshNow();
    ASSERT_EQ(openedGroupSheets.size(), 1);
    EXPECT_EQ(openedGroupSheets.first()->id, group);
    // Looked up below the block sheet and not below the panel, which proves that the opener was
    // given the sheet, or something inside it, as parent. That is what keeps the group sheet on
    // top of it.
    auto* groupSheet = sheet->findChild<QDialog*>(QStringLiteral("groupSheet"));
    ASSERT_TRUE(groupSheet);
    EXPECT_TRUE(groupSheet->isVisible());
    groupSheet->reject();
    settle();
    // Closing the inner dialog has to clear the sheet's note of the group being edited, and must
    // leave the block sheet itself as the panel's open dialog.
    EXPECT_FALSE(sheet->model().blockSheetEditingGroup().has_value());
    EXPECT_EQ(panel->presentedDialog(), sheet);
}

// Covers both sides of the limit on icons: "Five" has 3 apps and 2 sites and shows five icons,
// while "Six" has 3 and 3 and falls back to the text summary. "Words" checks the keyword count.
TEST_F(RulesPanelTest, GroupCardsShowIconsOrSummaries)
{
    addGroup(QStringLiteral("Five"), 3, 2);
    addGroup(QStringLiteral("Six"), 3, 3);
    addGroup(QStringLiteral("Words"), 1, 0, {QStringLiteral("casino")});
    settle();
    QHash<QString, GroupRow*> rows;
    for (GroupRow* row : panel->groupRows())
        rows.insert(row->content().name, row);
    ASSERT_EQ(rows.size(), 3);
    QStringList iconIds;
    // Widgets without an object name are skipped, because the search also returns unnamed children
    // of the strip. What is left must be the apps first and then the sites, each in the order it
    // was given.
    for (const QWidget* icon : rows[QStringLiteral("Five")]->iconStrip()->findChildren<QWidget*>()) {
        if (!icon->objectName().isEmpty())
            iconIds.append(icon->objectName());
    }
    EXPECT_EQ(iconIds, (QStringList{QStringLiteral("app-org.Five.app0"), QStringLiteral("app-org.Five.app1"),
                                    QStringLiteral("app-org.Five.app2"), QStringLiteral("web-site0.example"),
                                    QStringLiteral("web-site1.example")}));
    EXPECT_FALSE(rows[QStringLiteral("Five")]->summaryLabel()->isVisibleTo(panel));
    EXPECT_EQ(rows[QStringLiteral("Six")]->summaryLabel()->text(), u"3 apps · 3 sites");
    EXPECT_TRUE(rows[QStringLiteral("Six")]->summaryLabel()->isVisibleTo(panel));
    EXPECT_EQ(rows[QStringLiteral("Words")]->content().keywordCountText, u"1 keyword");
    // Newest change first.
    EXPECT_EQ(panel->groupRows().first()->content().name, u"Words");
}

// Qt labels and tool tips by default switch to rich text when a string looks like markup. A name
// holding tags must therefore be pinned to plain text in the label and must read back literally
// from the tool tip.
TEST_F(RulesPanelTest, NamesFromTheUserAreShownAsPlainText)
{
    fixture.clock->advance(60);
    ASSERT_TRUE(tracker->rules().createAppGroup(
        QStringLiteral("<b>Bold</b>"), {{QStringLiteral("<img src=x>"), QStringLiteral("org.markup")}}, {}, {}, false));
    settle();
    GroupRow* row = panel->groupRows().value(0);
    ASSERT_TRUE(row);
    const QLabel* name = row->findChild<QLabel*>();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->text(), u"<b>Bold</b>");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    const QWidget* icon = row->iconStrip()->findChild<QWidget*>(QStringLiteral("app-org.markup"));
    ASSERT_TRUE(icon);
    // The check goes through what the tool tip would display and not its raw string, since the raw
    // string may be escaped so that the markup shows as typed.
    EXPECT_EQ(test::shownToolTipText(icon->toolTip()), u"<img src=x>");
}

// The button stays clickable while the group is in use: the click reports an error through the
// tracker and opens no confirmation. Once the block has run out, the same button asks first, and
// Cancel keeps the group.
TEST_F(RulesPanelTest, AGroupInUseCannotBeDeletedAndSaysWhy)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 600);
    settle();
    GroupRow* row = panel->groupRows().value(0);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->deleteButton()->toolTip(),
              u"This group can't be deleted while it's used by an active block or recurring rule.");
    row->deleteButton()->click();
    EXPECT_EQ(tracker->errorMessage(), u"This group is used by an active block or recurring rule.");
    EXPECT_FALSE(panel->presentedDialog());

    // One second past the block's 600. The old error is cleared, and the tracker is told to look
    // at its blocks again, because moving the manual clock does not by itself end anything.
    fixture.clock->advance(601);
    tracker->setErrorMessage(std::nullopt);
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), false);
    settle();
    // Fetched again after the redraw instead of relying on the earlier pointer still being the row
    // shown.
    row = panel->groupRows().value(0);
    EXPECT_EQ(row->deleteButton()->toolTip(), u"Delete app group");
    row->deleteButton()->click();
    ASSERT_TRUE(confirmation());
    // The title shows in the dialog itself, the question below it.
    EXPECT_EQ(confirmation()->text(), u"Delete app group?");
    EXPECT_EQ(confirmation()->informativeText(), u"Are you sure you want to delete this app group?");
    confirmation()->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_EQ(tracker->appGroups().size(), 1);
}

// A strict block with breaks is the widest case, as its card carries the break and unlock controls
// together. Minimum size hints are compared instead of actual widths, because the test window is
// wider than the narrowest pane.
TEST_F(RulesPanelTest, AStrictBlockWithAllItsButtonsFitsTheNarrowestColumn)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 3600, true, 10, 1);
    settle();
    RuleCard* card = onlyCard();
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->breakButton()->isVisible());
    // The rules pane of the dashboard's right column at its narrowest: the window at its minimum width with the
    // sidebar open; the cards stand within the panel's insets.
    constexpr int kNarrowestPane = 418;
    // The 32 taken off is the panel's insets on both sides together, so the card itself has 418 -
    // 32 = 386 pixels.
    EXPECT_LE(card->minimumSizeHint().width(), kNarrowestPane - 32);
    EXPECT_LE(panel->minimumSizeHint().width(), kNarrowestPane);
}

// A block of 7200 seconds reads as 120m, not as hours. Taking one of the two 10 minute breaks
// swaps the count for the time left of the break and disables the button until it is over.
TEST_F(RulesPanelTest, OneTimeCardCountsMinutesAndTakesBreaks)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 7200, false, 10, 2);
    settle();
    RuleCard* card = onlyCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->detailLabel()->text(), u"One-time block · 120m left");
    EXPECT_EQ(card->content().breaksLine, u"Breaks: 2 left");
    EXPECT_EQ(card->breakButton()->text(), u"Take Break");
    EXPECT_TRUE(card->breakButton()->isEnabled());

    card->breakButton()->click();
    settle();
    // Comparing pointers shows that the redraw kept the widget. Replacing the card on each change
    // would lose the focus and any hover or press in progress on it.
    EXPECT_EQ(onlyCard(), card) << "the card is updated in place";
    EXPECT_EQ(card->content().breaksLine, u"On break · 10m left");
    EXPECT_EQ(card->breakButton()->text(), u"On Break (10m)");
    EXPECT_FALSE(card->breakButton()->isEnabled());
}

// The delete button in the card's corner stays hidden both before the unlock is queued and while
// it is pending; it appears only after the unlock has been applied.
TEST_F(RulesPanelTest, StrictCardQueuesAnUnlockAndOffersDeleteOnceItIsDue)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 7200, true);
    settle();
    RuleCard* card = onlyCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->content().strictLine, u"Strict mode active. Queue unlock to edit or cancel.");
    EXPECT_EQ(card->unlockButton()->text(), u"Queue Unlock");
    EXPECT_FALSE(card->cornerButton()->isVisibleTo(card));

    card->unlockButton()->click();
    settle();
    EXPECT_EQ(card->unlockButton()->text(), u"Unlock in 60m");
    EXPECT_FALSE(card->unlockButton()->isEnabled());
    EXPECT_FALSE(card->cornerButton()->isVisibleTo(card));

    // One second past the 60 minutes the unlock waits. The block runs for 7200 seconds, so 3599
    // are left and the card is still there to be deleted.
    fixture.clock->advance(3601);
    // Applying the due unlock comes before the tracker's refresh and the redraw, so that the card
    // is drawn from the state in which the block is no longer held.
    tracker->rules().applyDueStrictUnlocks(fixture.clock->now());
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), false);
    panel->refreshNow();
    QCoreApplication::processEvents();
    panel->refreshNow();
    EXPECT_FALSE(card->unlockButton()->isVisibleTo(card));
    EXPECT_TRUE(card->cornerButton()->isVisibleTo(card));
    card->cornerButton()->click();
    ASSERT_TRUE(confirmation());
    EXPECT_EQ(confirmation()->windowTitle(), u"Delete block session?");
}

// With only recurring rules there is nothing to tell apart, so the one-time heading stays hidden.
// Adding a block shows both headings and puts the block first, although the rule was made earlier.
TEST_F(RulesPanelTest, GroupedListHasHeadingsWithOneTimeBlocksFirst)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    addRule(group, RecurringBlock::Condition::always());
    settle();
    EXPECT_FALSE(panel->oneTimeHeading()->isVisibleTo(panel));
    startBlock(group, 600);
    settle();
    EXPECT_TRUE(panel->oneTimeHeading()->isVisibleTo(panel));
    EXPECT_TRUE(panel->recurringHeading()->isVisibleTo(panel));
    const QList<RuleCard*> cards = panel->ruleCards();
    ASSERT_EQ(cards.size(), 2);
    EXPECT_TRUE(cards[0]->isOneTime());
    EXPECT_FALSE(cards[1]->isOneTime());
    EXPECT_EQ(cards[0]->stateLabel()->text(), u"Active");
    EXPECT_EQ(cards[0]->stateLabel()->palette().color(QPalette::WindowText), rulesPalette::kForest);
}

// The window runs over midnight: 22 * 60 = 1320 is later than 7 * 60 = 420, and the card must
// still read as 10:00 PM to 7:00 AM. Outside the window there is no state label until the rule is
// disabled.
TEST_F(RulesPanelTest, ScheduledRuleOutsideItsWindowAndDisabledFromItsOptions)
{
    const QUuid group = addGroup(QStringLiteral("Games"));
    addRule(group, RecurringBlock::Condition::scheduled({22 * 60, 7 * 60}));
    settle();
    RuleCard* card = onlyCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->detailLabel()->text(), u"Scheduled 10:00 PM-7:00 AM");
    EXPECT_FALSE(card->stateLabel()->isVisibleTo(card));

    card->cornerButton()->click();
    auto* options = qobject_cast<RuleOptionsSheet*>(panel->presentedDialog());
    ASSERT_TRUE(options);
    EXPECT_EQ(options->disableButton()->text(), u"Disable rule for 15 min");
    options->disableButton()->click();
    settle();
    EXPECT_FALSE(panel->presentedDialog());
    EXPECT_EQ(card->stateLabel()->text(), u"Disabled");
    EXPECT_EQ(card->stateLabel()->palette().color(QPalette::WindowText), rulesPalette::kTaupe)
        << "a state that is no accent is drawn in the card's secondary colour";
    EXPECT_EQ(card->content().disabledLine, u"Disabled for 15 minutes");

    // Moves to 30 seconds before the 15 minutes end. The text must round the half minute up to 1,
    // not down to 0, while the rule is still disabled.
    fixture.clock->advance(15 * 60 - 30);
    tracker->loop().refreshActiveBlocks(fixture.clock->now(), false);
    settle();
    panel->groupsHeader()->click(); // any redraw
    EXPECT_EQ(card->content().disabledLine, u"Disabled for 1 minute");
}

// The options sheet closes at once on Delete, and the confirmation is looked for only after
// settle(), so the two dialogs follow each other instead of standing on top of one another. The
// first round cancels and the second confirms.
TEST_F(RulesPanelTest, DeleteFromOptionsAsksAfterTheOptionsHaveClosed)
{
    const QUuid group = addGroup(QStringLiteral("Games"));
    addRule(group, RecurringBlock::Condition::always());
    settle();
    onlyCard()->cornerButton()->click();
    auto* options = qobject_cast<RuleOptionsSheet*>(panel->presentedDialog());
    ASSERT_TRUE(options);
    options->deleteButton()->click();
    EXPECT_FALSE(options->isVisible());
    settle();
    ASSERT_TRUE(confirmation());
    EXPECT_EQ(confirmation()->windowTitle(), u"Delete recurring block?");
    EXPECT_EQ(confirmation()->text(), u"Delete recurring block?");
    EXPECT_EQ(confirmation()->informativeText(), u"Are you sure you want to delete this block rule?");
    confirmation()->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_EQ(tracker->recurringBlocks().size(), 1);

    onlyCard()->cornerButton()->click();
    // Opened a second time to show that cancelling left the rule, its card and the options usable.
    qobject_cast<RuleOptionsSheet*>(panel->presentedDialog())->deleteButton()->click();
    settle();
    ASSERT_TRUE(confirmation());
    // The confirming button is found by its text, because the dialog offers it as its own button
    // and not as one of the standard ones looked up by role, as Cancel is above.
    for (QAbstractButton* button : confirmation()->buttons()) {
        if (button->text() == u"Delete")
            button->click();
    }
    settle();
    EXPECT_TRUE(tracker->recurringBlocks().isEmpty());
}

// Three ways of ending or keeping the sheet: Escape closes it, a press inside leaves it open, and
// a press outside closes it without reaching what lies beneath. None of them may touch the rule.
TEST_F(RulesPanelTest, EscapeOrTheFirstOutsidePressCancelsTheOptionsOnce)
{
    const QUuid group = addGroup(QStringLiteral("Games"));
    addRule(group, RecurringBlock::Condition::always());
    settle();
    onlyCard()->cornerButton()->click();
    auto* options = qobject_cast<RuleOptionsSheet*>(panel->presentedDialog());
    ASSERT_TRUE(options);
    QTest::keyClick(options, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(panel->presentedDialog());

    onlyCard()->cornerButton()->click();
    options = qobject_cast<RuleOptionsSheet*>(panel->presentedDialog());
    ASSERT_TRUE(options);
    // A press inside passes.
    QTest::mousePress(options, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(options, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    EXPECT_EQ(panel->presentedDialog(), options);
    // The first press outside is swallowed: the Create button underneath does not open its sheet.
    QTest::mouseClick(panel->createGroupButton(), Qt::LeftButton);
    EXPECT_TRUE(openedGroupSheets.isEmpty());
    settle();
    EXPECT_FALSE(panel->presentedDialog());
    EXPECT_EQ(tracker->recurringBlocks().size(), 1);
}

// Outside its scheduled window a strict rule still shows the corner button, and its options allow
// deleting and disabling. Only editing is refused there.
TEST_F(RulesPanelTest, OptionsOfAStrictRuleOutsideItsHoldCannotEdit)
{
    const QUuid group = addGroup(QStringLiteral("Games"));
    addRule(group, RecurringBlock::Condition::scheduled({22 * 60, 7 * 60}), true);
    settle();
    ASSERT_TRUE(onlyCard()->cornerButton()->isVisibleTo(onlyCard()));
    onlyCard()->cornerButton()->click();
    auto* options = qobject_cast<RuleOptionsSheet*>(panel->presentedDialog());
    ASSERT_TRUE(options);
    EXPECT_FALSE(options->editButton()->isEnabled());
    EXPECT_TRUE(options->deleteButton()->isEnabled());
    EXPECT_TRUE(options->disableButton()->isEnabled());
    options->cancelButton()->click();
    settle();
    EXPECT_FALSE(panel->presentedDialog());
}

// The options sheet must give way to the block sheet, so after settle() the panel's open dialog is
// the new one.
TEST_F(RulesPanelTest, EditFromOptionsOpensTheBlockSheetOnTheRule)
{
    const QUuid group = addGroup(QStringLiteral("Games"));
    addRule(group, RecurringBlock::Condition::always());
    settle();
    onlyCard()->cornerButton()->click();
    qobject_cast<RuleOptionsSheet*>(panel->presentedDialog())->editButton()->click();
    settle();
    ASSERT_TRUE(panel->presentedDialog());
    EXPECT_EQ(panel->presentedDialog()->objectName(), u"blockSheet");
}

// 67 minutes are left, and the sheet opens on 1h, an offered length close to that, while the line
// below gives the exact 1h 7m.
TEST_F(RulesPanelTest, EditActiveBlockOpensNearTheTimeLeftAndSavesFromNow)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    const QUuid block = startBlock(group, 67 * 60);
    settle();
    onlyCard()->editButton()->click();
    auto* sheet = qobject_cast<EditActiveBlockSheet*>(panel->presentedDialog());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->durationLabel()->text(), u"1h");
    EXPECT_EQ(sheet->remainingLabel()->text(), u"Current remaining: 1h 7m");
    EXPECT_FALSE(sheet->strictNote()->isVisibleTo(sheet));

    const QList<qint64> options = sheet->availableOptions();
    // The slider's value is an index into the offered lengths, not a number of minutes, so the
    // position of 120 has to be looked up first.
    sheet->slider()->setValue(static_cast<int>(options.indexOf(120)));
    EXPECT_EQ(sheet->durationLabel()->text(), u"2h");
    sheet->saveButton()->click();
    settle();
    EXPECT_FALSE(panel->presentedDialog());
    EXPECT_EQ(tracker->sessionBlocks().first().id, block);
    // The new length counts from the moment of saving and is not added to the 67 minutes left.
    // Exact equality works because the manual clock stands still; the unchanged id shows that the
    // block was edited and not replaced.
    EXPECT_EQ(tracker->sessionBlocks().first().blockedUntil, fixture.clock->now() + 7200);
}

// 7 * 60 + 10 = 430 seconds are left, which is 7m 10s. The shortest length on offer is rounded up
// to 8 minutes, since 7 would end a strict block 10 seconds early.
TEST_F(RulesPanelTest, EditOfAStrictBlockOffersNothingShorter)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 7 * 60 + 10, true);
    settle();
    onlyCard()->editButton()->click();
    auto* sheet = qobject_cast<EditActiveBlockSheet*>(panel->presentedDialog());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->durationLabel()->text(), u"8m");
    EXPECT_EQ(sheet->availableOptions().first(), 8);
    // Even the slider's lowest position stays at 8, because index 0 is the first of the lengths
    // still allowed.
    sheet->slider()->setValue(0);
    EXPECT_EQ(sheet->selectedDurationMinutes(), 8);
    EXPECT_TRUE(sheet->strictNote()->isVisibleTo(sheet));

    // 480 seconds take the clock past the 430 that were left. The sheet is still open at that
    // point and has to say that the block is over and refuse to save.
    fixture.clock->advance(8 * 60);
    sheet->refresh();
    EXPECT_TRUE(sheet->inactiveLabel()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
}

// The count is read after the panel has settled, so it holds just the redraws caused by the new
// block. settle() also calls refreshNow(), and the total of one shows that this adds no second
// redraw when nothing is pending.
TEST_F(RulesPanelTest, OneOperationRedrawsOnceAndKeepsTheCards)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    addRule(group, RecurringBlock::Condition::always());
    startBlock(group, 600);
    settle();
    const QList<RuleCard*> before = panel->ruleCards();
    const int refreshes = panel->refreshCount();
    // One operation publishes several fields; the panel redraws once for all of them.
    startBlock(group, 1200);
    settle();
    EXPECT_EQ(panel->refreshCount(), refreshes + 1);
    const QList<RuleCard*> after = panel->ruleCards();
    ASSERT_EQ(after.size(), 3);
    // The cards of the rule and the first block must still be among the three, as the same
    // objects. A list rebuilt from scratch would fail here.
    for (RuleCard* card : before)
        EXPECT_TRUE(after.contains(card));
}

// A second panel is filled turn by turn and then compared with the fixture's panel, drawn at the
// same size in one go. Making cards over several turns may spread the work but must not change the
// result.
TEST_F(RulesPanelTest, ManyRulesAreMadeAFewCardsATurnAndSettleAsOneRedrawWouldDrawThem)
{
    // More groups, one-time blocks and rules than one turn makes, and more than the panel shows, created while the
    // panel is away.
    constexpr int kCount = 12;
    auto* rulesTracker = tracker.get();
    for (int index = 0; index < kCount; ++index) {
        const QUuid group = addGroup(QStringLiteral("Group%1").arg(index));
        // Each block is a minute longer than the one before, so no two have the same time left and
        // a mix-up of cards would show in their content. With a rule for each group there are 12
        // group rows and 24 rule rows.
        startBlock(group, 3600 + index * 60.0);
        addRule(group, RecurringBlock::Condition::always());
    }
    AppBlockingView::Options options;
    options.loadsFavicons = false;
    QWidget other;
    other.resize(420, 900);
    auto* fresh = new AppBlockingView(*rulesTracker, options, &other);
    // The same size as the fixture's panel, because the geometries are compared rectangle by
    // rectangle at the end.
    fresh->resize(420, 900);
    other.show();

    // Each turn of the event loop makes a few cards more in each list, from the top, until the rows in reach have
    // theirs; a card once made stays.
    QList<GroupRow*> firstGroups = fresh->groupRows();
    EXPECT_LE(firstGroups.size(), AppBlockingView::kCardsMadePerTurn);
    EXPECT_LE(fresh->ruleCards().size(), AppBlockingView::kCardsMadePerTurn);
    int quietTurns = 0;
    // Ends after three turns in a row that changed neither list; a single quiet turn could fall
    // between two batches. The limit of 100 keeps a panel that never settles from hanging the
    // test.
    for (int turn = 0; turn < 100 && quietTurns < 3; ++turn) {
        const QList<GroupRow*> groupsBefore = fresh->groupRows();
        const QList<RuleCard*> cardsBefore = fresh->ruleCards();
        QCoreApplication::processEvents();
        const QList<GroupRow*> groupsAfter = fresh->groupRows();
        const QList<RuleCard*> cardsAfter = fresh->ruleCards();
        EXPECT_LE(groupsAfter.size() - groupsBefore.size(), AppBlockingView::kCardsMadePerTurn) << turn;
        EXPECT_LE(cardsAfter.size() - cardsBefore.size(), AppBlockingView::kCardsMadePerTurn) << turn;
        for (GroupRow* row : groupsBefore)
            EXPECT_TRUE(groupsAfter.contains(row)) << turn;
        for (RuleCard* card : cardsBefore)
            EXPECT_TRUE(cardsAfter.contains(card)) << turn;
        // Keeps the first list that is not empty, as the panel may have made no cards yet when it
        // was read before the loop. The top card in it must still be the top card at the end.
        if (firstGroups.isEmpty())
            firstGroups = groupsAfter;
        quietTurns = groupsAfter == groupsBefore && cardsAfter == cardsBefore ? quietTurns + 1 : 0;
    }
    const QList<GroupRow*> groups = fresh->groupRows();
    const QList<RuleCard*> cards = fresh->ruleCards();
    ASSERT_FALSE(groups.isEmpty());
    ASSERT_FALSE(cards.isEmpty());
    // Not every card: the rows far below the panel's bottom have none.
    EXPECT_LT(groups.size(), kCount);
    EXPECT_LT(cards.size(), kCount * 2);
    // Names are numbered from 0 and the newest group stands first, so the top row is Group11.
    EXPECT_EQ(groups.first()->content().name, QStringLiteral("Group%1").arg(kCount - 1));
    // The same cards, in the order and with the content a panel of the same size drawn in one go shows.
    panel->refreshNow();
    const QList<GroupRow*> expectedGroups = panel->groupRows();
    const QList<RuleCard*> expectedCards = panel->ruleCards();
    ASSERT_EQ(groups.size(), expectedGroups.size());
    ASSERT_EQ(cards.size(), expectedCards.size());
    for (qsizetype index = 0; index < groups.size(); ++index) {
        EXPECT_EQ(groups[index]->content(), expectedGroups[index]->content()) << index;
        EXPECT_EQ(groups[index]->geometry(), expectedGroups[index]->geometry()) << index;
    }
    for (qsizetype index = 0; index < cards.size(); ++index) {
        EXPECT_EQ(cards[index]->content(), expectedCards[index]->content()) << index;
        EXPECT_EQ(cards[index]->geometry(), expectedCards[index]->geometry()) << index;
    }
    ASSERT_FALSE(firstGroups.isEmpty());
    EXPECT_EQ(groups.first(), firstGroups.first());
}

/// Counts, per card, the moves and resizes it receives.
class CardGeometryCensus final : public QObject
{
public:
    // Keyed by the card itself. The test clears it before each turn, so a count covers that turn
    // alone.
    QHash<QObject*, int> changes;

protected:
    // Installed on the application object, it sees the events of all widgets, so it picks out the
    // two card types. Returning false lets each event go on to its receiver; the census only
    // watches.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            (qobject_cast<RuleCard*>(watched) || qobject_cast<GroupRow*>(watched)))
            ++changes[watched];
        return false;
    }
};

// Handing cards from row to row while scrolling must not shift the ones that stay in view. Each
// turn scrolls a step, lets the panel work, and then asks the census which settled cards were
// moved or resized.
TEST_F(RulesPanelTest, TurnsThatAddCardsLeaveTheCardsAlreadyInPlaceAlone)
{
    constexpr int kCount = 12;
    auto* rulesTracker = tracker.get();
    for (int index = 0; index < kCount; ++index) {
        // Strict items with breaks are used in both lists, so the cards carry their full set of
        // lines and buttons and have the most that could still shift after being placed.
        const QUuid group = addGroup(QStringLiteral("Group%1").arg(index));
        startBlock(group, 3600 + index * 60.0, true, 10, 1);
        EXPECT_TRUE(rulesTracker->rules().createRecurringBlock(group, RecurringBlock::Condition::always(), true, 5, 1));
    }
    // In a scrolling pane as on the dashboard, scrolled down a little at each turn, so that cards are made, handed
    // back and taken again for other rows while others stay in view.
    QScrollArea pane;
    pane.resize(420, 360);
    pane.show();
    AppBlockingView::Options options;
    options.loadsFavicons = false;
    AppBlockingView* fresh = installRulesPanel(&pane, *rulesTracker, options);

    CardGeometryCensus census;
    qApp->installEventFilter(&census);
    // A card may settle over the turns right after it takes a row (its fonts, its pills); from then on it stays put
    // while it shows that row and the cards around it come and go, unless the column's width changes.
    constexpr int kSettlingTurns = 3;
    QHash<QPair<QObject*, qsizetype>, int> placedInTurn;
    QStringList disturbed;
    QSet<QString> titlesShown;
    int scrolledTurns = 0;
    // Ends once the scroll bar has stood at its end for 2 * 3 + 2 = 8 turns, long enough for the
    // last cards to settle and then be watched. The limit of 400 stops the loop if the end is
    // never reached.
    for (int turn = 0; turn < 400 && scrolledTurns < 2 * kSettlingTurns + 2; ++turn) {
        // Taken before the events run, so that a turn in which the column's width changed can be
        // told apart: a scroll bar coming or going resizes cards for a good reason.
        const int width = pane.viewport()->width();
        census.changes.clear();
        // The first turns are left unscrolled so that the opening screen can fill. After that each
        // turn moves 24 pixels, and the scroll bar itself stops at its maximum.
        if (turn > 2 * kSettlingTurns)
            pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->value() + 24);
        QCoreApplication::processEvents();
        QList<QPair<QObject*, qsizetype>> placed;
        for (RuleCard* card : fresh->ruleCards()) {
            placed.append({card, fresh->rulesList()->rowOf(card).value_or(-1)});
            // The title alone would not tell a group's block from its rule, so the detail line is
            // joined to it. The clock stands still during the loop, so the minutes left in that
            // line do not change and a card is not counted twice.
            titlesShown.insert(card->content().title + card->content().detailLine);
        }
        for (GroupRow* row : fresh->groupRows())
            placed.append({row, fresh->groupsList()->rowOf(row).value_or(-1)});
        for (const auto& card : std::as_const(placed)) {
            // Keeps the turn in which this card was first seen on this row, since value() falls
            // back to the current turn only when there is no entry. The row is part of the key, so
            // a card handed to another row gets a new settling time. One placed in turn 10 may
            // still move up to turn 13 and is checked from turn 14.
            placedInTurn.insert(card, placedInTurn.value(card, turn));
            if (width == pane.viewport()->width() && turn - placedInTurn.value(card) > kSettlingTurns &&
                census.changes.value(card.first) > 0)
                disturbed.append(QStringLiteral("turn %1: %2 of row %3")
                                     .arg(turn)
                                     .arg(card.first->metaObject()->className())
                                     .arg(card.second));
        }
        if (pane.verticalScrollBar()->value() == pane.verticalScrollBar()->maximum() && turn > 2 * kSettlingTurns)
            ++scrolledTurns;
    }
    qApp->removeEventFilter(&census);
    // The message reads the first entry, which is fine here: the streamed part is evaluated only
    // when the check fails, and then the list is not empty.
    EXPECT_TRUE(disturbed.isEmpty()) << disturbed.size() << " moves or resizes, first "
                                     << disturbed.first().toStdString();
    // Scrolled through, every rule had its card at some turn, and the cards were handed on rather than all made.
    EXPECT_EQ(titlesShown.size(), kCount * 2);
    // Counts the card widgets that exist as children of the list, including any not placed on a
    // row at that moment, which ruleCards() could leave out.
    EXPECT_LT(fresh->rulesList()->findChildren<RuleCard*>(Qt::FindDirectChildrenOnly).size(), kCount * 2);
}

/// A panel in a scrolling pane of the dashboard's size over many groups, each under a rule.
class RulesPanelLongList : public RulesPanelTest
{
protected:
    // Windows differ from rule to rule: index 0 runs from minute 0 to 60, index 10 from 70 to 190,
    // and from index 107 on (749 to 11) some run over midnight. Start and end first meet at index
    // 230, both at 170, so counts up to 230 give no empty window. The number of breaks cycles
    // through 0, 1 and 2.
    void addGroupsUnderRules(int count)
    {
        for (int index = 0; index < count; ++index) {
            const QUuid group = addGroup(QStringLiteral("Group%1").arg(index, 3, 10, QChar(u'0')));
            // Alternately strict, so that the cards are of two heights.
            EXPECT_TRUE(tracker->rules().createRecurringBlock(
                group, RecurringBlock::Condition::scheduled({(index * 7) % 1440, (index * 13 + 60) % 1440}),
                index % 2 == 0, 5, index % 3));
        }
    }

    // The pane gets its size and is shown before the panel goes in, so the first cards are made
    // for the real view. This panel is separate from the fixture's own one, and the tests of this
    // class look only at the one returned.
    AppBlockingView* showInPane()
    {
        pane.resize(420, 640);
        pane.show();
        AppBlockingView::Options options;
        options.loadsFavicons = false;
        AppBlockingView* shown = installRulesPanel(&pane, *tracker, options);
        settleIn(shown);
        return shown;
    }

    // The counterpart of settle() for a panel in the pane. The turns after refreshNow() let layout
    // and scroll ranges that follow from the redraw take effect before positions are read.
    void settleIn(AppBlockingView* shown)
    {
        for (int turn = 0; turn < 4; ++turn)
            QCoreApplication::processEvents();
        shown->refreshNow();
        for (int turn = 0; turn < 2; ++turn)
            QCoreApplication::processEvents();
    }

    /// The card's place in the pane's view.
    QRect inView(const QWidget* card) const { return {card->mapTo(pane.viewport(), QPoint(0, 0)), card->size()}; }

    /// Every card made stands within a screenful of the view, at its row's place and height, none over another.
    void expectAScreenfulAtTheirRows(AppBlockingView* shown)
    {
        // The reach is the view stretched by its own height both ways: for a view 600 high it runs
        // from -600 to 1200. A card wholly beyond that should have been handed back.
        const QRect view = pane.viewport()->rect();
        const QRect near = view.adjusted(0, -view.height(), 0, view.height());
        const QList<RuleCard*> cards = shown->ruleCards();
        for (RuleCard* card : cards) {
            EXPECT_TRUE(inView(card).intersects(near)) << card->content().title.toStdString();
            const std::optional<qsizetype> row = shown->rulesList()->rowOf(card);
            ASSERT_TRUE(row);
            // Checked against the list's own row rectangle and then against the height the card
            // measures for its width. The first catches a misplaced card, the second a row whose
            // stored height is out of date.
            EXPECT_EQ(card->geometry(), shown->rulesList()->rowRect(*row));
            EXPECT_EQ(card->height(), card->heightAt(card->width())) << card->content().title.toStdString();
        }
        // Strictly greater because QRect::bottom() is the last pixel inside: a card at 0 that is
        // 50 high has its bottom at 49, and the next may start at 50.
        for (qsizetype index = 1; index < cards.size(); ++index)
            EXPECT_GT(cards[index]->y(), cards[index - 1]->geometry().bottom());
        for (GroupRow* row : shown->groupRows()) {
            // The groups scroll in an area of their own, so their reach is measured against that
            // viewport and not the pane's.
            const QRect list = shown->groupsScrollArea()->viewport()->rect();
            const QRect inList(row->mapTo(shown->groupsScrollArea()->viewport(), QPoint(0, 0)), row->size());
            EXPECT_TRUE(inList.intersects(list.adjusted(0, -list.height(), 0, list.height())));
        }
    }

    // As a member of the derived class it is destroyed before those of the base, so the pane goes
    // while the tracker is still alive.
    QScrollArea pane;
};

// The number of card widgets has to depend on the size of the view and not on the number of rules,
// while the list still scrolls over its full height and shows the right data at either end.
TEST_F(RulesPanelLongList, TwoHundredGroupsMakeAScreenfulOfCardsAndTheEndShowsTheLastRule)
{
    constexpr int kGroups = 200;
    addGroupsUnderRules(kGroups);
    AppBlockingView* shown = showInPane();
    ASSERT_EQ(shown->rulesList()->rows().size(), kGroups);
    SCOPED_TRACE(QStringLiteral("%1 group cards, %2 rule cards")
                     .arg(shown->groupRows().size())
                     .arg(shown->ruleCards().size())
                     .toStdString());
    ASSERT_FALSE(shown->ruleCards().isEmpty());
    ASSERT_FALSE(shown->groupRows().isEmpty());
    expectAScreenfulAtTheirRows(shown);
    // The pane scrolls over every row from the start: the list is as tall as all its rows.
    EXPECT_EQ(shown->rulesList()->height(), shown->rulesList()->rowRect(kGroups - 1).bottom() + 1);
    EXPECT_GE(pane.verticalScrollBar()->maximum(),
              shown->rulesList()->y() + shown->rulesList()->height() - pane.viewport()->height());

    // A second model over the same tracker gives the expected rows without going through the
    // widgets under test. Its content is a snapshot, so it is asked for again after the rules
    // change below.
    RulesPageModel model(*tracker);
    const RulesPageContent expected = model.content();
    ASSERT_EQ(expected.recurring.size(), kGroups);
    // At the end, the last rule's card is in view with its data.
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
    settleIn(shown);
    QList<RuleCard*> cards = shown->ruleCards();
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_EQ(cards.last()->content(), expected.recurring.last().content);
    EXPECT_TRUE(pane.viewport()->rect().contains(inView(cards.last())));
    expectAScreenfulAtTheirRows(shown);

    // A rule changed while its card is in view shows the change at once, and the rows below follow its height; one
    // changed while out of reach shows it when scrolled back.
    const QUuid last = expected.recurring.last().rule.id;
    const QUuid first = expected.recurring.first().rule.id;
    // One rule is in view at the end of the list and the other far above it, so the same change is
    // tested on a card that is showing and on a row that has none.
    ASSERT_TRUE(tracker->rules().temporarilyDisableRecurringBlock(last, 15));
    ASSERT_TRUE(tracker->rules().temporarilyDisableRecurringBlock(first, 15));
    settleIn(shown);
    cards = shown->ruleCards();
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_EQ(cards.last()->content(), model.content().recurring.last().content);
    EXPECT_TRUE(cards.last()->content().disabledLine);
    expectAScreenfulAtTheirRows(shown);
    pane.verticalScrollBar()->setValue(0);
    settleIn(shown);
    cards = shown->ruleCards();
    ASSERT_FALSE(cards.isEmpty());
    EXPECT_EQ(cards.first()->content(), model.content().recurring.first().content);
    EXPECT_TRUE(cards.first()->content().disabledLine);
    expectAScreenfulAtTheirRows(shown);
    // Scrolled to the end and back, the cards were handed on: no more were made than a screenful takes.
    EXPECT_LT(shown->rulesList()->findChildren<RuleCard*>(Qt::FindDirectChildrenOnly).size(), 40);
    // The groups have a lower limit than the rules, as their cards live in the smaller scrolling
    // list.
    EXPECT_LT(shown->groupsList()->findChildren<GroupRow*>(Qt::FindDirectChildrenOnly).size(), 20);
}

TEST_F(RulesPanelLongList, EveryCardStandsAtItsOwnHeightAtEachWidthThePaneIsGiven)
{
    // Cards that wrap no text are measured once a shape, wrapping ones (the strict line) at each width: at every
    // width the pane is given, in any order, each card is as tall as it measures itself.
    addGroupsUnderRules(12);
    AppBlockingView* shown = showInPane();
    // Width 404 comes twice, with 640 in between, so a height remembered from the first visit or
    // left over from the wider layout would show. Going from 900 down to 404 tests the change from
    // unwrapped to wrapped text.
    for (const int width : {420, 900, 404, 640, 404}) {
        SCOPED_TRACE(width);
        pane.resize(width, 640);
        settleIn(shown);
        ASSERT_FALSE(shown->ruleCards().isEmpty());
        expectAScreenfulAtTheirRows(shown);
        for (GroupRow* row : shown->groupRows())
            EXPECT_EQ(row->height(), cardHeightAt(row, row->width())) << row->width();
    }
}

// Most rules have no widgets at a given moment, so Tab can reach them only if the panel makes the
// next card in time and scrolls to it. The walk goes down from the header and back up from the
// last card.
TEST_F(RulesPanelLongList, TabAndShiftTabReachEveryRuleWhileAScreenfulOfCardsIsMade)
{
    constexpr int kGroups = 40;
    addGroupsUnderRules(kGroups);
    AppBlockingView* shown = showInPane();
    ASSERT_TRUE(test::activateWindow(pane));
    const QList<RecurringCard> expected = RulesPageModel(*tracker).content().recurring;
    // Walks from the control with the focus, noting the rule of every card control it lands on and the most cards
    // made at once, until it leaves the rules list.
    const auto walk = [&](QWidget* from, bool forward) {
        from->setFocus();
        QStringList titles;
        qsizetype mostCards = 0;
        for (int step = 0; step < 20 * kGroups; ++step) {
            QWidget* focused = QApplication::focusWidget();
            if (!focused)
                break;
            QTest::keyClick(focused, forward ? Qt::Key_Tab : Qt::Key_Backtab);
            // Gives the panel a turn to make cards around the new position. The focus is read
            // again afterwards, since it may have moved in that turn.
            QCoreApplication::processEvents();
            focused = QApplication::focusWidget();
            mostCards = std::max(mostCards, shown->ruleCards().size());
            // A control is either a direct child of its card or sits one container deeper, so both
            // the parent and the grandparent are tried.
            auto* card = focused ? qobject_cast<RuleCard*>(focused->parentWidget()) : nullptr;
            if (!card && focused && focused->parentWidget())
                card = qobject_cast<RuleCard*>(focused->parentWidget()->parentWidget());
            if (!card) {
                if (!titles.isEmpty())
                    break;
                continue;
            }
            EXPECT_TRUE(pane.viewport()->rect().intersects(inView(focused))) << card->content().title.toStdString();
            // A card has several controls, so a title is added only when it differs from the last
            // one noted. This needs neighbouring rules to have different titles, which the
            // numbered group names provide.
            if (titles.isEmpty() || titles.last() != card->content().title)
                titles.append(card->content().title);
        }
        return std::pair(titles, mostCards);
    };
    QStringList inOrder;
    for (const RecurringCard& card : expected)
        inOrder.append(card.content.title);

    const auto [down, mostDown] = walk(shown->rulesHeader(), true);
    EXPECT_EQ(down, inOrder);
    // Fewer than 20 cards at once for 40 rules: the walk must not leave all the cards it passed
    // behind it.
    EXPECT_LT(mostDown, kGroups / 2);

    // Back up from the last card's control.
    QList<RuleCard*> cards = shown->ruleCards();
    ASSERT_FALSE(cards.isEmpty());
    ASSERT_EQ(cards.last()->content().title, inOrder.last());
    const auto [up, mostUp] = walk(cards.last()->cornerButton(), false);
    QStringList reversed(inOrder.rbegin(), inOrder.rend());
    // The walk starts on the last card's own control: its title is noted from the next control on.
    if (!up.isEmpty() && up.first() != reversed.first())
        reversed.removeFirst();
    EXPECT_EQ(up, reversed);
    EXPECT_LT(mostUp, kGroups / 2);

    // The card holding the focus keeps it, and stays made, when the pane is scrolled far away from it.
    cards = shown->ruleCards();
    ASSERT_FALSE(cards.isEmpty());
    // The backward walk has ended above the list, so the last card made is near the top of the
    // pane. Scrolling to the maximum takes it out of reach, where a card without the focus would
    // be handed on; giving this one away would drop the keyboard focus.
    RuleCard* focusedCard = cards.last();
    focusedCard->cornerButton()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), focusedCard->cornerButton());
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
    settleIn(shown);
    EXPECT_EQ(QApplication::focusWidget(), focusedCard->cornerButton());
    EXPECT_TRUE(focusedCard->isVisible());
    EXPECT_TRUE(shown->ruleCards().contains(focusedCard));
}

// Here two scroll areas are nested, so a row that gets the focus must be brought into view within
// the groups list as well. The walk works like the one over the rules: it starts at the Create
// button and ends at the first control past the rows.
TEST_F(RulesPanelLongList, TabReachesEveryGroupThroughTheGroupsOwnScrollingList)
{
    constexpr int kGroups = 40;
    addGroupsUnderRules(kGroups);
    AppBlockingView* shown = showInPane();
    ASSERT_TRUE(test::activateWindow(pane));
    QStringList inOrder;
    for (const GroupCard& card : RulesPageModel(*tracker).content().groups)
        inOrder.append(card.content.name);
    QWidget* list = shown->groupsScrollArea()->viewport();
    shown->createGroupButton()->setFocus();
    QStringList names;
    qsizetype mostRows = 0;
    for (int step = 0; step < 10 * kGroups; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
        QCoreApplication::processEvents();
        focused = QApplication::focusWidget();
        mostRows = std::max(mostRows, shown->groupRows().size());
        // Group rows hold their focusable controls directly, so the parent alone is enough here.
        auto* row = focused ? qobject_cast<GroupRow*>(focused->parentWidget()) : nullptr;
        if (!row) {
            if (!names.isEmpty())
                break;
            continue;
        }
        // In view in the list's own scroll area, and so in the pane.
        EXPECT_TRUE(list->rect().intersects(QRect(focused->mapTo(list, QPoint(0, 0)), focused->size())))
            << row->content().name.toStdString();
        if (names.isEmpty() || names.last() != row->content().name)
            names.append(row->content().name);
    }
    EXPECT_EQ(names, inOrder);
    EXPECT_LT(mostRows, kGroups / 2);
}

// A folded section has no visible cards to measure, so a height change in that time must be caught
// up when it opens. Otherwise the taller card would overlap the next one or be cut off.
TEST_F(RulesPanelTest, ACardThatGrewWhileItsSectionWasFoldedStandsAtItsHeightOnceOpened)
{
    const QUuid group = addGroup(QStringLiteral("Games"));
    const QUuid rule = addRule(group, RecurringBlock::Condition::scheduled({22 * 60, 7 * 60}));
    addRule(group, RecurringBlock::Condition::always());
    settle();
    panel->rulesHeader()->click();
    ASSERT_FALSE(panel->isBlockRulesExpanded());
    // The disabled line makes the first card taller while nothing of it is on screen.
    ASSERT_TRUE(tracker->rules().temporarilyDisableRecurringBlock(rule, 15));
    settle();
    panel->rulesHeader()->click();
    settle();
    const QList<RuleCard*> cards = panel->ruleCards();
    ASSERT_EQ(cards.size(), 2);
    // Either card may carry the line, since the order of the two rules is not what is tested; the
    // check makes sure that one of them really grew.
    ASSERT_TRUE(cards[0]->content().disabledLine || cards[1]->content().disabledLine);
    for (RuleCard* card : cards)
        EXPECT_EQ(card->height(),
                  card->hasHeightForWidth() ? card->heightForWidth(card->width()) : card->sizeHint().height());
    EXPECT_GE(cards[1]->y(), cards[0]->geometry().bottom());
}

// Opens the sheet twice, without and with a long error message, because a banner takes height that
// the buttons at the bottom could lose. The clock stands still, so the block is running both
// times.
TEST_F(RulesPanelTest, TheEditActiveBlockSheetShowsItsButtonsWhole)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    startBlock(group, 7 * 60 + 10, true);
    settle();
    for (const bool withError : {false, true}) {
        SCOPED_TRACE(withError ? "with an error banner" : "");
        // Set before the sheet is opened, so that its first layout already has to make room for
        // the banner.
        tracker->setErrorMessage(withError ? std::optional(QStringLiteral("Hard lock active until 6:00 PM. Removing "
                                                                          "targets and settings changes are disabled."))
                                           : std::nullopt);
        onlyCard()->editButton()->click();
        auto* sheet = qobject_cast<EditActiveBlockSheet*>(panel->presentedDialog());
        ASSERT_TRUE(sheet);
        sheet->show();
        // Lets the layout run, as the rectangles read below would otherwise be those from before
        // the sheet was laid out.
        QCoreApplication::processEvents();
        ASSERT_TRUE(sheet->strictNote()->isVisible());
        for (const QPushButton* button : {sheet->saveButton(), sheet->cancelButton()}) {
            // Mapped into the sheet's coordinates, because a button may sit inside nested
            // containers and its own position is relative to its parent.
            const QRect rect(button->mapTo(sheet, QPoint(0, 0)), button->size());
            EXPECT_TRUE(sheet->rect().contains(rect)) << rect.y() << "+" << rect.height() << " in " << sheet->height();
            EXPECT_GE(button->height(), button->sizeHint().height());
            // The text stays clear of the rounded corners.
            EXPECT_GE(button->height(), button->fontMetrics().height() + 12) << button->text().toStdString();
            EXPECT_GE(button->width(), button->sizeHint().width());
        }
        // Closed before the next round, so that the second click opens a fresh sheet and the first
        // one's size is not carried over.
        sheet->reject();
        settle();
    }
}

} // namespace
} // namespace vesper::ui
