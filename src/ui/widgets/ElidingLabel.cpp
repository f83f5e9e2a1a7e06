/*
 * Shortens the text at each paint to the current contents width, so text() keeps the full string
 * and a wider label shows more again.
 */
#include "ui/widgets/ElidingLabel.h"

#include <QPainter>

namespace vesper::ui {

QSize ElidingLabel::minimumSizeHint() const
{
    return {m_leastWidth, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect area = contentsRect();
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

} // namespace vesper::ui
