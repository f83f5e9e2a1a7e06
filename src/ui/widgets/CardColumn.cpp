#include "ui/widgets/CardColumn.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QResizeEvent>
#include <QWindow>

#include <algorithm>
#include <climits>

namespace vesper::ui {

namespace {

/// How far past the part in view cards are made, so that a short scroll or a Tab finds its card made.
constexpr int kReachMargin = 200;

/// The event that makes the next few cards, once per turn of the event loop: posted events posted while the queue is
/// delivered wait for the next turn.
const QEvent::Type kMakeCardsEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

void invalidateLayouts(QLayout* layout)
{
    layout->invalidate();
    for (int index = 0; index < layout->count(); ++index) {
        if (QLayout* inner = layout->itemAt(index)->layout())
            invalidateLayouts(inner);
    }
}

} // namespace

int cardHeightAt(QWidget* card, int width)
{
    // Styled as a shown card is; and a layout works out its sizes again only when activated, which a card never
    // shown is not.
    card->ensurePolished();
    if (QLayout* layout = card->layout())
        invalidateLayouts(layout);
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
    return std::clamp(height, card->minimumHeight(), card->maximumHeight());
}

CardColumn::CardColumn(int spacing, Cards cards, QWidget* parent)
    : QWidget(parent), m_spacing(spacing), m_cardsOf(std::move(cards))
{
}

void CardColumn::setRows(QList<Row> rows)
{
    m_rows = std::move(rows);
    m_rowByKey.clear();
    m_rowByKey.reserve(m_rows.size());
    for (qsizetype index = 0; index < m_rows.size(); ++index)
        m_rowByKey.insert(m_rows.at(index).key, index);
    m_measuredWidth = -1;
    m_heights.clear();
    m_rebind = true;
    updateGeometry();
    layOut(0);
}

QList<QWidget*> CardColumn::cards() const
{
    QList<std::pair<qsizetype, QWidget*>> byRow;
    byRow.reserve(m_made.size());
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it)
        byRow.append({m_rowByKey.value(it.key(), -1), it.value()});
    std::ranges::sort(byRow, {}, &std::pair<qsizetype, QWidget*>::first);
    QList<QWidget*> cards;
    cards.reserve(byRow.size());
    for (const auto& [row, card] : byRow)
        cards.append(card);
    return cards;
}

std::optional<qsizetype> CardColumn::rowOf(const QWidget* card) const
{
    for (auto it = m_made.cbegin(); it != m_made.cend(); ++it) {
        if (it.value() == card)
            return m_rowByKey.value(it.key());
    }
    return std::nullopt;
}

void CardColumn::makeCardsInReach()
{
    layOut(INT_MAX);
}

void CardColumn::measureRows(int width) const
{
    if (width == m_measuredWidth && m_tops.size() == std::size_t(m_rows.size()) + 1)
        return;
    m_tops.resize(std::size_t(m_rows.size()) + 1);
    int top = 0;
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        m_tops[std::size_t(index)] = top;
        top += m_cardsOf.measure(index, width) + m_spacing;
    }
    m_tops.back() = top;
    m_measuredWidth = width;
}

QRect CardColumn::rowRect(qsizetype row) const
{
    measureRows(width());
    const int top = m_tops.at(std::size_t(row));
    return {0, top, width(), m_tops.at(std::size_t(row) + 1) - m_spacing - top};
}

int CardColumn::heightForWidth(int width) const
{
    if (m_rows.isEmpty())
        return 0;
    // Not measured at the widths a layout tries before the column is placed: the layouts ask again once it is.
    if (m_placedWidth < 0) {
        m_hintedUnplaced = true;
        return 0;
    }
    if (width == m_measuredWidth && m_tops.size() == std::size_t(m_rows.size()) + 1)
        return m_tops.back() - m_spacing;
    for (const auto& [known, height] : m_heights) {
        if (known == width)
            return height;
    }
    int height = 0;
    for (qsizetype index = 0; index < m_rows.size(); ++index)
        height += (index > 0 ? m_spacing : 0) + m_cardsOf.measure(index, width);
    if (m_heights.size() == 2)
        m_heights.removeFirst();
    m_heights.append({width, height});
    return height;
}

