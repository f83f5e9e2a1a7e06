#pragma once

#include "platform/linux/WindowedWorkspace.h"

#include <QHash>

#include <memory>
#include <optional>

class QSocketNotifier;

namespace vesper::platform {

/// A connection to an X11 display, its window manager's atoms learnt.
struct X11DisplayConnection;
class X11ClientHolders;

/// The desktop's applications on an X11 display with an EWMH window manager: the front application follows
/// _NET_ACTIVE_WINDOW and the running ones _NET_CLIENT_LIST, both as the root window announces their changes.
/// A window belongs to the process the X server names for its client (X-Resource), else to its _NET_WM_PID.
/// Without a display it reports no applications and never fails.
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
    /// workspace's start, on whichever thread calls. Nothing, with a warning, when the display cannot be reached.
    static std::shared_ptr<X11DisplayConnection> openConnection(const QString& displayName);

    /// Whether a display is connected.
    bool isConnected() const;

    /// Kills the application's process when it can be shown to hold its windows' X clients now; otherwise (it
    /// ended after it connected, and its number may name another program now) ends those clients through the X
    /// server, and no process gets a signal.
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
    /// The process a window belongs to, of the one the server named for its client and the one the window declares
    /// (_NET_WM_PID on this machine): the server's, unless only the declared one holds its clients now. The holders
    /// are read once, when first needed.
    qint32 witnessedProcess(qint32 namedByServer, qint32 declared, std::optional<X11ClientHolders>& holders);
    /// The window no longer exists: whatever was learnt of it goes.
    void forgetWindow(quint32 window);

    std::shared_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;

    QList<quint32> m_clientList;
    quint32 m_activeWindow = 0;
    QHash<quint32, WindowOwner> m_windows;
};

} // namespace vesper::platform
