#pragma once

#include "ui/widgets/Palette.h"

#include <QColor>

namespace vesper::ui {

/// The main window's eight colours (sRGB), shared by its sidebar, header, banner and panes.
namespace palette {

inline const QColor kBackground = srgb(0.969, 0.949, 0.918);
inline const QColor kCard = srgb(0.933, 0.91, 0.871);
inline const QColor kSelectedFill = srgb(0.91, 0.886, 0.843);
inline const QColor kAccent = srgb(0.255, 0.357, 0.29);
inline const QColor kSoftAccent = srgb(0.533, 0.608, 0.549);
inline const QColor kMuted = srgb(0.459, 0.388, 0.318);
inline const QColor kInk = srgb(0.22, 0.2, 0.176);
inline const QColor kSecondaryText = srgb(0.545, 0.502, 0.451);
/// The system's orange of the error banner.
inline const QColor kOrange = QColor(255, 149, 0);

} // namespace palette

} // namespace vesper::ui