QSize CardColumn::sizeHint() const
{
    // Until a layout has placed the column on screen its width is a stand-in: no row is measured at it. The layouts
    // are asked again once it is placed (see placed()).
    if (m_placedWidth < 0) {
        m_hintedUnplaced = true;
        return {m_minimumWidth, 0};
    }
    return {m_minimumWidth, heightForWidth(width())};
}

QSize CardColumn::minimumSizeHint() const
{
    return sizeHint();
}

QRect CardColumn::shownArea() const
{
    // Cut by each widget around the column up to its window: what a scroll area around it shows.
    QRect area = rect();
    bool cut = false;
    QPoint offset;
    const QWidget* widget = this;
    while (!widget->isWindow() && widget->parentWidget()) {
        offset += widget->pos();
        widget = widget->parentWidget();
        const QRect bounds = widget->rect().translated(-offset);
        area = cut ? (area & bounds) : bounds;
        cut = true;
    }
    return area;
}

void CardColumn::watchAncestors()
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        const bool watched =
            std::ranges::any_of(m_watched, [widget](const QPointer<QWidget>& known) { return known == widget; });
        if (!watched) {
            widget->installEventFilter(this);
            m_watched.append(widget);
        }
        if (widget->isWindow())
            break;
    }
}

void CardColumn::layOut(int budget)
{
    // Showing or binding a card may move a widget around the column: that layout follows this one.
    if (m_layingOut) {
        m_layOutAgain = true;
        return;
    }
    m_layingOut = true;
    layOutOnce(budget);
    while (std::exchange(m_layOutAgain, false))
        layOutOnce(0);
    m_layingOut = false;
}

void CardColumn::layOutOnce(int budget)
{
    const int width = this->width();
    // Off screen the column's width is only a stand-in (a widget's first size, or one its layout is still working
    // out): its rows are measured, and its cards made and placed, once it is shown at the width it is shown at.
    const bool onScreen = isVisible();
    if (onScreen)
        measureRows(width);
    watchAncestors();

    // The rows in reach: those the area in view touches, a margin's worth more each way, and one row more past
    // both ends, so that Tab always finds the next card made.
    qsizetype first = 0;
    qsizetype last = -1;
    qsizetype firstInView = 0;
    qsizetype lastInView = -1;
    const QRect area = shownArea();
    const auto rowCount = m_rows.size();
    if (rowCount > 0 && !area.isEmpty() && onScreen) {
        const auto tops = m_tops.begin();
        const auto rowAt = [&](int y) { return qsizetype(std::upper_bound(tops, tops + rowCount, y) - tops) - 1; };
        first = std::max<qsizetype>(0, rowAt(area.top() - kReachMargin) - 1);
        last = std::min<qsizetype>(rowCount - 1, rowAt(area.bottom() + kReachMargin) + 1);
        firstInView = std::max<qsizetype>(0, rowAt(area.top()));
        lastInView = std::min<qsizetype>(rowCount - 1, rowAt(area.bottom()));
    }
    // Until the window's first frame is done, new cards are made only for the rows in view: those past its edges are
    // made in the turns after it.
    QWindow* const handle = window()->windowHandle();
    const bool beforeFirstFrame = budget != INT_MAX && handle && (!handle->isExposed() || m_frameFollowUpsPending);

    // A card that holds the focus stays while its row does, even out of reach.
    const QWidget* focus = QApplication::focusWidget();
    QList<qsizetype> rows;
    for (auto it = m_made.begin(); it != m_made.end();) {
        QWidget* card = it.value();
        const auto found = m_rowByKey.constFind(it.key());
        const bool present = found != m_rowByKey.cend() && m_rows.at(*found).kind == m_kindOf.value(card);
        if (present && ((*found >= first && *found <= last) || (onScreen && focus && card->isAncestorOf(focus)))) {
            if (*found < first || *found > last)
                rows.append(*found);
            ++it;
            continue;
        }
        card->hide();
        m_pool[m_kindOf.value(card)].append(card);
        it = m_made.erase(it);
    }
    for (qsizetype row = first; row <= last; ++row)
        rows.append(row);

    bool waiting = false;
    int minimumWidth = m_minimumWidth;
    for (const qsizetype row : std::as_const(rows)) {
        const Row& shown = m_rows.at(row);
        QWidget* card = m_made.value(shown.key);
        if (!card) {
            QList<QWidget*>& pool = m_pool[shown.kind];
            if (!pool.isEmpty()) {
                card = pool.takeLast();
            } else if (beforeFirstFrame && (row < firstInView || row > lastInView)) {
                awaitFirstFrame(handle);
                continue;
            } else if (budget > 0) {
                --budget;
                card = m_cardsOf.make(shown.kind);
                m_kindOf.insert(card, shown.kind);
                // Asked once a kind: each time it set up the new card's layouts, measuring its labels.
                auto known = m_minimumWidthOfKind.constFind(shown.kind);
                if (known == m_minimumWidthOfKind.cend())
                    known = m_minimumWidthOfKind.insert(shown.kind, card->minimumSizeHint().width());
                minimumWidth = std::max(minimumWidth, *known);
            } else {
                waiting = true;
                continue;
            }
            m_made.insert(shown.key, card);
            m_cardsOf.bind(card, row);
        } else if (m_rebind) {
            m_cardsOf.bind(card, row);
        }
        const int top = m_tops[std::size_t(row)];
        const QRect place(0, top, width, m_tops[std::size_t(row) + 1] - m_spacing - top);
        if (card->geometry() != place)
            card->setGeometry(place);
        if (card->isHidden())
            card->show();
    }
    m_rebind = false;
    m_waiting = waiting;
    if (waiting)
        requestTurn();
    orderTabs();
    if (minimumWidth != m_minimumWidth) {
        m_minimumWidth = minimumWidth;
        updateGeometry();
    }
}

