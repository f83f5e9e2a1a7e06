#pragma once

#include <QColor>

namespace vesper::ui::authpalette {

// The sign-in screen's colours (sRGB).
inline const QColor kPageBackground = QColor::fromRgbF(0.969f, 0.949f, 0.918f);
inline const QColor kCard = QColor::fromRgbF(0.933f, 0.91f, 0.871f);
inline const QColor kControlFill = QColor::fromRgbF(0.91f, 0.886f, 0.843f);
inline const QColor kAccentGreen = QColor::fromRgbF(0.255f, 0.357f, 0.29f);
inline const QColor kShadowBrown = QColor::fromRgbF(0.459f, 0.388f, 0.318f);
inline const QColor kInk = QColor::fromRgbF(0.22f, 0.2f, 0.176f);
inline const QColor kMutedInk = QColor::fromRgbF(0.545f, 0.502f, 0.451f);
/// The desktop's standard orange, under the setup card at 10 %.
inline const QColor kOrange = QColor(255, 149, 0);

} // namespace vesper::ui::authpalette
