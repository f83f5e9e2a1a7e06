// The segmented control driven by clicks offscreen: a click reports the segment's value, the owner selects.

#include "ui/widgets/SegmentedControl.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

// One colour function serves the four roles and ignores the palette, so the tests don't depend on
// the desktop theme. Width and height keep the struct's defaults, which the second test overrides.
SegmentedLook plainLook()
{
    const SegmentedLook::Color black = [](const QPalette&) { return QColor(Qt::black); };
    return {.track = black, .text = black, .selectedText = black, .selection = black};
}

TEST(SegmentedControl, AClickReportsTheSegmentAndTheOwnerDecidesTheSelection)
{
    SegmentedControl selector({QStringLiteral("One time block"), QStringLiteral("Recurring block")}, plainLook());
    // The selection is made before the spy is attached, so the count of one below comes from the
    // click alone.
    selector.setSelectedValue(0);
    selector.resize(400, 46);
    selector.show();
    QSignalSpy clicks(&selector, &SegmentedControl::valueSelected);
    QTest::mouseClick(selector.segment(1), Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1);
    // Segments built from plain labels take their position as value: "Recurring block", the second
    // label, reports 1.
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 1);
    // The click must leave the check mark where it was; it moves only once the owner calls
    // setSelectedValue.
    EXPECT_TRUE(selector.segment(0)->isChecked());
    EXPECT_FALSE(selector.segment(1)->isChecked());
    selector.setSelectedValue(1);
    EXPECT_TRUE(selector.segment(1)->isChecked());
    EXPECT_FALSE(selector.segment(0)->isChecked());
    EXPECT_EQ(selector.selectedValue(), 1);
}

TEST(SegmentedControl, SegmentsCarryTheirValuesAndTheLooksFixedSize)
{
    SegmentedLook look = plainLook();
    look.width = 260;
    look.height = 24;
    SegmentedControl picker(
        {{5, QStringLiteral("5 minutes")}, {15, QStringLiteral("15 minutes")}, {30, QStringLiteral("30 minutes")}},
        look);
    EXPECT_EQ(picker.minimumSize(), QSize(260, 24));
    EXPECT_EQ(picker.maximumSize(), QSize(260, 24));
    EXPECT_EQ(picker.segment(15)->text(), QStringLiteral("15 minutes"));
    // Lookup goes by value, not position: 1 would be a valid index among three segments, but no
    // segment carries that value, so the result is null.
    EXPECT_EQ(picker.segment(1), nullptr);

    picker.setSelectedValue(30);
    picker.show();
    QSignalSpy clicks(&picker, &SegmentedControl::valueSelected);
    QTest::mouseClick(picker.segment(5), Qt::LeftButton);
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks.at(0).at(0).toInt(), 5);
    EXPECT_TRUE(picker.segment(30)->isChecked());
    EXPECT_FALSE(picker.segment(5)->isChecked());
}

} // namespace
} // namespace vesper::ui
