// The on/off switch driven by clicks offscreen: one that turns over by itself, and one that only asks its owner.

#include "ui/widgets/OnOffSwitch.h"

#include "support/AccessibleAction.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

// Clicks real switches and watches two signals: toggled, for a value that changed, and
// toggleRequested, for a change left to the owner. By default a click changes the value and asks
// nothing; a switch set to only ask keeps its value until showValue gives it another. The last
// test expects the same of a toggle made through accessibility. A disabled switch ignores the
// click.
TEST(OnOffSwitch, AClickTurnsItOverAndItsSizeIsItsLooks)
{
    OnOffSwitch toggle(SwitchLook{.size = {40, 24}});
    EXPECT_EQ(toggle.size(), QSize(40, 24));
    toggle.show();
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    QSignalSpy asked(&toggle, &OnOffSwitch::toggleRequested);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle.isChecked());
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isChecked());
    ASSERT_EQ(toggled.size(), 2);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_TRUE(asked.isEmpty());

    toggle.setEnabled(false);
    QTest::mouseClick(&toggle, Qt::LeftButton);
    EXPECT_FALSE(toggle.isChecked());
}

TEST(OnOffSwitch, OneThatOnlyAsksChangesNothingAndAsksForTheOtherValue)
{
    OnOffSwitch toggle;
    toggle.setOnlyAsks(true);
    toggle.show();
    QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
    QSignalSpy asked(&toggle, &OnOffSwitch::toggleRequested);
    for (const bool held : {false, true}) {
        asked.clear();
        // Showing a value is the owner's answer, so it must not count as a request, or owner and
        // switch could set each other off.
        toggle.showValue(held);
        EXPECT_TRUE(asked.isEmpty());
        // Showing true after false may itself emit toggled, so both spies are emptied to leave
        // only what the click causes.
        toggled.clear();
        asked.clear();
        QTest::mouseClick(&toggle, Qt::LeftButton);
        EXPECT_EQ(toggle.isChecked(), held);
        EXPECT_TRUE(toggled.isEmpty()) << held;
        // Stops here when nothing was asked, since reading the first entry of an empty spy is out
        // of range.
        ASSERT_EQ(asked.size(), 1) << held;
        EXPECT_EQ(asked.at(0).at(0).toBool(), !held);
    }
}

TEST(OnOffSwitch, AScreenReadersToggleActsAsAClickOnBothKindsOfSwitch)
{
    OnOffSwitch turning;
    turning.show();
    QSignalSpy toggled(&turning, &QAbstractButton::toggled);
    ASSERT_TRUE(test::toggleAccessibly(&turning));
    EXPECT_TRUE(turning.isChecked());
    ASSERT_EQ(toggled.size(), 1);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());

    OnOffSwitch asking;
    asking.setOnlyAsks(true);
    asking.show();
    QSignalSpy asked(&asking, &OnOffSwitch::toggleRequested);
    // Both values are tried so that a request always carrying true would fail on the second pass.
    for (const bool held : {false, true}) {
        asking.showValue(held);
        asked.clear();
        ASSERT_TRUE(test::toggleAccessibly(&asking));
        EXPECT_EQ(asking.isChecked(), held);
        ASSERT_EQ(asked.size(), 1) << held;
        EXPECT_EQ(asked.at(0).at(0).toBool(), !held);
    }
}

} // namespace
} // namespace vesper::ui
