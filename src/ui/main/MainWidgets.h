#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;
class QScrollArea;

namespace vesper::ui {

/// The text styles of the main window, in pixels.
enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };
enum class FontDesign { standard, rounded, serif };

QFont styledFont(TextStyle style, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::standard);

/// One of the application's monochrome icons (":/icons/<name>.svg") drawn in the colour; an empty pixmap when the
/// icon is not among the resources.
QPixmap tintedIcon(const QString& name, const QColor& color, int size);

/// One ring of a soft shadow: how far it reaches beyond the card, and how opaque it is.
struct ShadowRing
{
    double spread;
    double opacity;
};

/// A blurred shadow behind a rounded card: the rings, in order, around the card shifted by the offset, their
/// corners rounded by the card's radius plus their spread.
void paintSoftShadow(QPainter& painter, const QRectF& card, double radius, const QColor& color, QPointF offset,
                     const std::vector<ShadowRing>& rings);

/// Where a label keeps its text colour: its palette, or a style sheet (which also wins over an ancestor's style
/// sheet and leaves its background transparent).
enum class LabelColoring { palette, styleSheet };

/// The colour as a style sheet value, "rgba(red, green, blue, alpha)" with alpha from 0 to 1.
QString cssColor(const QColor& color);

/// The style sheet that colours a label's text and keeps its background transparent.
QString labelColorStyle(const QColor& color);

/// Sets the label's text colour the given way.
void setLabelColor(QLabel* label, const QColor& color, LabelColoring coloring = LabelColoring::palette);

/// A label that shows its text as plain text, never as markup: much of what labels show comes from the user or
/// from outside.
QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr,
                       LabelColoring coloring = LabelColoring::palette);

/// A single line that gives up width freely and ends its text with an ellipsis where it does not fit.
class ElidingLabel : public QLabel
{
public:
    using QLabel::QLabel;

    /// The width below which the label does not shrink (none by default).
    void setLeastWidth(int width) { m_leastWidth = width; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_leastWidth = 0;
};

/// A painted on/off switch: a capsule track in the "on" or "off" colour with a white knob at the matching end,
/// dimmed while disabled.
class OnOffSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit OnOffSwitch(QWidget* parent = nullptr);

    void setColors(const QColor& on, const QColor& off);

    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_on = Qt::darkGreen;
    QColor m_off = Qt::lightGray;
};

/// Names a control that shows only an icon, for screen readers and as its tooltip.
void nameIconButton(QWidget* button, const QString& name);

/// A frameless vertical scroll area that shows what lies behind it, with a thin scroll bar in the palette's colours;
/// its content takes the area's width.
QScrollArea* transparentScrollArea(QWidget* parent);

/// A widget that fills a rounded rectangle behind its children, optionally outlined by a 1-pixel line.
class RoundedPanel : public QWidget
{
    Q_OBJECT

public:
    /// The radius of a capsule: half the panel's height, whatever it becomes.
    static constexpr double kCapsule = -1;

    RoundedPanel(const QColor& fill, double radius, QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    /// No line while the outline is transparent.
    void setOutline(const QColor& outline);
    /// Draws the shape this far inside the widget's edges; an outline sits at least half a pixel inside, where its
    /// line is crisp.
    void setInset(double inset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill;
    double m_radius;
    QColor m_outline = Qt::transparent;
    double m_inset = 0;
};

/// A button drawn as a capsule (or a rounded square): fill, optional outline, an optional icon before an optional
/// text. Its size follows its content and padding unless fixed.
class CapsuleButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit CapsuleButton(QWidget* parent = nullptr);

    void setFill(const QColor& fill);
    void setOutline(const QColor& outline);
    void setForeground(const QColor& foreground);
    void setIconName(const QString& name, int iconSize);
    void setIconColor(const QColor& color);
    void setPadding(int horizontal, int vertical);
    void setSpacing(int spacing);
    void setLabelFont(const QFont& font);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill = Qt::transparent;
    QColor m_outline = Qt::transparent;
    QColor m_foreground = Qt::black;
    std::optional<QColor> m_iconColor;
    QString m_iconName;
    int m_iconSize = 0;
    int m_horizontalPadding = 14;
    int m_verticalPadding = 8;
    int m_spacing = 6;
};

} // namespace vesper::ui
