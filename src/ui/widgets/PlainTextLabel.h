#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>

namespace vesper::ui {

/// Where a label keeps its text colour: its palette, or a style sheet (which also wins over an ancestor's style
/// sheet and leaves its background transparent).
enum class LabelColoring { palette, styleSheet };

/// The colour as a style sheet value, "rgba(red, green, blue, alpha)" with alpha from 0 to 1.
QString cssColor(const QColor& color);

/// The style sheet that colours a label's text and keeps its background transparent.
QString labelColorStyle(const QColor& color);

/// Sets the label's text colour the given way.
void setLabelColor(QLabel* label, const QColor& color, LabelColoring coloring = LabelColoring::palette);

/// A label that shows its text as plain text, never as markup: much of what labels show comes from the user or
/// from outside.
QLabel* plainTextLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr,
                       LabelColoring coloring = LabelColoring::palette);

} // namespace vesper::ui
