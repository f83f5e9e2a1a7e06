// The wrapping row of pills: the pills placed in order in its columns over a real widget, and replaced.

#include "ui/agent/FlowPillWrap.h"

#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

TEST(FlowPillWrap, PillsFillTheirColumnsInOrderAndWrapIntoRows)
{
    FlowPillWrap wrap;
    QList<QWidget*> pills;
    for (int index = 0; index < 5; ++index) {
        auto* pill = new QLabel(QStringLiteral("Pill %1").arg(index));
        pill->setFixedHeight(30);
        pills.append(pill);
    }
    wrap.setPills(pills);
    ASSERT_TRUE(wrap.layout()->hasHeightForWidth());
    EXPECT_EQ(wrap.layout()->heightForWidth(400), 30 + 8 + 30);
    EXPECT_EQ(wrap.layout()->heightForWidth(100), 5 * 30 + 4 * 8);

    wrap.layout()->setGeometry(QRect(0, 0, 400, 68));
    const QRect expected[] = {
        {0, 0, 128, 30}, {136, 0, 128, 30}, {272, 0, 128, 30}, {0, 38, 128, 30}, {136, 38, 128, 30}};
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(pills[index]->geometry(), expected[index]) << index;

    wrap.setPills({});
    EXPECT_EQ(wrap.layout()->heightForWidth(400), 0);
    EXPECT_EQ(wrap.layout()->count(), 0);
}

} // namespace
} // namespace vesper::ui
