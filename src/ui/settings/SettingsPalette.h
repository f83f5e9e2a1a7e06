#pragma once

#include "ui/main/MainPalette.h"
#include "ui/widgets/SegmentedLook.h"
#include "ui/widgets/SwitchLook.h"

namespace vesper::ui::settings {

/// The settings page's six colours (sRGB), shared by all of its cards.
namespace colors {

inline const QColor kBackground = palette::srgb(0.969, 0.949, 0.918);
inline const QColor kCard = palette::srgb(0.933, 0.91, 0.871);
/// Setting rows at 0.45, status notes at 0.65, pills and the avatar at full opacity.
inline const QColor kRow = palette::srgb(0.91, 0.886, 0.843);
inline const QColor kAccent = palette::srgb(0.255, 0.357, 0.29);
inline const QColor kPrimaryText = palette::srgb(0.22, 0.2, 0.176);
inline const QColor kSecondaryText = palette::srgb(0.545, 0.502, 0.451);
/// The system's red of destructive buttons.
inline const QColor kRed = QColor(255, 59, 48);
/// The switches of the setting rows: a little larger than the others, their knob shadowed.
inline const SwitchLook kSwitch{.size = {40, 24},
                                .trackMargins = {0, 2, 0, 2},
                                .on = kAccent,
                                .off = palette::withOpacity(kSecondaryText, 0.35),
                                .knobShadow = QColor(0, 0, 0, 36),
                                .disabledOpacity = 0.45};
/// The pickers of the setting rows: 260 wide, the selected segment a white rounded rectangle on a soft grey.
inline const SegmentedLook kPicker{.margins = {1, 1, 1, 1},
                                   .spacing = 0,
                                   .width = 260,
                                   .height = 24,
                                   .trackRadius = 6,
                                   .track = [](const QPalette&) { return palette::withOpacity(kSecondaryText, 0.16); },
                                   .textStyle = TextStyle::caption,
                                   .fontDesign = FontDesign::rounded,
                                   .weight = QFont::Medium,
                                   .selectedWeight = QFont::Medium,
                                   .segmentHeight = 22,
                                   .textPadding = 12,
                                   .segmentFocus = Qt::StrongFocus,
                                   .text = [](const QPalette&) { return kPrimaryText; },
                                   .selectedText = [](const QPalette&) { return kPrimaryText; },
                                   .selectionInset = 1.5,
                                   .selectionRadius = 5,
                                   .selection = [](const QPalette&) { return QColor(Qt::white); },
                                   .selectionOutline = QColor(0, 0, 0, 22)};

} // namespace colors

} // namespace vesper::ui::settings
