#pragma once

#include "ui/widgets/ElidingLabel.h"
#include "ui/widgets/PlainTextLabel.h"
#include "ui/widgets/TextStyle.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;
class QScrollArea;

namespace vesper::ui {

/// The SVG file drawn fitted into the size in pixels (its aspect kept), as Qt's icon engine draws it; a null image
/// when the file is missing or no SVG.
QImage renderedIcon(const QString& path, QSize pixels);

/// One of the application's monochrome icons (":/icons/<name>.svg") drawn in the colour; an empty pixmap when the
/// icon is not among the resources.
QPixmap tintedIcon(const QString& name, const QColor& color, int size);

/// Names a control that shows only an icon, for screen readers and as its tooltip.
void nameIconButton(QWidget* button, const QString& name);

/// A frameless vertical scroll area that shows what lies behind it, with a thin scroll bar in the palette's colours;
/// its content takes the area's width.
QScrollArea* transparentScrollArea(QWidget* parent);

/// A sheet's size on a screen whose free area (without panels) is `available`: as given where the screen has room,
/// lower (and narrower) where it has not, with room left for the window manager's title bar and edges. The sheet's
/// content then scrolls inside it.
QSize sheetSizeOnScreen(QSize ideal, QSize available);
/// The same on the screen of the window the sheet opens over (the primary screen without one).
QSize sheetSizeOnScreen(QSize ideal, const QWidget* over);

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
    /// The label's size as last measured, with the text and font it was measured in.
    struct MeasuredLabel
    {
        QString text;
        QFont font;
        QSize size;
    };
    mutable std::optional<MeasuredLabel> m_measuredLabel;
};

} // namespace vesper::ui
