#pragma once

#include "model/ProductivityValues.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace vesper::ui {

/// Has the label show the text as plain text, in the font and colour.
void showPlainText(QLabel* label, const QString& text, const QFont& font, const QColor& color);

/// A single plain-text line that gives up width freely and ends in an ellipsis when it does not fit.
QLabel* elidedLabel(const QString& text, const QFont& font, const QColor& color);

/// A section's title over its subtitle.
QWidget* sectionHeader(const QString& title, const QString& subtitle);

/// The scrolling content of the page for a snapshot past its lock, section after section.
QWidget* makeTrendsSections(const ProductivityTrendsSnapshot& snapshot);

} // namespace vesper::ui
