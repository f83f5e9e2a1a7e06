#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vesper::ui {

/// A card's height at a width, within its own bounds, as a box layout would give it; its layouts are worked out
/// again first, so that a card that is never shown measures its current content.
int cardHeightAt(QWidget* card, int width);

/// A column of rows, one below the other with a fixed spacing, each as wide as the column and as tall as its
/// measure says at that width. Only the rows within reach, the part of the column that the scroll areas around it
/// show and a margin above and below, have a card: made by kind, bound to the row, and handed back to a pool of its
/// kind once its row is out of reach, for the next row of that kind to take. Every row's height is known before its
/// card is made, so the column is as tall as all its rows from the start: the scroll bar is right and a card made
/// later moves none of those in place. Off screen the column measures no row and has no card: it is measured at the
/// width it is shown at.
class CardColumn final : public QWidget
{
public:
    /// A row: the item it shows, which keeps its card while it stays in reach, and the kind of card it takes.
    struct Row
    {
        QUuid key;
        int kind = 0;

        bool operator==(const Row&) const = default;
    };
    struct Cards
    {
        /// Makes a card of the kind, a child of the column. Cards of a kind are alike until bound: the least width
        /// of the first one made stands for the others.
        std::function<QWidget*(int kind)> make;
        /// Shows the row on the card.
        std::function<void(QWidget* card, qsizetype row)> bind;
        /// The row's height at the width.
        std::function<int(qsizetype row, int width)> measure;
    };

    CardColumn(int spacing, Cards cards, QWidget* parent = nullptr);

    /// The rows from the top. The cards of the rows still there are bound again (to their current content) and
    /// placed at once; cards for rows newly in reach are made on the following turns of the event loop.
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }
    /// The cards made and bound now, in their rows' order from the top.
    QList<QWidget*> cards() const;
    /// The row a made card shows.
    std::optional<qsizetype> rowOf(const QWidget* card) const;
    /// The control that Tab leaves for the cards' controls, top to bottom; without one the Tab order stays as made.
    void setTabAnchor(QWidget* anchor) { m_tabAnchor = anchor; }
    int spacing() const { return m_spacing; }
    /// Cards made in one turn of the event loop at most, so that a long list neither holds up a first paint nor
    /// stalls the loop; cards taken back from the pool are not counted.
    void setCardsMadePerTurn(int count) { m_madePerTurn = count; }
    /// Whether some row in reach still waits for its card: for a turn to come, or for the window's first frame to be
    /// done.
    bool isMakingCards() const { return m_waiting || m_turnRequested || m_frameFollowUpsPending; }
    /// Makes now every card in reach.
    void makeCardsInReach();
    /// The top of the row and its height at the column's width.
    QRect rowRect(qsizetype row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    /// The part of the column the widgets around it leave in view, in the column's coordinates.
    QRect shownArea() const;
    /// Watches every widget around the column, whose moves (a scroll) and resizes change what is in view.
    void watchAncestors();
    /// The rows' tops at the width, worked out again when the rows or the width changed.
    void measureRows(int width) const;
    /// Binds and places the cards of the rows in reach, makes up to `budget` new ones and hands the others back.
    void layOut(int budget);
    void layOutOnce(int budget);
    void requestTurn();
    /// Makes the cards left for after the window's first frame once the window is exposed.
    void awaitFirstFrame(QWindow* handle);
    /// Notes the width the column is shown at; the size hint given before it was placed is taken back.
    void placed();
    void orderTabs();

    int m_spacing;
    Cards m_cardsOf;
    QList<Row> m_rows;
    QHash<QUuid, qsizetype> m_rowByKey;
    /// The made cards by their rows' keys.
    QHash<QUuid, QWidget*> m_made;
    QHash<QWidget*, int> m_kindOf;
    QHash<int, QList<QWidget*>> m_pool;
    /// The least width of a card of the kind as made, before it is bound.
    QHash<int, int> m_minimumWidthOfKind;
    /// Rows whose cards are to be bound again at the next layout.
    bool m_rebind = false;
    bool m_waiting = false;
    bool m_turnRequested = false;
    bool m_layingOut = false;
    bool m_layOutAgain = false;
    int m_madePerTurn = 2;
    QPointer<QWidget> m_tabAnchor;
    QList<QWidget*> m_tabOrder;
    QList<QPointer<QWidget>> m_watched;
    /// The window whose first frame the cards past the view's edges wait for.
    QPointer<QWindow> m_awaitedWindow;
    /// The window is exposed and its first frame painted, but what that paint queued has not run yet.
    bool m_frameFollowUpsPending = false;
    /// The tops of the rows (and the end) at m_measuredWidth.
    mutable std::vector<int> m_tops;
    mutable int m_measuredWidth = -1;
    /// The heights at the last widths asked: a scroll area asks at two, with and without its scroll bar.
    mutable QList<std::pair<int, int>> m_heights;
    int m_minimumWidth = 0;
    /// The width the column was last shown at; -1 until it is shown.
    int m_placedWidth = -1;
    /// Whether a size hint was given before the column was placed, without its rows' height.
    mutable bool m_hintedUnplaced = false;
};

} // namespace vesper::ui
