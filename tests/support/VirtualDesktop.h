#pragma once

#include "support/ChildProcesses.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <optional>

namespace vesper::test {

/// A virtual X display of the test's own (Xvfb, the first free one of :90 to :99, or of the range
/// VESPER_TEST_DISPLAYS names as "FIRST-LAST") with openbox managing it, and the X clients the test starts on it.
/// Everything ends with the object.
class VirtualDesktop
{
public:
    VirtualDesktop() = default;

    /// The tools a desktop test needs that are not installed; nothing when all are there.
    static std::optional<QString> missingTool();
    /// Neither the socket nor the lock file of the display number exists.
    static bool isDisplayFree(int number);
    /// The screen's size, 1280x800 unless set before the start.
    void setScreenSize(QSize size) { m_screenSize = size; }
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
};

/// Writes a file, creating its folder.
bool writeTextFile(const QString& path, const QString& text);

} // namespace vesper::test
