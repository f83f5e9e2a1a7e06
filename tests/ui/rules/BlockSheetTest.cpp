// The block sheet driven through its widgets offscreen, over a whole tracker with a manual clock.

#include "ui/rules/BlockSheet.h"

#include "support/AccessibleAction.h"
#include "support/ActiveWindow.h"
#include "tracker/TrackerFixture.h"
#include "ui/main/AlwaysOnControl.h"
#include "ui/main/ErrorBanner.h"
#include "ui/rules/BlockSheetDurations.h"
#include "ui/widgets/SheetSize.h"

#include "blocking/rules/RecurringActivity.h"
#include "ui/widgets/CapsuleButton.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

using test::TrackerFixture;

// The texts in the order of the row, with "Custom" among them, so a test checks the labels and
// their order together.
QStringList pillTexts(const DurationRowView& row)
{
    QStringList texts;
    for (const PillButton* pill : row.pills()->pills())
        texts.append(pill->text());
    return texts;
}

// Returns a list and not a single text, so a row with two pills selected, or none, fails the
// comparison.
QStringList selectedPills(const DurationRowView& row)
{
    QStringList texts;
    for (const PillButton* pill : row.pills()->pills()) {
        if (pill->isSelected())
            texts.append(pill->text());
    }
    return texts;
}

// Drives a real sheet with mouse and keyboard events, then compares what the widgets show with
// what the model and the tracker hold. The helpers settle after each action, because the sheet
// does part of its work later from the event loop.
class BlockSheetTest : public ::testing::Test
{
protected:
    BlockSheetTest()
    {
        fixture.clock->set(TrackerFixture::utc(2025, 3, 5, 14));
        tracker = fixture.makeTracker();
    }

    // The minute between groups decides their order in the picker: the group made last comes
    // first. The bundle name is derived from the group's name, so "Social" is given org.social.
    QUuid addGroup(const QString& name)
    {
        fixture.clock->advance(60);
        EXPECT_TRUE(
            tracker->rules().createAppGroup(name, {{name, QStringLiteral("org.") + name.toLower()}}, {}, {}, false));
        for (const AppGroup& group : tracker->appGroups()) {
            if (group.name == name)
                return group.id;
        }
        return {};
    }

    // Replaces the sheet opened before, so a reference from an earlier call must not be used once
    // this has run. The window is activated because the tests rely on keyboard focus, and settle
    // lets the work put off while opening finish first.
    BlockSheet& open(std::optional<AgentBlockSuggestion> suggestion = std::nullopt,
                     std::optional<RecurringBlock> editing = std::nullopt)
    {
        sheet = std::make_unique<BlockSheet>(*tracker, std::move(suggestion), std::move(editing));
        sheet->open();
        EXPECT_TRUE(test::activateWindow(*sheet));
        settle();
        return *sheet;
    }

    /// Lets the deferred work run and redraws.
    void settle()
    {
        // The second round runs what the first one posted. refreshNow then brings the widgets up
        // to date with the model at once instead of waiting for the sheet's own redraw. There is
        // no sheet yet when this is called before open.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (sheet)
            sheet->refreshNow();
    }

