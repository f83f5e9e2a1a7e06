#pragma once

#include "ui/main/MainPalette.h"

#include <QColor>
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

/// The platform's window background.
inline QColor windowBackground(const QPalette& palette)
{
    return palette.color(QPalette::Window);
}

/// The platform's background of controls and cards (text fields, lists).
inline QColor controlBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

/// The platform's fill of a selected segment.
inline QColor controlFill(const QPalette& palette)
{
    return palette.color(QPalette::Button);
}

inline QColor primaryText(const QPalette& palette)
{
    return palette.color(QPalette::WindowText);
}

inline QColor secondaryText(const QPalette& palette)
{
    return palette::withOpacity(palette.color(QPalette::WindowText), 0.6);
}

} // namespace rulesPalette

} // namespace vesper::ui
