#pragma once

#include "ui/widgets/Palette.h"

#include <QColor>

namespace vesper::ui::chat {

/// The chat panel's six colours (sRGB), shared by its bubbles, cards and input bar.
namespace palette {

using ui::palette::srgb;
using ui::palette::withOpacity;

inline const QColor kPanelBackground = srgb(0.933, 0.910, 0.871);
inline const QColor kPillBeige = srgb(0.910, 0.886, 0.843);
inline const QColor kCardBackground = srgb(0.976, 0.961, 0.937);
inline const QColor kAccentGreen = srgb(0.286, 0.400, 0.314);
inline const QColor kInk = srgb(0.227, 0.192, 0.141);
inline const QColor kMuted = srgb(0.545, 0.502, 0.451);
/// The system's red, for the Reject pills.
inline const QColor kSystemRed = QColor(255, 59, 48);

} // namespace palette

} // namespace vesper::ui::chat