    void click(QAbstractButton* button)
    {
        // A fatal check in a helper leaves the helper and not the test, so the test goes on after
        // a missing button.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }

    void typeInto(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        // Selecting the old text makes the keys replace it; without this, typing 75 over 30 would
        // add to it. Return then commits the field.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        settle();
    }

    // The order matters on the way out: the sheet is destroyed first, then the tracker it works
    // on, and the fixture with the clock and store last.
    TrackerFixture fixture;
    std::unique_ptr<AppUsageTracker> tracker;
    std::unique_ptr<BlockSheet> sheet;
};

TEST_F(BlockSheetTest, OpensOnTheChooseStepWithTheFirstGroupAndTheRememberedDuration)
{
    addGroup(QStringLiteral("Work"));
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    // Its own size where the screen has room; the tests' screen may have less.
    EXPECT_EQ(s.size(), sheetSizeOnScreen(BlockSheet::kSize, s.screen()->availableGeometry().size()));
    EXPECT_TRUE(s.chooseStep()->isVisible());
    EXPECT_FALSE(s.configureStep()->isVisible());
    EXPECT_FALSE(s.noGroupsCard()->isVisible());
    // Social was made after Work, so it stands first and is the one selected.
    EXPECT_EQ(s.groupPicker()->currentText(), QStringLiteral("Social"));
    EXPECT_EQ(s.groupPicker()->itemText(1), QStringLiteral("Work"));
    EXPECT_TRUE(s.typeSelector()->segment(0)->isChecked());
    EXPECT_EQ(s.typeDescription()->text(), QStringLiteral("Start a focused session block for a fixed duration."));
    EXPECT_EQ(pillTexts(*s.sessionDuration()), (QStringList{"15m", "30m", "45m", "1h", "2h", "Custom"}));
    EXPECT_EQ(selectedPills(*s.sessionDuration()), QStringList{"30m"});
    EXPECT_FALSE(s.sessionDuration()->customRow()->isVisible());
    EXPECT_FALSE(s.oneTimeOptions()->strictSwitch()->isChecked());
    EXPECT_FALSE(s.oneTimeOptions()->breaksSwitch()->isChecked());
    EXPECT_FALSE(s.oneTimeOptions()->countRow()->isVisible());
    EXPECT_EQ(s.primaryButton()->text(), QStringLiteral("Create Block"));
    EXPECT_TRUE(s.primaryButton()->isEnabled());
    EXPECT_FALSE(s.backButton()->isVisible());
    // The group sheet is not handed in: the pencil cannot open anything.
    EXPECT_FALSE(s.editGroupButton()->isEnabled());
}

TEST_F(BlockSheetTest, WithoutGroupsTheNoGroupsCardStandsAndNothingCanBeCreated)
{
    BlockSheet& s = open();
    EXPECT_TRUE(s.noGroupsCard()->isVisible());
    EXPECT_FALSE(s.chooseStep()->isVisible());
    const QList<QLabel*> labels = s.noGroupsCard()->findChildren<QLabel*>();
    // Fatal, because the two lines after it index into the list.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.at(0)->text(), QStringLiteral("No app groups yet"));
    EXPECT_EQ(labels.at(1)->text(), QStringLiteral("Create an app group before setting a new block."));
    EXPECT_FALSE(s.primaryButton()->isEnabled());
    // Cancel stays usable without groups, so the sheet can still be closed.
    click(s.cancelButton());
    EXPECT_FALSE(s.isVisible());
}

TEST_F(BlockSheetTest, ReturnTwiceCreatesOneBlockAndClosesTheSheet)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    // No events are processed by hand between the two keys, so the second Return arrives while the
    // first submission is still waiting.
    QTest::keyClick(&s, Qt::Key_Return);
    QTest::keyClick(&s, Qt::Key_Return);
    settle();
    settle();
    EXPECT_EQ(tracker->sessionBlocks().size(), 1);
    EXPECT_FALSE(s.isVisible());
    // The sheet closes as accepted after creating a block, which its opener can tell from a
    // cancel.
    EXPECT_EQ(s.result(), QDialog::Accepted);
}