void CardColumn::awaitFirstFrame(QWindow* handle)
{
    if (m_awaitedWindow == handle || m_frameFollowUpsPending)
        return;
    if (m_awaitedWindow)
        m_awaitedWindow->removeEventFilter(this);
    m_awaitedWindow = handle;
    handle->installEventFilter(this);
}

void CardColumn::requestTurn()
{
    if (m_turnRequested)
        return;
    m_turnRequested = true;
    QCoreApplication::postEvent(this, new QEvent(kMakeCardsEvent));
}

void CardColumn::orderTabs()
{
    if (!m_tabAnchor)
        return;
    const QList<QWidget*> order = cards();
    if (order == m_tabOrder)
        return;
    m_tabOrder = order;
    // Tab follows the rows from the top, whenever each card was made or whichever row it showed before.
    QWidget* previous = m_tabAnchor;
    for (QWidget* card : order) {
        for (QWidget* control : card->findChildren<QWidget*>()) {
            if (!(control->focusPolicy() & Qt::TabFocus))
                continue;
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

bool CardColumn::event(QEvent* event)
{
    if (event->type() == kMakeCardsEvent) {
        m_turnRequested = false;
        layOut(m_madePerTurn);
        return true;
    }
    return QWidget::event(event);
}

bool CardColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_awaitedWindow) {
        // Exposed: the frame is painted as this event is handled, and the rows past the view's edges get their cards
        // in the turns after, once what that paint queued is done. A card shown while the pointer is over the window
        // asks the display server where the pointer is, an answer that waits until the server has drawn the frame:
        // the window's first frame is done before the column waits for it. Events posted while the loop delivers
        // others wait for its next turn, so a call posted from a posted call comes after all queued before it.
        if (event->type() == QEvent::Expose && m_awaitedWindow->isExposed()) {
            m_awaitedWindow->removeEventFilter(this);
            m_awaitedWindow = nullptr;
            m_frameFollowUpsPending = true;
            const auto frameDone = [this] {
                m_frameFollowUpsPending = false;
                requestTurn();
            };
            QMetaObject::invokeMethod(
                this, [this, frameDone] { QMetaObject::invokeMethod(this, frameDone, Qt::QueuedConnection); },
                Qt::QueuedConnection);
        }
        return false;
    }
    // A scroll moves the widget the scroll area shows; a window or a pane grown or shrunk shows more or less.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        layOut(0);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CardColumn::placed()
{
    if (!isVisible() || m_placedWidth == width())
        return;
    m_placedWidth = width();
    if (std::exchange(m_hintedUnplaced, false))
        updateGeometry();
}

void CardColumn::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placed();
    layOut(0);
}

void CardColumn::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    layOut(0);
}

void CardColumn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    placed();
    layOut(0);
}

} // namespace vesper::ui
