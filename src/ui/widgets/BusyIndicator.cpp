/*
 * Draws a ring of fading spokes that turns while the widget is shown. A timer moves the leading
 * spoke on and asks for a repaint; showing starts it and hiding stops it, so a hidden indicator
 * causes no wakeups.
 */
#include "ui/widgets/BusyIndicator.h"

#include <QPainter>

namespace vesper::ui {

BusyIndicator::BusyIndicator(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color))
{
    setFixedSize(sizeHint());
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double radius = qMin(width(), height()) / 2.0;
    QPen pen(m_color, radius / 4.0, Qt::SolidLine, Qt::RoundCap);
    for (int spoke = 0; spoke < kSpokes; ++spoke) {
        // The leading spoke is the darkest; the others fade behind it.
        const int age = (m_step - spoke + kSpokes) % kSpokes;
        QColor color = m_color;
        // At step 2, spoke 2 has age 0 and is opaque, and spoke 1 has age 1 and gets 0.89. Ages
        // above 9 would make this negative, which limits kSpokes to 10.
        color.setAlphaF(1.0 - age * 0.11);
        pen.setColor(color);
        painter.setPen(pen);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        painter.rotate(360.0 / kSpokes);
    }
}

} // namespace vesper::ui