TEST_F(BlockSheetTest, ReturnInADurationFieldCommitsOnlyThatField)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    // The fields open with the length that was selected, 0 h 30 m, and not empty.
    click(s.sessionDuration()->customPill());
    ASSERT_TRUE(s.sessionDuration()->customRow()->isVisible());
    EXPECT_EQ(s.sessionDuration()->hoursField()->value(), 0);
    EXPECT_EQ(s.sessionDuration()->minutesField()->value(), 30);

    // 75 is held to 59 minutes and not carried over into the hours, so the total is 59 and not 75.
    typeInto(s.sessionDuration()->minutesField()->field(), QStringLiteral("75"));
    EXPECT_EQ(s.sessionDuration()->minutesField()->value(), 59);
    EXPECT_EQ(s.model().sessionDurationMinutes(), 59);
    EXPECT_TRUE(tracker->sessionBlocks().isEmpty());
    EXPECT_TRUE(s.isVisible());

    // With 59 minutes still in the other field, 24 hours is already over a day, so the minutes go
    // to 0. Typing 30 after that gives 1470, which is cut to 1440 again, and the field returns to
    // 0.
    typeInto(s.sessionDuration()->hoursField()->field(), QStringLiteral("24"));
    typeInto(s.sessionDuration()->minutesField()->field(), QStringLiteral("30"));
    EXPECT_EQ(s.model().sessionDurationMinutes(), 1440);
    EXPECT_EQ(s.sessionDuration()->hoursField()->value(), 24);
    EXPECT_EQ(s.sessionDuration()->minutesField()->value(), 0);
    EXPECT_EQ(selectedPills(*s.sessionDuration()), QStringList{"Custom"});
    // Three Returns were pressed in the fields by now. None of them may reach the primary button,
    // or a block would exist.
    EXPECT_TRUE(tracker->sessionBlocks().isEmpty());
}

TEST_F(BlockSheetTest, ARememberedCustomDurationIsOfferedAfterThePresetsNextTime)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& first = open();
    click(first.sessionDuration()->customPill());
    typeInto(first.sessionDuration()->hoursField()->field(), QStringLiteral("1"));
    typeInto(first.sessionDuration()->minutesField()->field(), QStringLiteral("30"));
    click(first.primaryButton());
    settle();
    ASSERT_EQ(tracker->sessionBlocks().size(), 1);
    const SessionBlock block = tracker->sessionBlocks().first();
    // 1 h 30 m is 90 minutes, or 5400 seconds.
    EXPECT_DOUBLE_EQ(block.blockedUntil - block.startedAt, 5400.0);

    BlockSheet& second = open();
    // The remembered length goes between the presets and "Custom". It is an option of its own now,
    // so its pill is selected and the custom fields stay hidden.
    EXPECT_EQ(pillTexts(*second.sessionDuration()), (QStringList{"15m", "30m", "45m", "1h", "2h", "1h 30m", "Custom"}));
    EXPECT_EQ(selectedPills(*second.sessionDuration()), QStringList{"1h 30m"});
    EXPECT_FALSE(second.sessionDuration()->customRow()->isVisible());
}

TEST_F(BlockSheetTest, TheRecurringFlowGoesThroughNextToAScheduledRule)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    // Segment 0 is the one-time type and segment 1 the recurring one.
    click(s.typeSelector()->segment(1));
    EXPECT_EQ(s.primaryButton()->text(), QStringLiteral("Next"));
    EXPECT_FALSE(s.oneTimeCard()->isVisible());
    EXPECT_EQ(s.typeDescription()->text(), QStringLiteral("Pick when this block should activate"));

    click(s.primaryButton());
    ASSERT_TRUE(s.configureStep()->isVisible());
    EXPECT_TRUE(s.backButton()->isVisible());
    EXPECT_TRUE(s.cancelButton()->isVisible());
    EXPECT_EQ(s.primaryButton()->text(), QStringLiteral("Create Block"));
    EXPECT_EQ(s.groupPill()->text(), QStringLiteral("Social"));
    EXPECT_TRUE(s.modeSelector()->segment(0)->isChecked());
    EXPECT_EQ(s.modeDescription()->text(), QStringLiteral("App group will always be blocked."));
    EXPECT_FALSE(s.schedulePickers()->isVisible());

    // The modes are always, scheduled and usage limit, in segments 0, 1 and 2. The limit is looked
    // at first and then left again, so that the rule made at the end shows the last mode chosen
    // counts.
    click(s.modeSelector()->segment(2));
    EXPECT_EQ(s.modeDescription()->text(), QStringLiteral("Apps will be blocked after the daily usage limit"));
    EXPECT_EQ(selectedPills(*s.usageLimitDuration()), QStringList{"1h"});
    EXPECT_FALSE(s.usageLimitDuration()->customRow()->isVisible());

    click(s.modeSelector()->segment(1));
    ASSERT_TRUE(s.schedulePickers()->isVisible());
    EXPECT_EQ(s.startTimeEdit()->time(), QTime(9, 0));
    EXPECT_EQ(s.endTimeEdit()->time(), QTime(17, 0));
    EXPECT_EQ(s.startTimeEdit()->text(), QStringLiteral("9:00 AM"));
    // The times are set on the fields themselves, and settle gives the sheet the chance to pass
    // them on before the step changes.
    s.startTimeEdit()->setTime(QTime(22, 0));
    s.endTimeEdit()->setTime(QTime(7, 0));
    settle();

    click(s.backButton());
    EXPECT_TRUE(s.chooseStep()->isVisible());
    // This press only leads back to the configure step, where the 22:00 set before is still shown.
    // The next press is the one that creates the rule.
    click(s.primaryButton());
    EXPECT_EQ(s.startTimeEdit()->text(), QStringLiteral("10:00 PM"));
    click(s.primaryButton());
    settle();
    ASSERT_EQ(tracker->recurringBlocks().size(), 1);
    // 22:00 and 7:00 as minutes of the day are 1320 and 420.
    EXPECT_EQ(tracker->recurringBlocks().first().condition, RecurringBlock::Condition::scheduled({1320, 420}));
    EXPECT_FALSE(s.isVisible());
}

