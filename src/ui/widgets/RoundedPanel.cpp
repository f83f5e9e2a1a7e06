/*
 * Draws the panel's rounded shape from its current size at each paint, so a capsule's radius
 * follows every resize.
 */
#include "ui/widgets/RoundedPanel.h"

#include <QPainter>

#include <algorithm>

namespace vesper::ui {

RoundedPanel::RoundedPanel(const QColor& fill, double radius, QWidget* parent)
    : QWidget(parent), m_fill(fill), m_radius(radius)
{
}

void RoundedPanel::setFill(const QColor& fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void RoundedPanel::setOutline(const QColor& outline)
{
    if (m_outline == outline)
        return;
    m_outline = outline;
    update();
}

void RoundedPanel::setInset(double inset)
{
    m_inset = inset;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool outlined = m_outline.alpha() > 0;
    painter.setPen(outlined ? QPen(m_outline, 1) : QPen(Qt::NoPen));
    painter.setBrush(m_fill);
    // A 1-pixel pen reaches half a pixel to either side of its path, so with no inset the outer
    // half would fall outside the widget. An outlined capsule 40 high thus becomes a shape 39 high
    // with a radius of 19.5.
    const double inset = outlined ? std::max(m_inset, 0.5) : m_inset;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = m_radius == kCapsule ? shape.height() / 2 : m_radius;
    painter.drawRoundedRect(shape, radius, radius);
}

} // namespace vesper::ui
