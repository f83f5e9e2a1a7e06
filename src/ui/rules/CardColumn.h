#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

namespace vesper::ui {

/// A column of cards, each as wide as the column and as tall as it asks to be at that width, one below the other with
/// a fixed spacing; hidden cards take no room. Unlike a box layout it never squeezes its cards into a height handed
/// down before the panel around it has grown: a card added below moves or resizes none of those above it, so a redraw
/// that adds cards lays out those alone.
class CardColumn final : public QWidget
{
public:
    explicit CardColumn(int spacing, QWidget* parent = nullptr);

    /// The cards, children of the column, in their order from the top, which Tab follows; shows those not hidden on
    /// purpose on the next turn of the event loop.
    void setCards(const QList<QWidget*>& cards);
    const QList<QWidget*>& cards() const { return m_cards; }
    /// The control that Tab leaves for the cards' controls, top to bottom; without one the Tab order stays as made.
    void setTabAnchor(QWidget* anchor) { m_tabAnchor = anchor; }
    int spacing() const { return m_spacing; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    /// As a box layout: only while some card's height depends on its width, which costs its parents more to lay out.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    struct Measures
    {
        QSize hint;
        QSize minimum;
        bool heightForWidth = false;
    };
    const Measures& measures() const;
    void invalidate();
    void place();

    int m_spacing;
    QList<QWidget*> m_cards;
    QPointer<QWidget> m_tabAnchor;
    mutable std::optional<Measures> m_measures;
    /// The heights at the last widths asked: a scroll area asks at two, with and without its scroll bar.
    mutable QList<std::pair<int, int>> m_heights;
};

} // namespace vesper::ui
