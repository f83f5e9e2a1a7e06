#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace vesper::ui {

/// The SVG file drawn fitted into the size in pixels (its aspect kept), as Qt's icon engine draws it; a null image
/// when the file is missing or no SVG.
QImage renderedIcon(const QString& path, QSize pixels);

/// One of the application's monochrome icons (":/icons/<name>.svg") drawn in the colour; an empty pixmap when the
/// icon is not among the resources.
QPixmap tintedIcon(const QString& name, const QColor& color, int size);

} // namespace vesper::ui