TEST_F(BlockSheetTest, TheScheduleTimesShowNoSecondsAndNoUnstyledArrows)
{
    // The C locale's own short time format carries seconds.
    const QLocale pinned;
    // The default locale belongs to the whole process, so the one in force is kept above and put
    // back at the end; other tests here expect times such as "9:00 AM". The change comes before
    // the sheet is opened so that its fields are built with it.
    QLocale::setDefault(QLocale::c());
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    click(s.typeSelector()->segment(1));
    click(s.primaryButton());
    click(s.modeSelector()->segment(1));
    ASSERT_TRUE(s.schedulePickers()->isVisible());
    for (QTimeEdit* edit : {s.startTimeEdit(), s.endTimeEdit()}) {
        EXPECT_EQ(edit->buttonSymbols(), QAbstractSpinBox::NoButtons);
        // A digit, two digits and two more, parted by colons, would be a time with seconds.
        EXPECT_FALSE(edit->text().contains(QRegularExpression(QStringLiteral("\\d:\\d\\d:\\d\\d"))))
            << edit->text().toStdString();
    }
    EXPECT_EQ(s.startTimeEdit()->text(), QStringLiteral("09:00"));
    // The rule's description has to follow the same format as the fields: 540 is 9:00 and 1020 is
    // 17:00.
    EXPECT_EQ(displayDescription(RecurringBlock::Condition::scheduled({540, 1020})),
              QStringLiteral("Scheduled 09:00-17:00"));
    QLocale::setDefault(pinned);
}

TEST_F(BlockSheetTest, EditingAStrictRuleIsRefusedInTheBannerAndTheSheetStays)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    ASSERT_TRUE(
        tracker->rules().createRecurringBlock(group, RecurringBlock::Condition::scheduled({1320, 360}), true, 10, 0));
    // The rule is copied into the sheet, so the fields are filled from the copy while the tracker
    // keeps its own.
    BlockSheet& s = open(std::nullopt, tracker->recurringBlocks().first());
    ASSERT_TRUE(s.configureStep()->isVisible());
    EXPECT_TRUE(s.schedulePickers()->isVisible());
    EXPECT_EQ(s.startTimeEdit()->time(), QTime(22, 0));
    EXPECT_EQ(s.endTimeEdit()->time(), QTime(6, 0));
    EXPECT_TRUE(s.recurringOptions()->strictSwitch()->isChecked());
    EXPECT_EQ(s.primaryButton()->text(), QStringLiteral("Save Changes"));
    click(s.primaryButton());
    settle();
    EXPECT_TRUE(s.isVisible());
    EXPECT_TRUE(s.errorBanner()->isVisible());
    // The banner shows the tracker's own message. The button is back at its usual title and
    // enabled, so the user can try again or cancel.
    EXPECT_EQ(s.errorBanner()->message(), QStringLiteral("Strict recurring blocks cannot be edited."));
    EXPECT_TRUE(s.primaryButton()->isEnabled());
    EXPECT_EQ(s.primaryButton()->text(), QStringLiteral("Save Changes"));
}

