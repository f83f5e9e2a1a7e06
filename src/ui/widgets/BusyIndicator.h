#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace vesper::ui {

/// A small spinning progress indicator; it turns only while it is visible.
class BusyIndicator final : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(QColor color, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int kSpokes = 8;

    QColor m_color;
    QTimer m_timer;
    int m_step = 0;
};

} // namespace vesper::ui
