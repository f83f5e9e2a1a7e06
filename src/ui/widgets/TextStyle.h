#pragma once

#include <QFont>

namespace vesper::ui {

/// The text styles of the screens, in pixels.
enum class TextStyle { title2, title3, headline, body, callout, subheadline, caption, caption2 };
enum class FontDesign { standard, rounded, serif };

QFont styledFont(TextStyle style, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::standard);

} // namespace vesper::ui
