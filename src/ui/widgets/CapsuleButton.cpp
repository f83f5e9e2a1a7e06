/*
 * Paints a capsule-shaped button from values its setters keep. A setter returns early when nothing
 * changed; otherwise it stores the value and asks for a repaint, a new layout or both. The size
 * hint and the painting each add up icon, gap and text on their own, so a change to that sum in
 * one has to be made in the other too.
 */
#include "ui/widgets/CapsuleButton.h"

#include "ui/widgets/TintedIcon.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vesper::ui {

CapsuleButton::CapsuleButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click leaves the keyboard focus where it was.
    setFocusPolicy(Qt::TabFocus);
}

void CapsuleButton::setFill(const QColor& fill)
{
    // Views set every look at each redraw; only a change paints, or lays out, again.
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void CapsuleButton::setOutline(const QColor& outline)
{
    if (m_outline == outline)
        return;
    m_outline = outline;
    update();
}

void CapsuleButton::setForeground(const QColor& foreground)
{
    if (m_foreground == foreground)
        return;
    m_foreground = foreground;
    update();
}

// The size alone decides whether there is an icon: at 0 none is drawn and no gap is kept, whatever
// the name.
void CapsuleButton::setIconName(const QString& name, int iconSize)
{
    if (m_iconName == name && m_iconSize == iconSize)
        return;
    m_iconName = name;
    m_iconSize = iconSize;
    updateGeometry();
    update();
}

// Until the first call the icon follows the foreground colour; from then on it keeps its own.
void CapsuleButton::setIconColor(const QColor& color)
{
    if (m_iconColor == color)
        return;
    m_iconColor = color;
    update();
}

// Padding counts only in the size hint; painting centres the content in whatever size the button
// has.
void CapsuleButton::setPadding(int horizontal, int vertical)
{
    if (m_horizontalPadding == horizontal && m_verticalPadding == vertical)
        return;
    m_horizontalPadding = horizontal;
    m_verticalPadding = vertical;
    updateGeometry();
}

void CapsuleButton::setSpacing(int spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    updateGeometry();
}

void CapsuleButton::setLabelFont(const QFont& font)
{
    // The header restyles its segments at every refresh; the same font asks for no new layout.
    if (this->font() == font && testAttribute(Qt::WA_SetFont))
        return;
    // Reached also when an equal font was merely inherited, so that it becomes the button's own.
    setFont(font);
    updateGeometry();
}

QSize CapsuleButton::sizeHint() const
{
    // Asked at every layout pass and header refresh: measuring shapes the text, so the measure is kept while the text
    // and the font stay as they were.
    const QString label = text();
    const QFont labelFont = font();
    if (!m_measuredLabel || m_measuredLabel->text != label || m_measuredLabel->font != labelFont) {
        const QFontMetrics metrics(labelFont);
        const QSize size = label.isEmpty() ? QSize() : QSize(metrics.horizontalAdvance(label), metrics.height());
        m_measuredLabel = MeasuredLabel{label, labelFont, size};
    }
    const QSize textSize = m_measuredLabel->size;
    const int gap = (!label.isEmpty() && m_iconSize > 0) ? m_spacing : 0;
    // With the default padding and spacing, a 16 pixel icon and a text of 40 by 15 give 28 + 16 +
    // 6 + 40 = 90 wide and 16 + 16 = 32 high.
    const int width = m_horizontalPadding * 2 + m_iconSize + gap + (label.isEmpty() ? 0 : textSize.width());
    const int height = m_verticalPadding * 2 + std::max(m_iconSize, label.isEmpty() ? 0 : textSize.height());
    return QSize(width, height);
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the one pixel outline covers whole pixels and stays inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    QColor fill = m_fill;
    // Darkening keeps the alpha, so a fully transparent fill would show no press; it gets a faint
    // black instead.
    if (isDown())
        fill = fill.alpha() == 0 ? QColor(0, 0, 0, 20) : fill.darker(108);
    painter.setBrush(fill);
    painter.setPen(m_outline.alpha() > 0 ? QPen(m_outline, 1) : Qt::NoPen);
    painter.drawRoundedRect(bounds, radius, radius);
    // Set after the capsule is drawn, so only the icon and text fade.
    if (!isEnabled())
        painter.setOpacity(0.45);

    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int gap = (!text().isEmpty() && m_iconSize > 0) ? m_spacing : 0;
    const int contentWidth = m_iconSize + gap + textWidth;
    // At the hinted width of 90, content of 62 starts at 14, the padding; in a narrower button it
    // is cut at both ends.
    int x = (width() - contentWidth) / 2;
    if (m_iconSize > 0) {
        const QPixmap icon = tintedIcon(m_iconName, m_iconColor.value_or(m_foreground), m_iconSize);
        painter.drawPixmap(x, (height() - m_iconSize) / 2, icon);
        x += m_iconSize + gap;
    }
    if (!text().isEmpty()) {
        painter.setPen(m_foreground);
        painter.setFont(font());
        painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

} // namespace vesper::ui
