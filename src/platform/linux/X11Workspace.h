#pragma once

#include "platform/linux/WindowedWorkspace.h"

#include <QHash>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace vesper::platform {

/// A connection to an X11 display, its window manager's atoms learnt.
struct X11DisplayConnection;

/// The desktop's applications on an X11 display with an EWMH window manager: the front application follows
/// _NET_ACTIVE_WINDOW and the running ones _NET_CLIENT_LIST, both as the root window announces their changes.
/// A window belongs to the process the X server names for its client (X-Resource) only while that process is shown
/// to hold the client's connection (X11ClientHolders); any other window (its connecting process ended or handed the
/// connection on, a remote client, a server that names no processes) is followed by itself, as an application of its
/// X client's windows (isWindowOnly()). A window's _NET_WM_PID proves nothing and is not asked. Without a display
/// it reports no applications, says why (blindness()) and never fails.
class X11Workspace final : public WindowedWorkspace
{
    Q_OBJECT

public:
    /// Connects to this display ("" for $DISPLAY).
    explicit X11Workspace(const QString& displayName = {}, QObject* parent = nullptr);
    /// Goes on from a connection opened ahead (none: the display could not be reached, as was said then).
    explicit X11Workspace(std::shared_ptr<X11DisplayConnection> connection, QObject* parent = nullptr);
    ~X11Workspace() override;

    /// Connects to this display ("" for $DISPLAY) and learns its window manager's atoms: the round trips of a
    /// workspace's start, on whichever thread calls. When the display cannot be reached, the connection holds why
    /// (a warning says it too), and a workspace that goes on from it is blind for that reason.
    static std::shared_ptr<X11DisplayConnection> openConnection(const QString& displayName);

    /// Whether a display is connected.
    bool isConnected() const;

    /// Kills the application's process, through a process file descriptor taken before the look, when it is still
    /// the process that was recorded and is shown to hold its windows' X clients now; otherwise (it ended after it
    /// connected and its number may name another program now, it handed its connection on or shares it, the
    /// application is its windows alone) ends those clients through the X server, and no process gets a signal.
    KillOutcome sendKillSignal(const RunningApplication& application) override;
    /// Asks the window manager to close each of the application's windows.
    bool forceTerminate(const RunningApplication& application) override;

private:
    using Connection = X11DisplayConnection;

    void followDisplay(std::shared_ptr<Connection> connection);
    void disconnectDisplay();
    void readEvents();
    /// Re-reads what changed and brings the applications up to date, announcing launches and activation.
    void update(bool clientListChanged, bool activeWindowChanged, bool announce);
    void lookUpWindows(const QList<quint32>& windows);
    /// The window-only identifier of the window's X client: the one its other windows have, else a new one.
    qint32 windowOnlyIdentifier(quint32 window);
    /// The windows named for a process that ended are followed by themselves from now on.
    void nameWindowsOfEndedProcesses();
    void recordedProcessEnded() override;
    /// The window no longer exists: whatever was learnt of it goes.
    void forgetWindow(quint32 window);

    std::shared_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;

    QList<quint32> m_clientList;
    quint32 m_activeWindow = 0;
    QHash<quint32, WindowOwner> m_windows;
};

} // namespace vesper::platform
