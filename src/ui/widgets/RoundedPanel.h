#pragma once

#include <QColor>
#include <QWidget>

namespace vesper::ui {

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

} // namespace vesper::ui