TEST_F(BlockSheetTest, TheBreaksControlsCountFromOneToTenAndClampACustomLength)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    StrictAndBreaksView& breaks = *s.oneTimeOptions();
    click(breaks.breaksSwitch());
    ASSERT_TRUE(breaks.countRow()->isVisible());
    EXPECT_EQ(breaks.countLabel()->text(), QStringLiteral("1"));
    // At a count of 1 the minus button is disabled; having no breaks is left to the switch.
    EXPECT_FALSE(breaks.minusButton()->isEnabled());
    EXPECT_EQ(breaks.durationPicker()->currentText(), QStringLiteral("10m"));
    EXPECT_FALSE(breaks.customMinutesRow()->isVisible());
    // Nine clicks take the count from 1 to 10, the most allowed, where the plus button is disabled
    // in turn.
    for (int i = 0; i < 9; ++i)
        click(breaks.plusButton());
    EXPECT_EQ(breaks.countLabel()->text(), QStringLiteral("10"));
    EXPECT_FALSE(breaks.plusButton()->isEnabled());
    EXPECT_TRUE(breaks.minusButton()->isEnabled());

    const int custom = breaks.durationPicker()->findText(QStringLiteral("Custom"));
    breaks.durationPicker()->setCurrentIndex(custom);
    // Qt emits activated only for a choice made by the user, so a change of index from code has to
    // be followed by the signal for the sheet to act on it.
    emit breaks.durationPicker()->activated(custom);
    settle();
    ASSERT_TRUE(breaks.customMinutesRow()->isVisible());
    // Custom starts from the 10 minutes of the option before it. The 1000 typed next is cut to
    // 720, and its Return commits the field without creating a block.
    EXPECT_EQ(breaks.customMinutesField()->text(), QStringLiteral("10"));
    typeInto(breaks.customMinutesField(), QStringLiteral("1000"));
    EXPECT_EQ(breaks.customMinutesField()->text(), QStringLiteral("720"));
    EXPECT_TRUE(tracker->sessionBlocks().isEmpty());

    click(breaks.breaksSwitch());
    EXPECT_FALSE(breaks.countRow()->isVisible());
}

TEST_F(BlockSheetTest, TheStrictModeInfoOpensUnderItsButtonAndCanOpenAgain)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    click(s.oneTimeOptions()->infoButton());
    ASSERT_TRUE(s.strictModeInfo()->isVisible());
    EXPECT_EQ(s.strictModeInfo()->titleText(), QStringLiteral("Strict Mode"));
    EXPECT_TRUE(s.strictModeInfo()->bodyText().startsWith(QStringLiteral("You won't be able to quit Vesperan")));
    // Hidden directly and not through the sheet. The model's flag has to follow, since the button
    // opens the info by way of that flag and would otherwise do nothing the second time.
    s.strictModeInfo()->hide();
    settle();
    EXPECT_FALSE(s.model().isStrictModeInfoPresented());
    click(s.oneTimeOptions()->infoButton());
    EXPECT_TRUE(s.strictModeInfo()->isVisible());
    s.strictModeInfo()->hide();
}

TEST_F(BlockSheetTest, AClickOnTheBackgroundTakesTheFocusFromADurationField)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    click(s.sessionDuration()->customPill());
    s.sessionDuration()->hoursField()->field()->setFocus();
    settle();
    EXPECT_EQ(s.model().durationFocus(), BlockSheetModel::DurationFocus::sessionHours);
    // The click goes to the sheet itself and not to one of its controls, so no other widget takes
    // the focus from the field.
    QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(940, 700));
    settle();
    // The focus has to be gone in both places, in the model and on the keyboard. If the model kept
    // it, the next refresh could put it back into the field.
    EXPECT_EQ(s.model().durationFocus(), std::nullopt);
    EXPECT_FALSE(s.sessionDuration()->hoursField()->hasFieldFocus());
}

