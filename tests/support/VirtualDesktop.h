#pragma once

#include "support/ChildProcesses.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <optional>
#include <ostream>

namespace vesper::test {

/// A virtual X display of the test's own (Xvfb, the first free one of :90 to :99, or of the range that
/// VESPER_TEST_DISPLAYS names as FIRST-LAST where several runs share a machine) with openbox (or the KWin of a Plasma
/// X11 session) managing it, and the X clients the test starts on it. Everything ends with the object.
class VirtualDesktop
{
public:
    enum class WindowManager {
        openbox,
        /// kwin_x11, on a session bus of its own.
        kwinX11,
    };

    VirtualDesktop() = default;

    /// The screen's size, 1280x800 unless set before start().
    void setScreenSize(QSize size) { m_screenSize = size; }
    /// The window manager, openbox unless set before start().
    void setWindowManager(WindowManager windowManager) { m_windowManager = windowManager; }
    WindowManager windowManager() const { return m_windowManager; }

    /// The tools a desktop test needs that are not installed; nothing when all are there.
    static std::optional<QString> missingTool();
    /// The tools that this window manager needs beyond missingTool()'s; nothing when all are there.
    static std::optional<QString> missingTool(WindowManager windowManager);
    /// Neither the socket nor the lock file of the display number exists.
    static bool isDisplayFree(int number);
    /// Starts the server and the window manager; false when no display could be had.
    bool start();

    const QString& display() const { return m_display; }
    /// The system environment with DISPLAY set; the window manager finds its theme in the system's data folders.
    QProcessEnvironment environment() const;

    /// Starts a tiny real X client (xmessage) whose instance name is the given name.
    QProcess* startClient(const QString& name);
    /// Gives the focus to the window of this instance name, as a click on it would.
    bool activate(const QString& name);

    ChildProcesses& processes() { return m_processes; }

private:
    ChildProcesses m_processes;
    QString m_display;
    QSize m_screenSize{1280, 800};
    WindowManager m_windowManager = WindowManager::openbox;
};

/// The window manager's name, for a test's name and a failure message.
inline const char* windowManagerName(VirtualDesktop::WindowManager windowManager)
{
    return windowManager == VirtualDesktop::WindowManager::openbox ? "Openbox" : "KWinX11";
}
inline void PrintTo(VirtualDesktop::WindowManager windowManager, std::ostream* out)
{
    *out << windowManagerName(windowManager);
}

/// Writes a file, creating its folder.
bool writeTextFile(const QString& path, const QString& text);

} // namespace vesper::test
