// The wrapping row of pills: its columns as a table, and the pills placed in order over a real widget.

#include "ui/agent/FlowPillWrap.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

TEST(FlowPillWrap, AsManyColumnsAsFitShareTheWidth)
{
    const struct
    {
        int width;
        FlowPillColumns expected;
    } cases[] = {{400, {3, 128}}, {375, {2, 183}}, {376, {3, 120}}, {248, {2, 120}},
                 {247, {1, 247}}, {100, {1, 100}}, {0, {1, 0}},     {-20, {1, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(flowPillColumns(c.width, 120, 8), c.expected) << c.width;
}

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
