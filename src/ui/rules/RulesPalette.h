#pragma once

#include "ui/main/MainPalette.h"
#include "ui/widgets/SegmentedLook.h"
#include "ui/widgets/SwitchLook.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace vesper::ui {

/// The colours of the rules screens (the rules panel, its sheets). The named colours are fixed sRGB values; the
/// platform's colours come from the widget's palette, so that a dark desktop palette stays readable.
namespace rulesPalette {

inline const QColor kSand = palette::srgb(0.91, 0.886, 0.843);
inline const QColor kForest = palette::srgb(0.286, 0.4, 0.314);
inline const QColor kForestDark = palette::srgb(0.239, 0.349, 0.271);
inline const QColor kEspresso = palette::srgb(0.227, 0.192, 0.141);
inline const QColor kTaupe = palette::srgb(0.545, 0.502, 0.451);
/// The accent of the sheets' focus borders, default buttons and switches.
inline const QColor kAccent = kForest;
/// The switches: accent when on, taupe when off.
inline const SwitchLook kSwitch{.on = kAccent, .off = palette::withOpacity(kTaupe, 0.35)};

/// A role of the platform's palette as the widget sees it; where a transparent scroll area has cleared it, the
/// application's.
inline QColor platformColor(const QPalette& palette, QPalette::ColorRole role)
{
    const QColor color = palette.color(role);
    return color.alpha() == 0 ? QGuiApplication::palette().color(role) : color;
}

/// The platform's window background.
inline QColor windowBackground(const QPalette& palette)
{
    return platformColor(palette, QPalette::Window);
}

/// The platform's background of controls and cards (text fields, lists).
inline QColor controlBackground(const QPalette& palette)
{
    return platformColor(palette, QPalette::Base);
}

/// The platform's fill of a selected segment: the control colour, white in a light palette.
inline QColor controlFill(const QPalette& palette)
{
    return platformColor(palette, QPalette::Base);
}

inline QColor primaryText(const QPalette& palette)
{
    return platformColor(palette, QPalette::WindowText);
}

inline QColor secondaryText(const QPalette& palette)
{
    return palette::withOpacity(platformColor(palette, QPalette::WindowText), 0.6);
}

/// A fixed dark ink (espresso, forest) as text on the platform's background: kept on a light background, the
/// platform's own text colour on a dark one, where the fixed ink could not be read.
inline QColor ink(const QColor& color, const QPalette& palette)
{
    return windowBackground(palette).lightnessF() < 0.5 ? primaryText(palette) : color;
}

/// The segmented controls: the platform's colours, the selected segment a capsule of the control background on a
/// capsule of the window background, its text primary and semibold, the others secondary.
inline SegmentedLook segmentedLook(TextStyle textStyle, int segmentHeight, int rowHeight, bool outlinesSelection)
{
    return {.height = rowHeight,
            .track = windowBackground,
            .textStyle = textStyle,
            .segmentHeight = segmentHeight,
            .text = secondaryText,
            .selectedText = primaryText,
            .selection = controlBackground,
            .selectionOutline = outlinesSelection ? QColor(0, 0, 0, 15) : QColor(Qt::transparent)};
}

} // namespace rulesPalette

} // namespace vesper::ui
