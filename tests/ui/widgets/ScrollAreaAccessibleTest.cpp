// What a screen reader reads of a scroll area, offscreen: its viewport and the scroll bars and corner that show, and
// none for a child asked for past them, as a reader asks whose count a hidden page or a shorter content has overtaken.

#include "ui/widgets/ScrollAreaAccessible.h"

#include <QAccessible>
#include <QGraphicsView>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace vesper::ui {
namespace {

class ScrollAreaAccessibleTest : public ::testing::Test
{
protected:
    void SetUp() override { ScrollAreaAccessible::install(); }

    /// A scroll area on screen, inside a page that can be hidden as a section or a folded sidebar is.
    QScrollArea& shownArea(Qt::ScrollBarPolicy horizontal, Qt::ScrollBarPolicy vertical)
    {
        auto* area = new QScrollArea(&m_page);
        area->setHorizontalScrollBarPolicy(horizontal);
        area->setVerticalScrollBarPolicy(vertical);
        area->setWidget(new QLabel(QStringLiteral("A long text the area scrolls over"), area));
        area->resize(200, 100);
        // Added to a page on screen, it shows only once shown itself.
        area->show();
        m_page.show();
        return *area;
    }

    QWidget m_page;
};

/// The widgets the interface reads as children, in order.
QList<QObject*> childrenRead(QAccessibleInterface& accessible)
{
    QList<QObject*> read;
    for (int index = 0; index < accessible.childCount(); ++index) {
        QAccessibleInterface* child = accessible.child(index);
        read.append(child ? child->object() : nullptr);
    }
    return read;
}

TEST_F(ScrollAreaAccessibleTest, ReadsTheViewportThenTheScrollBarsAndCornerThatShow)
{
    const struct
    {
        const char* name;
        Qt::ScrollBarPolicy horizontal;
        Qt::ScrollBarPolicy vertical;
        bool corner;
    } cases[] = {
        {"no scroll bar", Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff, false},
        {"a vertical scroll bar", Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn, false},
        {"both scroll bars and a corner", Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn, true},
    };
    for (const auto& c : cases) {
        QScrollArea& area = shownArea(c.horizontal, c.vertical);
        if (c.corner)
            area.setCornerWidget(new QLabel(QStringLiteral("+")));
        QList<QObject*> expected{area.viewport()};
        if (c.horizontal == Qt::ScrollBarAlwaysOn)
            expected.append(area.horizontalScrollBar()->parentWidget());
        if (c.vertical == Qt::ScrollBarAlwaysOn)
            expected.append(area.verticalScrollBar()->parentWidget());
        if (c.corner)
            expected.append(area.cornerWidget());

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&area);
        ASSERT_NE(accessible, nullptr) << c.name;
        EXPECT_EQ(childrenRead(*accessible), expected) << c.name;
        for (int index = 0; index < accessible->childCount(); ++index)
            EXPECT_EQ(accessible->indexOfChild(accessible->child(index)), index) << c.name << ", child " << index;
        EXPECT_EQ(accessible->role(), QAccessible::Client) << c.name;
        const QPoint viewportMiddle = area.viewport()->mapToGlobal(area.viewport()->rect().center());
        ASSERT_NE(accessible->childAt(viewportMiddle.x(), viewportMiddle.y()), nullptr) << c.name;
        EXPECT_EQ(accessible->childAt(viewportMiddle.x(), viewportMiddle.y())->object(), area.viewport()) << c.name;
        delete &area;
    }
}

TEST_F(ScrollAreaAccessibleTest, AChildAskedForPastTheOnesShownIsNone)
{
    QScrollArea& area = shownArea(Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&area);
    ASSERT_NE(accessible, nullptr);
    const int counted = accessible->childCount();
    ASSERT_EQ(counted, 3);

    // The page goes out of view between the reader's count and its questions: the scroll bars with it.
    m_page.hide();
    EXPECT_EQ(accessible->childCount(), 1);
    for (int index = 1; index < counted + 2; ++index)
        EXPECT_EQ(accessible->child(index), nullptr) << "child " << index << " of " << counted << " counted";
    EXPECT_EQ(accessible->child(-1), nullptr);
    ASSERT_NE(accessible->child(0), nullptr);
    EXPECT_EQ(accessible->child(0)->object(), area.viewport());
    EXPECT_EQ(accessible->indexOfChild(QAccessible::queryAccessibleInterface(area.verticalScrollBar()->parentWidget())),
              -1);
}

TEST_F(ScrollAreaAccessibleTest, ServesEveryScrollAreaWithoutAnInterfaceOfItsOwn)
{
    QGraphicsView view(&m_page);
    QListView list(&m_page);
    QTextEdit edit(&m_page);
    QScrollArea area(&m_page);
    for (QWidget* served : {static_cast<QWidget*>(&view), static_cast<QWidget*>(&area)})
        EXPECT_NE(dynamic_cast<ScrollAreaAccessible*>(QAccessible::queryAccessibleInterface(served)), nullptr)
            << served->metaObject()->className();
    // Item views and text edits keep Qt's own: their rows and their text.
    for (QWidget* own : {static_cast<QWidget*>(&list), static_cast<QWidget*>(&edit)}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(own);
        ASSERT_NE(accessible, nullptr) << own->metaObject()->className();
        EXPECT_EQ(dynamic_cast<ScrollAreaAccessible*>(accessible), nullptr) << own->metaObject()->className();
    }
    EXPECT_NE(QAccessible::queryAccessibleInterface(&edit)->textInterface(), nullptr);
    EXPECT_NE(QAccessible::queryAccessibleInterface(&list)->tableInterface(), nullptr);
}

} // namespace
} // namespace vesper::ui
