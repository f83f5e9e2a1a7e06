#pragma once

#include <QColor>

namespace vesper::ui {

/// What every screen's palette is made of: sRGB colours and opacities. Each screen family names its own colours in
/// its palette file on top of these.
namespace palette {

inline QColor srgb(double red, double green, double blue, double opacity = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue),
                            static_cast<float>(opacity));
}

/// The colour with another opacity.
inline QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

} // namespace palette

} // namespace vesper::ui
