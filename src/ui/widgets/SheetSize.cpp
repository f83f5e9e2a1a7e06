#include "ui/widgets/SheetSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vesper::ui {

QSize sheetSizeOnScreen(QSize ideal, QSize available)
{
    // A title bar and the window's edges, as window managers draw them.
    constexpr QSize kWindowFrame(24, 48);
    return ideal.boundedTo(available - kWindowFrame);
}

QSize sheetSizeOnScreen(QSize ideal, const QWidget* over)
{
    const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    return screen ? sheetSizeOnScreen(ideal, screen->availableGeometry().size()) : ideal;
}

} // namespace vesper::ui
