#include "ui/agent/FlowPillWrap.h"

#include <algorithm>

namespace vesper::ui {

FlowPillColumns flowPillColumns(int availableWidth, int leastColumnWidth, int spacing)
{
    const int width = std::max(availableWidth, 0);
    const int count = std::max(1, (width + spacing) / (leastColumnWidth + spacing));
    return {count, std::max(0, (width - (count - 1) * spacing) / count)};
}

FlowPillLayout::FlowPillLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowPillLayout::~FlowPillLayout()
{
    qDeleteAll(m_items);
}

void FlowPillLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowPillLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

QSize FlowPillLayout::sizeHint() const
{
    return minimumSize();
}

QSize FlowPillLayout::minimumSize() const
{
    int height = 0;
    for (const QLayoutItem* item : m_items)
        height = std::max(height, item->sizeHint().height());
    return QSize(kLeastColumnWidth, height);
}

int FlowPillLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

void FlowPillLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowPillLayout::arrange(const QRect& rect, bool apply) const
{
    const FlowPillColumns columns = flowPillColumns(rect.width(), kLeastColumnWidth, kColumnSpacing);
    int top = rect.top();
    int rowHeight = 0;
    for (qsizetype index = 0; index < m_items.size(); ++index) {
        const int column = int(index % columns.count);
        if (column == 0 && index > 0) {
            top += rowHeight + kRowSpacing;
            rowHeight = 0;
        }
        QLayoutItem* item = m_items[index];
        const int height = item->sizeHint().height();
        rowHeight = std::max(rowHeight, height);
        if (apply) {
            const int left = rect.left() + column * (columns.width + kColumnSpacing);
            item->setGeometry(QRect(left, top, columns.width, height));
        }
    }
    return m_items.isEmpty() ? 0 : top + rowHeight - rect.top();
}

FlowPillWrap::FlowPillWrap(QWidget* parent) : QWidget(parent), m_layout(new FlowPillLayout(this)) {}

void FlowPillWrap::setPills(const QList<QWidget*>& pills)
{
    for (QWidget* pill : std::as_const(m_pills)) {
        m_layout->removeWidget(pill);
        pill->deleteLater();
    }
    m_pills = pills;
    for (QWidget* pill : pills)
        m_layout->addWidget(pill);
}

} // namespace vesper::ui
