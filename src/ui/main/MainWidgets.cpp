#include "ui/main/MainWidgets.h"

#include "ui/main/MainPalette.h"

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>

#include <algorithm>
#include <unordered_map>

namespace vesper::ui {

QImage renderedIcon(const QString& path, QSize pixels)
{
    // What Qt's icon engine draws, fitted to the size as it fits it; but the file is read once, not once to check
    // it and again to draw it, which cost a start about half of each icon.
    if (!QFile::exists(path))
        return QImage();
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return QImage();
    QSize fitted = renderer.defaultSize();
    if (!fitted.isNull())
        fitted.scale(pixels, Qt::KeepAspectRatio);
    if (fitted.isEmpty())
        return QImage();
    QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
    image.fill(0x00000000);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QPixmap tintedIcon(const QString& name, const QColor& color, int size)
{
    // Icons are drawn at every paint. Each new QIcon renders the SVG again and files the result in Qt's pixmap
    // cache under a key of its own, which filled that cache to its limit within minutes; one pixmap per icon,
    // colour, size and scale is kept here instead. Colours are few, but the cache is bounded all the same.
    struct Key
    {
        QString name;
        QRgb color;
        int size;
        qreal scale;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& key) const { return qHashMulti(0, key.name, key.color, key.size, key.scale); }
    };
    static constexpr std::size_t kMaximumKept = 256;
    static std::unordered_map<Key, QPixmap, KeyHash> kept;

    if (size <= 0)
        return QPixmap();
    const Key key{name, color.rgba(), size, qApp ? qApp->devicePixelRatio() : 1.0};
    if (const auto found = kept.find(key); found != kept.end())
        return found->second;
    const QString path = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    QPixmap pixmap;
    if (QImage image = renderedIcon(path, QSize(size, size) * key.scale); !image.isNull()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
        painter.end();
        pixmap = QPixmap::fromImage(std::move(image));
        pixmap.setDevicePixelRatio(key.scale);
    }
    if (kept.size() >= kMaximumKept)
        kept.clear();
    kept.emplace(key, pixmap);
    return pixmap;
}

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
    const double inset = outlined ? std::max(m_inset, 0.5) : m_inset;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const double radius = m_radius == kCapsule ? shape.height() / 2 : m_radius;
    painter.drawRoundedRect(shape, radius, radius);
}

void nameIconButton(QWidget* button, const QString& name)
{
    button->setAccessibleName(name);
    button->setToolTip(name);
}

QScrollArea* transparentScrollArea(QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette transparent = area->palette();
    transparent.setColor(QPalette::Window, Qt::transparent);
    area->setPalette(transparent);
    area->viewport()->setAutoFillBackground(false);
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 1px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(QColor(117, 99, 81, 90).name(QColor::HexArgb)));
    return area;
}

CapsuleButton::CapsuleButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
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

void CapsuleButton::setIconName(const QString& name, int iconSize)
{
    if (m_iconName == name && m_iconSize == iconSize)
        return;
    m_iconName = name;
    m_iconSize = iconSize;
    updateGeometry();
    update();
}

void CapsuleButton::setIconColor(const QColor& color)
{
    if (m_iconColor == color)
        return;
    m_iconColor = color;
    update();
}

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
    const int width = m_horizontalPadding * 2 + m_iconSize + gap + (label.isEmpty() ? 0 : textSize.width());
    const int height = m_verticalPadding * 2 + std::max(m_iconSize, label.isEmpty() ? 0 : textSize.height());
    return QSize(width, height);
}

void CapsuleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(bounds.width(), bounds.height()) / 2;
    QColor fill = m_fill;
    if (isDown())
        fill = fill.alpha() == 0 ? QColor(0, 0, 0, 20) : fill.darker(108);
    painter.setBrush(fill);
    painter.setPen(m_outline.alpha() > 0 ? QPen(m_outline, 1) : Qt::NoPen);
    painter.drawRoundedRect(bounds, radius, radius);
    if (!isEnabled())
        painter.setOpacity(0.45);

    const QFontMetrics metrics(font());
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int gap = (!text().isEmpty() && m_iconSize > 0) ? m_spacing : 0;
    const int contentWidth = m_iconSize + gap + textWidth;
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

QSize sheetSizeOnScreen(QSize ideal, QSize available)
{
    // A title bar and the window's edges, as window managers draw them.
    constexpr QSize kWindowFrame(24, 48);
    return ideal.boundedTo(available - kWindowFrame);
}

QSize sheetSizeOnScreen(QSize ideal, const QWidget* over)
{
    const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    return screen ? sheetSizeOnScreen(ideal, screen->availableGeometry().size()) : ideal;
}

} // namespace vesper::ui
