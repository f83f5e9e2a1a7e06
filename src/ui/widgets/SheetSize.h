#pragma once

#include <QSize>

class QWidget;

namespace vesper::ui {

/// A sheet's size on a screen whose free area (without panels) is `available`: as given where the screen has room,
/// lower (and narrower) where it has not, with room left for the window manager's title bar and edges. The sheet's
/// content then scrolls inside it.
QSize sheetSizeOnScreen(QSize ideal, QSize available);
/// The same on the screen of the window the sheet opens over (the primary screen without one).
QSize sheetSizeOnScreen(QSize ideal, const QWidget* over);

} // namespace vesper::ui
