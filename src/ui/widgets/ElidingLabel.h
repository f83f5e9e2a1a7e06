#pragma once

#include <QLabel>

namespace vesper::ui {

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

} // namespace vesper::ui