TEST_F(BlockSheetTest, TheModelsDurationFocusMovesTheKeyboardFocusAndTheStrictSwitchWritesItsFlag)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    click(s.sessionDuration()->customPill());
    // The other direction from the test before: the model is set, and the keyboard focus follows
    // once the sheet has settled.
    s.model().setDurationFocus(BlockSheetModel::DurationFocus::sessionMinutes);
    settle();
    EXPECT_TRUE(s.sessionDuration()->minutesField()->hasFieldFocus());
    EXPECT_FALSE(s.sessionDuration()->hoursField()->hasFieldFocus());
    // No value means that neither field should have the focus, so the one that has it must give it
    // up.
    s.model().setDurationFocus(std::nullopt);
    settle();
    EXPECT_FALSE(s.sessionDuration()->minutesField()->hasFieldFocus());

    click(s.oneTimeOptions()->strictSwitch());
    EXPECT_TRUE(s.model().breakSettings(BlockSheetModel::BlockKind::oneTime).strictMode);
    // Each kind of block has its own strict flag, so the switch of the one-time card must leave
    // the recurring one alone.
    EXPECT_FALSE(s.model().breakSettings(BlockSheetModel::BlockKind::recurring).strictMode);
    EXPECT_EQ(s.oneTimeOptions()->strictSwitch()->accessibleDescription(),
              QStringLiteral("Enables stronger enforcement for this block."));
    click(s.primaryButton());
    settle();
    ASSERT_EQ(tracker->sessionBlocks().size(), 1);
    EXPECT_TRUE(tracker->sessionBlocks().first().strictMode);
}

TEST_F(BlockSheetTest, TheSwitchesAndSegmentsTurnedByAScreenReaderMakeTheBlockTheyShow)
{
    addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    // These turns come through the accessibility interface and not from a mouse click. The block
    // made below shows that they reached the model and did not just change how the switch looks.
    ASSERT_TRUE(test::toggleAccessibly(s.oneTimeOptions()->strictSwitch()));
    ASSERT_TRUE(test::toggleAccessibly(s.oneTimeOptions()->breaksSwitch()));
    settle();
    EXPECT_TRUE(s.oneTimeOptions()->strictSwitch()->isChecked());
    EXPECT_TRUE(s.oneTimeOptions()->countRow()->isVisible());
    click(s.primaryButton());
    settle();
    ASSERT_EQ(tracker->sessionBlocks().size(), 1);
    EXPECT_TRUE(tracker->sessionBlocks().first().strictMode);
    EXPECT_EQ(tracker->sessionBlocks().first().breakLimitCount, 1);

    // The recurring flow chosen and set through the same actions; a strict switch turned on and off again stays off.
    BlockSheet& again = open();
    ASSERT_TRUE(test::toggleAccessibly(again.typeSelector()->segment(1)));
    settle();
    EXPECT_EQ(again.primaryButton()->text(), QStringLiteral("Next"));
    click(again.primaryButton());
    ASSERT_TRUE(again.configureStep()->isVisible());
    ASSERT_TRUE(test::toggleAccessibly(again.modeSelector()->segment(2)));
    settle();
    EXPECT_TRUE(again.modeSelector()->segment(2)->isChecked());
    EXPECT_FALSE(again.modeSelector()->segment(0)->isChecked());
    // A selected segment toggled stays selected: one of them is always chosen.
    ASSERT_TRUE(test::toggleAccessibly(again.modeSelector()->segment(2)));
    settle();
    EXPECT_TRUE(again.modeSelector()->segment(2)->isChecked());
    StrictAndBreaksView& recurring = *again.recurringOptions();
    // Two turns end where they began, so the rule must not be strict, while the breaks switch is
    // turned once and gives a count of 1.
    for (int turn = 0; turn < 2; ++turn)
        ASSERT_TRUE(test::toggleAccessibly(recurring.strictSwitch()));
    ASSERT_TRUE(test::toggleAccessibly(recurring.breaksSwitch()));
    settle();
    EXPECT_FALSE(recurring.strictSwitch()->isChecked());
    click(again.primaryButton());
    settle();
    ASSERT_EQ(tracker->recurringBlocks().size(), 1);
    EXPECT_EQ(tracker->recurringBlocks().first().condition.kind(), RecurringBlock::Condition::Kind::usageLimit);
    EXPECT_FALSE(tracker->recurringBlocks().first().strictMode);
    EXPECT_EQ(tracker->recurringBlocks().first().breakLimitCount, 1);
}

