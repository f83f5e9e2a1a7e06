#pragma once

#include "ui/widgets/Palette.h"

#include <QColor>

/// The trends page's ten colours (sRGB), named by role; the page, its sections and the label manager draw with them.
namespace vesper::ui::trendspalette {

using palette::srgb;
using palette::withOpacity;

inline const QColor kPanel = srgb(0.933, 0.91, 0.871);
/// Tracks, pills and the unselected chips.
inline const QColor kTrack = srgb(0.91, 0.886, 0.843);
inline const QColor kCard = srgb(0.976, 0.961, 0.937);
inline const QColor kAccent = srgb(0.255, 0.357, 0.29);
/// Borders and shadows.
inline const QColor kBorder = srgb(0.459, 0.388, 0.318);
inline const QColor kPrimaryText = srgb(0.22, 0.2, 0.176);
inline const QColor kSecondaryText = srgb(0.545, 0.502, 0.451);
inline const QColor kProductive = srgb(0.388, 0.612, 0.42);
inline const QColor kNeutral = srgb(0.566, 0.545, 0.5);
inline const QColor kDistracting = srgb(0.741, 0.386, 0.33);

} // namespace vesper::ui::trendspalette
