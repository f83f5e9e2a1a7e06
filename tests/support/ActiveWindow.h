#pragma once

#include "support/EventWait.h"

#include <QApplication>
#include <QWidget>

namespace vesper::test {

/// Makes a shown window the active one, as the desktop does when the user clicks it, and waits until Qt says it is:
/// the keyboard focus and Tab move only inside the active window.
inline bool activateWindow(QWidget& window)
{
    window.activateWindow();
    return runEventsUntil([&] { return QApplication::activeWindow() == &window; });
}

} // namespace vesper::test
