/*
 * Turns a style, a design and a weight into a font, starting from the application font so that
 * whatever the arguments do not touch stays as the desktop has it.
 */
#include "ui/common/TextStyles.h"

#include <QApplication>

namespace vesper::ui {

namespace {

int pixelSize(TextStyle style)
{
    switch (style) {
    case TextStyle::title2:
        return 17;
    case TextStyle::headline:
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::caption:
        return 10;
    }
    return 13;
}

} // namespace

QFont textStyleFont(TextStyle style, TextDesign design, QFont::Weight weight)
{
    QFont font = QApplication::font();
    // Only serif changes the family; standard and rounded both keep the application font's own.
    if (design == TextDesign::serif) {
        font.setFamilies({QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
    }
    font.setPixelSize(pixelSize(style));
    // The headline style is bold by nature.
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::Bold : weight);
    return font;
}

} // namespace vesper::ui
