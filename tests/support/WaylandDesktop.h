#pragma once

#include "support/ChildProcesses.h"

#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace vesper::test {

/// A window as the compositor lists it.
struct WaylandWindow
{
    qint64 nodeId = 0;
    QString appId;
    qint64 processIdentifier = 0;
    bool focused = false;
};

/// A headless sway of the test's own and the native clients the test starts on it. Sway refuses to run as root,
/// so it and every program started here run as the existing user nobody, with a runtime folder of their own
/// (also their home). The test itself stays root and reads what they leave. Everything ends with the object.
class WaylandDesktop
{
public:
    /// The user the desktop and its programs run as.
    static constexpr unsigned kUserId = 65534;

    WaylandDesktop() = default;

    /// The tools a Wayland desktop test needs that are not installed; nothing when all are there.
    static std::optional<QString> missingTool();
    /// Starts the compositor and waits for its Wayland and IPC sockets; false when it did not come up.
    bool start();

    /// The runtime folder, owned by nobody: the sockets live here, and the clients take it as their home.
    QString runtimeFolder() const { return m_runtime.path(); }
    /// The Wayland socket's name within the runtime folder.
    const QString& waylandDisplay() const { return m_waylandDisplay; }
    /// The compositor's IPC socket (SWAYSOCK).
    const QString& ipcSocket() const { return m_ipcSocket; }
    /// The session a client of this desktop sees, and nothing of the test's own environment.
    QProcessEnvironment environment() const;

    /// Runs a program as nobody with exactly this environment, in the runtime folder.
    QProcess* startAsUser(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    /// Starts a small native client (a terminal running a long sleep) whose app id is the given one.
    QProcess* startClient(const QString& appId);
    /// The windows the compositor lists; nothing when it could not be asked.
    std::optional<QList<WaylandWindow>> windows();
    /// Waits until a window with this app id is listed, and returns it.
    std::optional<WaylandWindow> waitForWindow(const QString& appId, int timeoutMilliseconds = 10000);
    /// Gives the focus to the window with this app id, as a click on it would; true once the compositor says so.
    bool focus(const QString& appId);

    /// Shows the workspace of this name, made when it does not exist, as the user switches to it; true once the
    /// compositor did.
    bool showWorkspace(const QString& name);

    /// Copies files and folders into a folder of the runtime folder that nobody can read (a build folder may
    /// lie where nobody cannot), and returns that folder.
    std::optional<QString> copyForUser(const QStringList& paths);

    ChildProcesses& processes() { return m_processes; }

private:
    /// Runs the compositor's message tool as nobody and returns what it printed; nothing when it failed.
    std::optional<QByteArray> message(const QStringList& arguments);
    bool findSockets();

    // The processes end before their runtime folder goes.
    QTemporaryDir m_runtime;
    ChildProcesses m_processes;
    QString m_waylandDisplay;
    QString m_ipcSocket;
};

/// Gives a file, or a folder with all it holds, to the desktop's user.
bool giveToDesktopUser(const QString& path);

} // namespace vesper::test
