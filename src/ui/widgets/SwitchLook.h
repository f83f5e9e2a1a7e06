#pragma once

#include <QColor>
#include <QMarginsF>
#include <QSize>

namespace vesper::ui {

/// How an on/off switch is drawn: its size, where its capsule track lies inside it, the track's colours, the
/// shadow one pixel under the knob (none while transparent), and its opacity while disabled.
struct SwitchLook
{
    QSize size{38, 22};
    QMarginsF trackMargins{1, 1, 1, 1};
    QColor on = Qt::darkGreen;
    QColor off = Qt::lightGray;
    QColor knobShadow = Qt::transparent;
    double disabledOpacity = 0.5;
};

} // namespace vesper::ui
