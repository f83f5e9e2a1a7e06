#include "ui/rules/CardColumn.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace vesper::ui {

namespace {

/// Whether the card takes room: shown, or about to be because nobody hid it.
bool takesRoom(const QWidget* card)
{
    return !card->isHidden() || !card->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

/// The card's height at the width, within its own bounds, as a box layout would give it.
int cardHeight(const QWidget* card, int width)
{
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    return std::clamp(height, card->minimumHeight(), card->maximumHeight());
}

} // namespace

CardColumn::CardColumn(int spacing, QWidget* parent) : QWidget(parent), m_spacing(spacing) {}

void CardColumn::setCards(const QList<QWidget*>& cards)
{
    bool fresh = false;
    for (const QWidget* card : cards)
        fresh = fresh || (card->isHidden() && !card->testAttribute(Qt::WA_WState_ExplicitShowHide));
    if (cards == m_cards && !fresh)
        return;
    m_cards = cards;
    // Tab follows the cards from the top, whenever each was made: a card made later may stand above older ones.
    QWidget* previous = m_tabAnchor;
    for (QWidget* card : previous ? m_cards : QList<QWidget*>()) {
        for (QWidget* control : card->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus))
                continue;
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    invalidate();
    updateGeometry();
    // New cards are placed and shown on the next turn of the event loop, as a layout does, together with whatever
    // else the turn adds.
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

const CardColumn::Measures& CardColumn::measures() const
{
    if (!m_measures) {
        Measures measures;
        int shown = 0;
        for (const QWidget* card : m_cards) {
            if (!takesRoom(card))
                continue;
            const int gap = shown++ > 0 ? m_spacing : 0;
            const QSize hint = card->sizeHint().expandedTo(card->minimumSize()).boundedTo(card->maximumSize());
            const QSize least = card->minimumSizeHint().expandedTo(card->minimumSize()).boundedTo(card->maximumSize());
            measures.hint = {std::max(measures.hint.width(), hint.width()),
                             measures.hint.height() + gap + hint.height()};
            measures.minimum = {std::max(measures.minimum.width(), least.width()),
                                measures.minimum.height() + gap + least.height()};
            measures.heightForWidth = measures.heightForWidth || card->hasHeightForWidth();
        }
        m_measures = measures;
    }
    return *m_measures;
}

bool CardColumn::hasHeightForWidth() const
{
    return measures().heightForWidth;
}

QSize CardColumn::sizeHint() const
{
    return measures().hint;
}

QSize CardColumn::minimumSizeHint() const
{
    return measures().minimum;
}

int CardColumn::heightForWidth(int width) const
{
    for (const auto& [known, height] : m_heights) {
        if (known == width)
            return height;
    }
    int height = 0;
    int shown = 0;
    for (const QWidget* card : m_cards) {
        if (takesRoom(card))
            height += (shown++ > 0 ? m_spacing : 0) + cardHeight(card, width);
    }
    if (m_heights.size() == 2)
        m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

void CardColumn::invalidate()
{
    m_measures.reset();
    m_heights.clear();
}

void CardColumn::place()
{
    // Each card at its own height, whatever height the column has been given for now: until the panel has grown,
    // the bottom is cut off rather than every card squeezed and then stretched back.
    const int width = this->width();
    int top = 0;
    for (QWidget* card : std::as_const(m_cards)) {
        if (!takesRoom(card))
            continue;
        const int height = cardHeight(card, width);
        card->setGeometry(0, top, width, height);
        top += height + m_spacing;
    }
}

bool CardColumn::event(QEvent* event)
{
    // A card shown, hidden or asking for another size.
    if (event->type() == QEvent::LayoutRequest) {
        invalidate();
        // Placed before they are shown: a new card arrives where it stays, in one move.
        place();
        for (QWidget* card : std::as_const(m_cards)) {
            if (card->isHidden() && !card->testAttribute(Qt::WA_WState_ExplicitShowHide))
                card->show();
        }
        updateGeometry();
    }
    return QWidget::event(event);
}

void CardColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        place();
}

void CardColumn::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // A card being destroyed is a QObject alone by now: compared as one.
    const QObject* child = event->child();
    if (event->removed() && m_cards.removeIf([child](const QWidget* card) { return card == child; }) > 0) {
        invalidate();
        updateGeometry();
    }
}

} // namespace vesper::ui
