#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace vesper::ui {

/// The strip between a dashboard column's top and bottom pane. Dragging it, the arrow keys or an accessibility
/// client's increment and decrement move the column's top fraction; it knows nothing of the panes, which the column
/// lays out again from the fraction.
class DashboardResizeHandle : public QWidget
{
    Q_OBJECT

public:
    /// The fraction is read and written through these; the setter is the setting's only writer.
    DashboardResizeHandle(std::function<double()> fraction, std::function<void(double)> setFraction,
                          QWidget* parent = nullptr);

    /// The column's height without the handle.
    void setAvailableHeight(double height) { m_availableHeight = height; }
    double availableHeight() const { return m_availableHeight; }

    double fraction() const { return m_fraction(); }
    /// One step of 0.05 up (a taller top pane) or down, held to 0.3...0.7.
    void increment();
    void decrement();
    /// "Top panel <n> percent".
    QString valueText() const;

    bool isHovered() const { return m_isHovered; }
    bool isDragging() const { return m_dragStartFraction.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void dragTo(double globalY);
    void setHovered(bool hovered);
    void write(double fraction);

    std::function<double()> m_fraction;
    std::function<void(double)> m_setFraction;
    double m_availableHeight = 0;
    std::optional<double> m_dragStartFraction;
    std::optional<double> m_dragStartAvailableHeight;
    double m_dragStartY = 0;
    bool m_isHovered = false;
};

} // namespace vesper::ui
