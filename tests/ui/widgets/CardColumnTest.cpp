// The column of cards that the rules panel's lists are made of, offscreen, with cards whose height depends on width.

#include "ui/widgets/CardColumn.h"

#include "support/TimeScale.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFrame>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>

namespace vesper::ui {
namespace {

/// A row's height at a width: three shapes, each taller the narrower the column, as wrapped text is.
int heightOf(qsizetype row, int width)
{
    return 20 + int(row % 3) * 4000 / std::max(width, 1);
}

class CardColumnTest : public ::testing::Test
{
protected:
    CardColumnTest()
    {
        auto* stack = new QVBoxLayout(&window);
        column = new CardColumn(6, {.make = [this](int) { return new QFrame(column); },
                                    .bind = [](QWidget*, qsizetype) {},
                                    .measure =
                                        [this](qsizetype row, int width) {
                                            widthsMeasured.insert(width);
                                            return heightOf(row, width);
                                        }});
        stack->addWidget(column);
        stack->addStretch(1);
        QList<CardColumn::Row> rows;
        for (int index = 0; index < 12; ++index)
            rows.append({QUuid::createUuid(), 0});
        column->setRows(rows);
    }

    QWidget window;
    CardColumn* column = nullptr;
    std::set<int> widthsMeasured;
};

TEST_F(CardColumnTest, AColumnOffScreenMeasuresNothingAndOnceShownMeasuresAtItsWidthAndPlacesEveryCardByIt)
{
    // Given rows before it is ever shown, at the stand-in width a widget starts with.
    const int standIn = column->width();
    ASSERT_GT(standIn, 0);
    // Nor at the widths a layout tries before the column is placed.
    for (const int tried : {217, 209, standIn})
        column->heightForWidth(tried);
    EXPECT_TRUE(widthsMeasured.empty()) << "first measured at " << *widthsMeasured.begin();
    EXPECT_TRUE(column->cards().isEmpty());

    window.resize(330, 2000);
    window.show();
    const QDeadlineTimer deadline(test::scaledMilliseconds(10'000));
    while ((column->isMakingCards() || column->cards().size() < 12) && !deadline.hasExpired())
        QCoreApplication::processEvents();
    ASSERT_EQ(column->cards().size(), 12);

    // Measured at the width the layout gives it (and those its layout asked about), never at the stand-in.
    const int width = column->width();
    ASSERT_NE(width, standIn);
    EXPECT_TRUE(widthsMeasured.contains(width));
    EXPECT_FALSE(widthsMeasured.contains(standIn));
    EXPECT_FALSE(widthsMeasured.contains(217));
    EXPECT_FALSE(widthsMeasured.contains(209));
    int top = 0;
    for (QWidget* card : column->cards()) {
        const qsizetype row = column->rowOf(card).value_or(-1);
        ASSERT_GE(row, 0);
        EXPECT_EQ(card->geometry(), QRect(0, top, width, heightOf(row, width))) << "row " << row;
        top += heightOf(row, width) + column->spacing();
    }
    EXPECT_EQ(column->heightForWidth(width), top - column->spacing());

    // Narrowed: measured again at the new width, every card taller by it.
    window.resize(230, 2000);
    const QDeadlineTimer again(test::scaledMilliseconds(10'000));
    while (column->width() == width && !again.hasExpired())
        QCoreApplication::processEvents();
    const int narrower = column->width();
    ASSERT_LT(narrower, width);
    for (QWidget* card : column->cards())
        EXPECT_EQ(card->height(), heightOf(column->rowOf(card).value_or(0), narrower));
}

/// Twenty rows of 40 in a scroll area 200 tall: five rows in view, the reach's margin past its bottom edge.
struct ScrolledColumn
{
    ScrolledColumn()
    {
        area.resize(300, 200);
        column = new CardColumn(0, {.make = [this](int) { return new QFrame(column); },
                                    .bind = [](QWidget*, qsizetype) {},
                                    .measure = [](qsizetype, int) { return 40; }});
        area.setWidgetResizable(true);
        area.setWidget(column);
        QList<CardColumn::Row> rows;
        for (int index = 0; index < 20; ++index)
            rows.append({QUuid::createUuid(), 0});
        column->setRows(rows);
    }

    /// The rows that have a card, once no turn is left to make more.
    QList<qsizetype> rowsWithCards()
    {
        const QDeadlineTimer deadline(test::scaledMilliseconds(10'000));
        do {
            QCoreApplication::processEvents();
        } while (column->isMakingCards() && !deadline.hasExpired());
        QList<qsizetype> rows;
        for (QWidget* card : column->cards())
            rows.append(column->rowOf(card).value_or(-1));
        return rows;
    }

    QScrollArea area;
    CardColumn* column = nullptr;
};

/// Queues the action from the widget's first paint, as work that waits for a window's first frame does.
class FirstPaintFollowUp final : public QObject
{
public:
    FirstPaintFollowUp(QWidget& widget, std::function<void()> action) : m_action(std::move(action))
    {
        widget.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(this, m_action, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

TEST_F(CardColumnTest, RowsPastTheViewGetTheirCardsOnlyOnceTheWindowHasBeenExposed)
{
    // Shown but never on screen: the window is not exposed, so only the rows in view have cards.
    ScrolledColumn unexposed;
    unexposed.area.setAttribute(Qt::WA_DontShowOnScreen);
    unexposed.area.show();
    ASSERT_TRUE(unexposed.column->isVisible());
    EXPECT_EQ(unexposed.rowsWithCards(), QList<qsizetype>({0, 1, 2, 3, 4}));
    // Asked for every card in reach, it makes them all.
    unexposed.column->makeCardsInReach();
    EXPECT_EQ(unexposed.rowsWithCards().size(), 11);

    // On screen: once exposed, the rows past the view's edge get theirs too, a margin's worth and one more, but only
    // after what the window's first paint queued (the frame's own follow-ups) has run.
    ScrolledColumn exposed;
    // Enough a turn that the rows in view are made before the frame, and nothing else holds the others back.
    exposed.column->setCardsMadePerTurn(100);
    std::optional<QList<qsizetype>> madeWhenThePaintsFollowUpRan;
    FirstPaintFollowUp followUp(exposed.area, [&] {
        QList<qsizetype> rows;
        for (QWidget* card : exposed.column->cards())
            rows.append(exposed.column->rowOf(card).value_or(-1));
        madeWhenThePaintsFollowUpRan = rows;
    });
    exposed.area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&exposed.area));
    EXPECT_EQ(exposed.rowsWithCards(), QList<qsizetype>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_TRUE(madeWhenThePaintsFollowUpRan.has_value());
    EXPECT_TRUE(std::ranges::all_of(*madeWhenThePaintsFollowUpRan, [](qsizetype row) { return row <= 4; }))
        << "rows with cards then: " << QDebug::toString(*madeWhenThePaintsFollowUpRan).toStdString();
}

/// A card whose least width is set by its kind until it is bound, and grows with what it is bound to.
class LeastWidthCard final : public QFrame
{
public:
    LeastWidthCard(int least, QWidget* parent) : QFrame(parent), m_least(least) {}
    void grow() { m_least += 500; }
    QSize minimumSizeHint() const override { return {m_least, 10}; }

private:
    int m_least;
};

TEST_F(CardColumnTest, IsAsWideAsTheWidestKindOfCardItHasMadeAsMade)
{
    // Each kind's least width, as its cards are made: binding them changes nothing of the column's.
    const QList<int> leastOfKind{140, 260, 90};
    CardColumn* kinds = new CardColumn(
        6, {.make = [&](int kind) -> QWidget* { return new LeastWidthCard(leastOfKind.at(kind), kinds); },
            .bind = [](QWidget* card, qsizetype) { static_cast<LeastWidthCard*>(card)->grow(); },
            .measure = [](qsizetype, int) { return 30; }});
    QWidget holder;
    auto* stack = new QVBoxLayout(&holder);
    stack->addWidget(kinds);
    holder.resize(700, 900);
    holder.show();
    const auto rowsOf = [](std::initializer_list<int> rowKinds) {
        QList<CardColumn::Row> rows;
        for (const int kind : rowKinds)
            rows.append({QUuid::createUuid(), kind});
        return rows;
    };
    const struct
    {
        std::initializer_list<int> rowKinds;
        int width;
    } cases[] = {{{0, 0, 2}, 140}, {{2, 0, 1, 0, 1}, 260}, {{2, 2}, 260}};
    for (const auto& [rowKinds, width] : cases) {
        kinds->setRows(rowsOf(rowKinds));
        kinds->makeCardsInReach();
        EXPECT_EQ(kinds->cards().size(), qsizetype(rowKinds.size()));
        EXPECT_EQ(kinds->minimumSizeHint().width(), width) << "a column keeps the widest it has had";
    }
}

} // namespace
} // namespace vesper::ui
