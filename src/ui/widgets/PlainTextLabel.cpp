/*
 * Builds labels that take their text literally and colours them through the palette or a style
 * sheet, with one helper making the colour string for the sheet.
 */
#include "ui/widgets/PlainTextLabel.h"

#include <QPalette>

namespace vesper::ui {

QString cssColor(const QColor& color)
{
    // The channels run from 0 to 255 but the alpha from 0 to 1, so opaque red gives "rgba(255, 0,
    // 0, 1)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

QString labelColorStyle(const QColor& color)
{
    return QStringLiteral("color: %1; background: transparent;").arg(cssColor(color));
}

void setLabelColor(QLabel* label, const QColor& color, LabelColoring coloring)
{
    if (coloring == LabelColoring::styleSheet) {
        // A sheet set, even the one the label has, styles the label anew.
        const QString style = labelColorStyle(color);
        if (label->styleSheet() != style)
            label->setStyleSheet(style);
        return;
    }
    // Works on a copy of the label's palette, so its other colour roles stay as they are.
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
                       LabelColoring coloring)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setLabelColor(label, color, coloring);
    return label;
}

} // namespace vesper::ui
