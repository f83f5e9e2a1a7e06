#pragma once

#include "platform/linux/WindowedWorkspace.h"

#include <QHash>

#include <memory>

class QSocketNotifier;

namespace vesper::platform {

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
    ~X11Workspace() override;

    /// Whether a display is connected.
    bool isConnected() const;

    /// Asks the window manager to close each of the application's windows.
    bool forceTerminate(const RunningApplication& application) override;

private:
    struct Connection;

    void connectDisplay(const QString& displayName);
    void disconnectDisplay();
    void readEvents();
    /// Re-reads what changed and brings the applications up to date, announcing launches and activation.
    void update(bool clientListChanged, bool activeWindowChanged, bool announce);
    void lookUpWindows(const QList<quint32>& windows);
    /// The window no longer exists: whatever was learnt of it goes.
    void forgetWindow(quint32 window);

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;

    QList<quint32> m_clientList;
    quint32 m_activeWindow = 0;
    QHash<quint32, WindowOwner> m_windows;
};

} // namespace vesper::platform
