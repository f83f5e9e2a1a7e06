/*
 * Places items in rows inside a rectangle, each at its hinted size or, once a least column width
 * is set, in equal columns. One arranging pass answers both of the layout's questions:
 * heightForWidth() runs it without moving anything and setGeometry() runs it applied, so the
 * height promised matches the rows laid out.
 */
#include "ui/widgets/FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace vesper::ui {

// For 350 pixels, a least width of 100 and a spacing of 10, (350 + 10) / 110 gives 3 columns, and
// (350 - 20) / 3 makes each 110 wide. The extra spacing in the first sum makes up for the last
// column having none after it. The least width and the spacing must not add up to 0, as their sum
// is the divisor.
FlowColumns flowColumns(int availableWidth, int leastColumnWidth, int spacing)
{
    const int width = std::max(availableWidth, 0);
    const int count = std::max(1, (width + spacing) / (leastColumnWidth + spacing));
    return {count, std::max(0, (width - (count - 1) * spacing) / count)};
}

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing, QWidget* parent)
    : QLayout(parent), m_horizontalSpacing(horizontalSpacing), m_verticalSpacing(verticalSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns the items it still holds; one handed out by takeAt() is no longer deleted here.
FlowLayout::~FlowLayout()
{
    qDeleteAll(m_items);
}

void FlowLayout::setLeastColumnWidth(int width)
{
    m_leastColumnWidth = std::max(width, 0);
    invalidate();
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    if (m_leastColumnWidth > 0) {
        // One column at its least width, as high as the highest item.
        int height = 0;
        for (const QLayoutItem* item : m_items)
            height = std::max(height, item->sizeHint().height());
        return QSize(m_leastColumnWidth, height);
    }
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    return size;
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    if (m_leastColumnWidth > 0)
        return arrangeInColumns(rect, apply);
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        const QSize hint = item->sizeHint();
        // The first item of a line stays on it even when wider than the rectangle, so no empty
        // line comes before it. QRect::right() is left plus width minus 1, hence the + 1.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += lineHeight + m_verticalSpacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + m_horizontalSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}

int FlowLayout::arrangeInColumns(const QRect& rect, bool apply) const
{
    const FlowColumns columns = flowColumns(rect.width(), m_leastColumnWidth, m_horizontalSpacing);
    int top = rect.top();
    int rowHeight = 0;
    for (qsizetype index = 0; index < m_items.size(); ++index) {
        const int column = int(index % columns.count);
        if (column == 0 && index > 0) {
            top += rowHeight + m_verticalSpacing;
            rowHeight = 0;
        }
        QLayoutItem* item = m_items[index];
        const int height = item->sizeHint().height();
        rowHeight = std::max(rowHeight, height);
        if (apply) {
            const int left = rect.left() + column * (columns.width + m_horizontalSpacing);
            item->setGeometry(QRect(left, top, columns.width, height));
        }
    }
    return m_items.isEmpty() ? 0 : top + rowHeight - rect.top();
}

} // namespace vesper::ui
