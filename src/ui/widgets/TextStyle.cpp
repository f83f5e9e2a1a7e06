#include "ui/widgets/TextStyle.h"

namespace vesper::ui {

QFont styledFont(TextStyle style, QFont::Weight weight, FontDesign design)
{
    QFont font;
    if (design == FontDesign::serif) {
        font.setFamily(QStringLiteral("DejaVu Serif"));
        font.setStyleHint(QFont::Serif);
    }
    int pixels = 13;
    switch (style) {
    case TextStyle::title2:
        pixels = 19;
        break;
    case TextStyle::title3:
        pixels = 16;
        break;
    case TextStyle::headline:
    case TextStyle::body:
    case TextStyle::callout:
        pixels = 13;
        break;
    case TextStyle::subheadline:
        pixels = 12;
        break;
    case TextStyle::caption:
        pixels = 11;
        break;
    case TextStyle::caption2:
        pixels = 10;
        break;
    }
    font.setPixelSize(pixels);
    // The headline style is bold by nature.
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::Bold : weight);
    return font;
}

} // namespace vesper::ui
