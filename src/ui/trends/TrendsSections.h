#pragma once

#include "model/ProductivityValues.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace vesper::ui {

/// A label that shows its text as plain text, in the font and colour.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);

/// A section's title over its subtitle.
QWidget* sectionHeader(const QString& title, const QString& subtitle);

/// The scrolling content of the page for a snapshot past its lock, section after section.
QWidget* makeTrendsSections(const ProductivityTrendsSnapshot& snapshot);

} // namespace vesper::ui
