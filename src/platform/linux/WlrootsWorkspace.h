#pragma once

#include "platform/linux/WindowedWorkspace.h"

#include <QList>
#include <QString>

#include <memory>

namespace vesper::platform {

/// The desktop's applications on a wlroots compositor (sway, Hyprland, river, labwc, Wayfire), which lists its
/// windows to clients through the wlr-foreign-toplevel-management protocol: the front application is the one whose
/// window is activated. The protocol names no process: sway's IPC does (SWAYSOCK), else the process is the user's
/// one that runs the window's program, found through its desktop entry. Without the compositor or the protocol it
/// says so once and reports no applications.
class WlrootsWorkspace final : public WindowedWorkspace
{
    Q_OBJECT

public:
    /// Connects to this Wayland display ("" for $WAYLAND_DISPLAY) and, when given, sway's IPC socket.
    explicit WlrootsWorkspace(const QString& displayName = {}, const QString& swaySocketPath = {},
                              QObject* parent = nullptr);
    ~WlrootsWorkspace() override;

    /// Whether the compositor lists its windows.
    bool isConnected() const;

    /// Asks the compositor to close the application's windows, then sends the signal.
    KillOutcome sendKillSignal(const RunningApplication& application) override;
    /// Asks the compositor to close each of the application's windows.
    bool forceTerminate(const RunningApplication& application) override;

    struct Toplevel;
    struct Connection;

private:
    void connectDisplay(const QString& displayName);
    void disconnectDisplay(const char* reason);
    void readEvents();
    void flush();
    /// Finds the processes of new windows and hands the windows to the base.
    void update(bool announce);
    void resolveProcesses(const QList<Toplevel*>& windows);
    int requestClose(qint32 processIdentifier);

    std::unique_ptr<Connection> m_connection;
    QString m_swaySocketPath;
    QList<Toplevel*> m_toplevels;
    bool m_started = false;

    friend struct WlrootsListeners;
};

} // namespace vesper::platform
