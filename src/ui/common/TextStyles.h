#pragma once

#include <QFont>

namespace vesper::ui {

/// The named text styles of the screens, sized as the desktop's own text styles are.
enum class TextStyle { title2, headline, body, callout, subheadline, caption };

/// The faces a style can take: the system's sans face, a serif one, or rounded (the sans face here: the desktop
/// has no rounded system face).
enum class TextDesign { standard, rounded, serif };

/// The application font in the style's size, weight and design; sizes in device-independent pixels.
QFont textStyleFont(TextStyle style, TextDesign design = TextDesign::standard, QFont::Weight weight = QFont::Normal);

} // namespace vesper::ui