TEST_F(BlockSheetTest, ThePencilOpensTheGroupSheetAndARenameShowsInThePicker)
{
    const QUuid group = addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    QList<AppGroup> opened;
    // Stands in for the real group sheet. Returning the dialog lets the block sheet notice when it
    // closes, and taking the given parent makes it findable as a child below. The dialog deletes
    // itself on closing, so the test must not keep its pointer beyond that.
    s.setGroupSheetOpener([&](const AppGroup& edited, QWidget* parent) -> QDialog* {
        opened.append(edited);
        auto* groupSheet = new QDialog(parent);
        groupSheet->setAttribute(Qt::WA_DeleteOnClose);
        groupSheet->open();
        return groupSheet;
    });
    settle();
    // The pencil was disabled while there was nothing to open; handing in the opener enables it
    // after a refresh.
    ASSERT_TRUE(s.editGroupButton()->isEnabled());
    click(s.editGroupButton());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().id, group);
    EXPECT_EQ(s.model().blockSheetEditingGroup()->id, group);

    // The group sheet saves a new name and closes.
    ASSERT_TRUE(
        tracker->rules().updateAppGroup(group, QStringLiteral("Chat"), opened.first().appTargets, {}, {}, false));
    QDialog* groupSheet = s.findChild<QDialog*>();
    ASSERT_NE(groupSheet, nullptr);
    // Closing the dialog is what ends the editing state; the new name was already saved in the
    // tracker.
    groupSheet->accept();
    settle();
    EXPECT_EQ(s.model().blockSheetEditingGroup(), std::nullopt);
    EXPECT_EQ(s.groupPicker()->currentText(), QStringLiteral("Chat"));
    // Still one: the refresh after the rename must not open the group sheet a second time.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(BlockSheetTest, AGroupDeletedWhileTheSheetIsOpenDisablesThePrimaryButton)
{
    const QUuid work = addGroup(QStringLiteral("Work"));
    const QUuid social = addGroup(QStringLiteral("Social"));
    BlockSheet& s = open();
    ASSERT_EQ(s.model().selectedGroupID(), social);
    tracker->rules().deleteAppGroup(social);
    settle();
    // The selection does not jump to Work when Social goes. The picker shows nothing and the
    // button is off, so a block is never made for a group the user did not choose.
    EXPECT_EQ(s.groupPicker()->currentIndex(), -1);
    EXPECT_FALSE(s.primaryButton()->isEnabled());
    s.groupPicker()->setCurrentIndex(0);
    // The signal is sent by hand, as setting the index from code does not count as a user's
    // choice.
    emit s.groupPicker()->activated(0);
    settle();
    EXPECT_EQ(s.model().selectedGroupID(), work);
    EXPECT_TRUE(s.primaryButton()->isEnabled());
}

TEST_F(BlockSheetTest, AGroupMadeAfterTheSheetOpenedIsShownButMustBeChosen)
{
    BlockSheet& s = open();
    ASSERT_TRUE(s.noGroupsCard()->isVisible());
    addGroup(QStringLiteral("Social"));
    settle();
    EXPECT_TRUE(s.chooseStep()->isVisible());
    EXPECT_EQ(s.groupPicker()->currentText(), QStringLiteral("Social"));
    // The picker shows its first entry by itself, but the model still has no group selected, and
    // the button goes by the model.
    EXPECT_FALSE(s.primaryButton()->isEnabled());
    // The index is already 0, so there is nothing to change; the signal alone tells the sheet that
    // the group was chosen.
    emit s.groupPicker()->activated(0);
    settle();
    EXPECT_TRUE(s.primaryButton()->isEnabled());
}

} // namespace
} // namespace vesper::ui
