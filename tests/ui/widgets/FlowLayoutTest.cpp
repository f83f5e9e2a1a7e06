// The flow layout: items at their own widths wrapping into lines, and equal columns, as geometry over real widgets.

#include "ui/widgets/FlowLayout.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

// Checks the column arithmetic by itself first, then the layout's answers before and after it is
// given a rectangle. The helper fills a layout with labels of fixed size, so the expected numbers
// come from the sizes and gaps and not from fonts. The holder owns the labels and the layout, and
// the returned pointers are valid only while it lives.
QList<QWidget*> fixedItems(QWidget& holder, FlowLayout& layout, const QList<QSize>& sizes)
{
    QList<QWidget*> items;
    for (const QSize& size : sizes) {
        auto* item = new QLabel(QStringLiteral("Item"), &holder);
        item->setFixedSize(size);
        layout.addWidget(item);
        items.append(item);
    }
    return items;
}

TEST(FlowLayout, AsManyColumnsAsFitShareTheWidth)
{
    // A further column needs its least width plus a gap: 376 holds three of 120 with two gaps of
    // 8, while 375 drops to two of (375 - 8) / 2, rounded down to 183. Below one least width a
    // single column takes what there is, never less than 0.
    const struct
    {
        int width;
        FlowColumns expected;
    } cases[] = {{400, {3, 128}}, {375, {2, 183}}, {376, {3, 120}}, {248, {2, 120}},
                 {247, {1, 247}}, {100, {1, 100}}, {0, {1, 0}},     {-20, {1, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(flowColumns(c.width, 120, 8), c.expected) << c.width;
}

TEST(FlowLayout, ItemsKeepTheirSizesAndWrapWhenTheNextDoesNotFit)
{
    QWidget holder;
    auto* layout = new FlowLayout(8, 6, &holder);
    const QList<QWidget*> items = fixedItems(holder, *layout, {{50, 20}, {80, 30}, {60, 20}});

    EXPECT_EQ(layout->minimumSize(), QSize(80, 30));
    EXPECT_EQ(layout->heightForWidth(400), 30);
    // Wider than the line, the first item of a line still stays on it.
    EXPECT_EQ(layout->heightForWidth(40), 20 + 6 + 30 + 6 + 20);

    // 50 + 8 + 80 = 138 fits in 150, but another 8 + 60 does not, so the third item starts below
    // the taller item of the first line, at 30 + 6.
    layout->setGeometry(QRect(0, 0, 150, 56));
    EXPECT_EQ(layout->heightForWidth(150), 30 + 6 + 20);
    EXPECT_EQ(items[0]->geometry(), QRect(0, 0, 50, 20));
    EXPECT_EQ(items[1]->geometry(), QRect(58, 0, 80, 30));
    EXPECT_EQ(items[2]->geometry(), QRect(0, 36, 60, 20));
}

TEST(FlowLayout, InColumnsItemsFillTheirColumnsInOrderAndWrapIntoRows)
{
    QWidget holder;
    auto* layout = new FlowLayout(8, 8, &holder);
    layout->setLeastColumnWidth(120);
    const QList<QWidget*> items = fixedItems(holder, *layout, QList<QSize>(5, QSize(60, 30)));
    // The fixed size also capped the width at 60; without lifting that, the items could not fill
    // columns of 128.
    for (QWidget* item : items)
        item->setMaximumWidth(QWIDGETSIZE_MAX);

    EXPECT_EQ(layout->minimumSize(), QSize(120, 30));
    EXPECT_EQ(layout->heightForWidth(400), 30 + 8 + 30);
    EXPECT_EQ(layout->heightForWidth(100), 5 * 30 + 4 * 8);

    layout->setGeometry(QRect(0, 0, 400, 68));
    const QRect expected[] = {
        {0, 0, 128, 30}, {136, 0, 128, 30}, {272, 0, 128, 30}, {0, 38, 128, 30}, {136, 38, 128, 30}};
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(items[index]->geometry(), expected[index]) << index;
}

TEST(FlowLayout, AnEmptyLayoutTakesNoHeight)
{
    for (const int leastColumnWidth : {0, 120}) {
        QWidget holder;
        auto* layout = new FlowLayout(8, 8, &holder);
        layout->setLeastColumnWidth(leastColumnWidth);
        EXPECT_EQ(layout->heightForWidth(400), 0) << leastColumnWidth;
        EXPECT_EQ(layout->count(), 0) << leastColumnWidth;
    }
}

} // namespace
} // namespace vesper::ui
