#pragma once

// What every screen of the screenshot driver uses: settling the window, waiting for a condition, saving PNGs.
// Each area of the application adds its screens in a file of its own beside the driver.

#include "app/MainWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QTextStream>
#include <QWidget>

#include <functional>

namespace vesper::screenshots {

/// Lets the window settle: layouts, coalesced refreshes, images.
inline void settle(int milliseconds = 400)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

/// A dark desktop palette: our colours are fixed, and what comes from the platform must stay readable under it.
inline QPalette darkDesktopPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    return dark;
}

inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 15000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

class Shooter
{
public:
    Shooter(QString folder, app::MainWindow& window) : m_folder(std::move(folder)), m_window(window) {}

    /// The window alone, with its frame, as the X server shows it.
    void window(const QString& name)
    {
        settle();
        save(name, onScreen(m_window.frameGeometry(), m_window));
    }

    /// The whole screen, for what opens above the window (popovers).
    void screen(const QString& name)
    {
        settle();
        save(name, QGuiApplication::primaryScreen()->grabWindow(0));
    }

    /// A window of its own (a sheet, a dialog) over the window, as the X server shows both; a part of a window
    /// alone, also what lies below its fold, as Qt draws it.
    void widget(const QString& name, QWidget& widget)
    {
        settle();
        if (widget.isWindow() && widget.isVisible())
            save(name, onScreen(m_window.frameGeometry().united(widget.frameGeometry()), widget));
        else
            save(name, widget.grab());
    }

    /// Names the pictures that follow "<prefix><name>.png".
    void setPrefix(QString prefix) { m_prefix = std::move(prefix); }

    int failures() const { return m_failures; }

private:
    /// What the display shows in the rectangle (screen coordinates): the X server's own picture of its root
    /// window, so a window the server does not show, or shows black, shows so here. Without a display server's
    /// picture (the offscreen platform), Qt's rendering of the widget.
    static QPixmap onScreen(const QRect& area, QWidget& fallback)
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            return fallback.grab();
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect shown = area.intersected(screen->geometry());
        return screen->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height());
    }

    void save(const QString& name, const QPixmap& pixmap)
    {
        const QString path = m_folder + u'/' + m_prefix + name + QStringLiteral(".png");
        if (pixmap.save(path)) {
            QTextStream(stdout) << path << '\n';
        } else {
            QTextStream(stderr) << "could not write " << path << '\n';
            ++m_failures;
        }
    }

    QString m_folder;
    QString m_prefix;
    app::MainWindow& m_window;
    int m_failures = 0;
};

} // namespace vesper::screenshots
