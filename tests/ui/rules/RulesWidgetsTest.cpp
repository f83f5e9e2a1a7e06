// The rules screens' shared pieces: the list orders, the minutes text, and the clamping integer fields driven
// through their widgets offscreen.

#include "ui/rules/RulesWidgets.h"

#include "support/ActiveWindow.h"
#include "tracker/TrackerFixture.h"
#include "ui/main/ErrorBanner.h"
#include "ui/rules/RulesOrders.h"
#include "ui/rules/RulesTexts.h"
#include "ui/widgets/SheetSize.h"

#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

// Puts n in the first field of the id and zeros in the rest, so equal numbers give equal ids.
// Start from 1, because uuid(0) would be the null id.
QUuid uuid(int n)
{
    return QUuid(static_cast<uint>(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

TEST(RulesWidgets, WritesWholeMinutesAsHoursAndMinutes)
{
    // The pairs sit on both sides of each change of form: 59 and 60 where hours begin, 1439 and
    // 1440 at a full day, which stays in hours as "24h". A part that is zero is dropped, so 120
    // gives "2h" and 135 (2 * 60 + 15) gives "2h 15m", while zero itself still has to show "0m".
    const struct
    {
        qint64 minutes;
        const char* text;
    } cases[] = {{0, "0m"},      {1, "1m"},   {45, "45m"},     {59, "59m"},       {60, "1h"},
                 {90, "1h 30m"}, {120, "2h"}, {135, "2h 15m"}, {1439, "23h 59m"}, {1440, "24h"}};
    for (const auto& c : cases)
        EXPECT_EQ(minutesText(c.minutes), QString::fromLatin1(c.text)) << c.minutes;
}

TEST(RulesWidgets, GroupsMostRecentlyChangedFirstThenMostRecentlyCreated)
{
    // The update time comes before the creation time here, the reverse of the order in which
    // AppGroup is filled. Swapping two arguments still compiles and only changes the expected
    // order.
    const auto group = [](int n, double updated, double created) {
        return AppGroup{{.name = QString::number(n)}, uuid(n), Date(created), Date(updated)};
    };
    // Group 5 has the latest creation (50) but an update of 200, so it must land behind both
    // groups updated at 300: creation only decides between equal updates.
    QList<AppGroup> groups{group(1, 100, 10), group(2, 300, 10), group(3, 300, 20), group(4, 100, 10),
                           group(5, 200, 50)};
    sortGroupsByRecentChange(groups);
    QList<QString> names;
    for (const AppGroup& g : groups)
        names.append(g.name);
    // 3 and 2 changed together, 3 was created later; 1 and 4 tie on both and keep their order.
    EXPECT_EQ(names, (QList<QString>{"3", "2", "5", "1", "4"}));
}

TEST(RulesWidgets, OneTimeBlocksMostRecentlyStartedFirstThenEndingLater)
{
    const auto block = [](int n, double started, double until) {
        return SessionBlock{.id = uuid(n), .startedAt = Date(started), .blockedUntil = Date(until)};
    };
    // Blocks 2 and 3 both start at 20, and 3 goes first because it ends at 80 rather than 50.
    // Blocks 1 and 4 end latest of all yet come last, since the start is compared first; being
    // equal in both times, they keep their input order.
    QList<SessionBlock> blocks{block(1, 10, 100), block(2, 20, 50), block(3, 20, 80), block(4, 10, 100)};
    sortOneTimeBlocks(blocks);
    QList<QUuid> ids;
    for (const SessionBlock& b : blocks)
        ids.append(b.id);
    EXPECT_EQ(ids, (QList<QUuid>{uuid(3), uuid(2), uuid(1), uuid(4)}));
}

TEST(RulesWidgets, TextsIgnoreCaseAndKeepTheOrderOfSpellingsThatDifferOnlyInCase)
{
    // The two lists differ only in which spelling of "alpha" comes first. One list alone would
    // also pass with a fixed rule for upper and lower case; both together require a stable sort.
    QStringList first{"beta", "Alpha", "alpha"};
    sortTargetTexts(first);
    EXPECT_EQ(first, (QStringList{"Alpha", "alpha", "beta"}));
    QStringList second{"beta", "alpha", "Alpha"};
    sortTargetTexts(second);
    EXPECT_EQ(second, (QStringList{"alpha", "Alpha", "beta"}));
}

TEST(RulesWidgets, ApplicationsByNameOnlyKeepingTheOrderOfEqualNames)
{
    // "notes" before "Slack" shows that case is ignored, as plain character order puts capitals
    // first. The equal names keep com.b ahead of com.a, so the second field must not serve as a
    // tie-break.
    QList<GroupAppTarget> targets{{"Slack", "com.b"}, {"notes", "org.notes"}, {"Slack", "com.a"}};
    sortApplicationTargets(targets);
    EXPECT_EQ(targets, (QList<GroupAppTarget>{{"notes", "org.notes"}, {"Slack", "com.b"}, {"Slack", "com.a"}}));
}

TEST(RulesWidgets, DurationsMostFrequentFirstAndLongerOnATie)
{
    // Each pair is a duration and its count. 45 and 30 both occur 5 times, so the longer leads; 20
    // occurs twice and goes last.
    QList<DurationFrequency> table{{30, 5}, {20, 2}, {45, 5}};
    sortDurationFrequencies(table);
    EXPECT_EQ(table, (QList<DurationFrequency>{{45, 5}, {30, 5}, {20, 2}}));
}

TEST(RulesWidgets, ReadsTheLocaleFormAndRefusesWhatIsNoWholeNumber)
{
    EXPECT_EQ(parseTypedInteger("75"), 75);
    EXPECT_EQ(parseTypedInteger(" -3 "), -3);
    // The comma counts as a thousands separator here, so this result depends on the locale the
    // tests run in.
    EXPECT_EQ(parseTypedInteger("1,000"), 1000);
    // A fraction is refused outright, not rounded or cut to 2.
    EXPECT_EQ(parseTypedInteger("2.5"), std::nullopt);
    EXPECT_EQ(parseTypedInteger("ten"), std::nullopt);
    EXPECT_EQ(parseTypedInteger(""), std::nullopt);
    // Too large for 64 bits: the result is no number at all, not a wrapped or clamped one.
    EXPECT_EQ(parseTypedInteger("99999999999999999999999"), std::nullopt);
}

/// A field in a dialog whose default button counts its presses: Return must stay with the field.
class ClampingFieldTest : public ::testing::Test
{
protected:
    ClampingFieldTest()
    {
        auto* layout = new QVBoxLayout(&dialog);
        field = new ClampingIntegerField(&dialog);
        field->setRange(0, 59);
        field->setValue(30);
        defaultButton = new QPushButton(QStringLiteral("Create"), &dialog);
        // A dialog clicks its default button when Return reaches it. Without this the checks that
        // defaultPresses is 0 would prove nothing.
        defaultButton->setDefault(true);
        layout->addWidget(field);
        layout->addWidget(defaultButton);
        QObject::connect(defaultButton, &QPushButton::clicked, [this] { ++defaultPresses; });
        dialog.show();
        // Keyboard focus takes effect only in an active window, so this has to come before
        // setFocus().
        EXPECT_TRUE(test::activateWindow(dialog));
        field->setFocus();
    }

    // Selecting everything first makes the typed text replace the old content, so calls can follow
    // each other without a reset. Return then ends the entry.
    void type(const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    // Owns the field and the button as their parent, so the raw pointers below stay valid for the
    // whole test and are not deleted by hand.
    QDialog dialog;
    ClampingIntegerField* field = nullptr;
    QPushButton* defaultButton = nullptr;
    int defaultPresses = 0;
};

using RulesWidgetsTest = ClampingFieldTest;

TEST_F(RulesWidgetsTest, TypedNumbersAreClampedAndEveryCommitIsReported)
{
    QSignalSpy commits(field, &ClampingIntegerField::valueCommitted);
    const struct
    {
        // 75 and 1,000 lie above the range 0 to 59 and -4 below it. The repeated 12 checks that a
        // commit is reported even when the value does not change.
        const char* typed;
        qint64 stored;
    } cases[] = {{"75", 59}, {"-4", 0}, {"1,000", 59}, {"12", 12}, {"12", 12}};
    for (const auto& c : cases) {
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(field->value(), c.stored) << c.typed;
        EXPECT_EQ(field->text(), QString::number(c.stored)) << c.typed;
        // Must stop the test on failure, because takeFirst() on an empty list is undefined.
        ASSERT_FALSE(commits.isEmpty()) << c.typed;
        EXPECT_EQ(commits.takeFirst().at(0).toLongLong(), c.stored) << c.typed;
        // With the first signal taken out, an empty spy means exactly one commit per entry, and
        // leaves the spy clear for the next case.
        EXPECT_TRUE(commits.isEmpty()) << c.typed;
    }
    EXPECT_EQ(defaultPresses, 0);
}

TEST_F(RulesWidgetsTest, TextThatIsNoNumberPutsTheValueBackWithoutACommit)
{
    QSignalSpy commits(field, &ClampingIntegerField::valueCommitted);
    type(QStringLiteral("soon"));
    // 30 is the value set in the fixture's constructor.
    EXPECT_EQ(field->value(), 30);
    EXPECT_EQ(field->text(), QStringLiteral("30"));
    EXPECT_TRUE(commits.isEmpty());
    EXPECT_EQ(defaultPresses, 0);
}

TEST_F(RulesWidgetsTest, LeavingTheFieldCommitsWhatWasTyped)
{
    QSignalSpy commits(field, &ClampingIntegerField::valueCommitted);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("99"));
    // Moves the focus without pressing the button or sending Return, so the single commit can only
    // come from the field losing focus; 99 is clamped to 59.
    defaultButton->setFocus();
    EXPECT_EQ(field->value(), 59);
    EXPECT_EQ(commits.size(), 1);
}

TEST(RulesWidgets, ChevronsStepWithinTheRangeAndStopAtItsEnds)
{
    DurationStepperField box(QStringLiteral("Hours"), Qt::darkGreen);
    box.setRange(0, 24);
    box.setValue(23);
    box.show();
    // Attached after the initial setValue(), so only later commits are counted.
    QSignalSpy commits(&box, &DurationStepperField::valueCommitted);

    // Away from the pointer the chevrons are hidden and take no clicks.
    EXPECT_FALSE(box.upButton()->isVisible());
    // Delivered by hand, as is the leave event at the end, so the test does not depend on where
    // the real pointer is.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(&box, &enter);
    ASSERT_TRUE(box.upButton()->isVisible());

    // One step from 23 reaches the upper end, 24, which disables the button; the second click must
    // then change nothing and report nothing.
    QTest::mouseClick(box.upButton(), Qt::LeftButton);
    EXPECT_EQ(box.value(), 24);
    EXPECT_EQ(commits.size(), 1);
    EXPECT_FALSE(box.upButton()->isEnabled());
    QTest::mouseClick(box.upButton(), Qt::LeftButton);
    EXPECT_EQ(box.value(), 24);
    EXPECT_EQ(commits.size(), 1);

    // The count is still 1 below, so neither setting the value from code nor clicking the disabled
    // button reports a commit.
    box.setValue(0);
    EXPECT_FALSE(box.downButton()->isEnabled());
    EXPECT_TRUE(box.upButton()->isEnabled());
    QTest::mouseClick(box.downButton(), Qt::LeftButton);
    EXPECT_EQ(commits.size(), 1);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&box, &leave);
    EXPECT_FALSE(box.upButton()->isVisible());
}

TEST(RulesWidgets, ShowsTheTrackersErrorAboveItsContentAndItsCloseButtonClearsIt)
{
    // The order of these declarations matters: the sheet keeps working with the tracker it is
    // given, and locals are destroyed in reverse, so the sheet goes first and the fixture last.
    test::TrackerFixture fixture;
    const std::unique_ptr<AppUsageTracker> tracker = fixture.makeTracker();
    RulesSheet sheet(*tracker, QSize(950, 720));
    auto* field = new ClampingIntegerField(&sheet);
    sheet.body()->addWidget(field);
    // Shows the dialog as modal and returns at once, where exec() would block the test.
    sheet.open();
    ASSERT_TRUE(test::activateWindow(sheet));
    // Its own size, as far as the screen has room (the tests' screen is narrower).
    EXPECT_EQ(sheet.size(), sheetSizeOnScreen(QSize(950, 720), sheet.screen()->availableGeometry().size()));
    EXPECT_TRUE(sheet.isModal());
    EXPECT_FALSE(sheet.errorBanner()->isVisible());
    // Lets pending layout work finish, so that the position noted next is the settled one to
    // compare against.
    QCoreApplication::processEvents();
    const QPoint fieldAt = field->pos();

    tracker->setErrorMessage(QStringLiteral("Select a valid app group."));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet.errorBanner()->isVisible());
    EXPECT_EQ(sheet.errorBanner()->message(), QStringLiteral("Select a valid app group."));
    // The banner has its own place at the top of the sheet; the controls stay where the pointer found them.
    EXPECT_TRUE(sheet.rect().contains(sheet.errorBanner()->geometry()));
    EXPECT_EQ(field->pos(), fieldAt);
    // The click has to reach the tracker: its message is cleared, and the banner is hidden with
    // it.
    QTest::mouseClick(sheet.errorBanner()->closeButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker->errorMessage(), std::nullopt);
    EXPECT_FALSE(sheet.errorBanner()->isVisible());
    EXPECT_EQ(field->pos(), fieldAt);

    // A click on the background takes the focus from the text field.
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());
    QSignalSpy backgroundClicks(&sheet, &RulesSheet::backgroundClicked);
    // Aimed at the sheet itself near its left edge, not at one of its child widgets.
    QTest::mouseClick(&sheet, Qt::LeftButton, {}, QPoint(5, 700));
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(backgroundClicks.size(), 1);
}

} // namespace
} // namespace vesper::ui
