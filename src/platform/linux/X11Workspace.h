#pragma once

#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/ProcessIdentity.h"

#include <QHash>

#include <memory>

class QSocketNotifier;

namespace vesper::platform {

class LogindMonitor;

/// The desktop's applications on an X11 display with an EWMH window manager: the front application follows
/// _NET_ACTIVE_WINDOW and the running ones _NET_CLIENT_LIST, both as the root window announces their changes.
/// A window belongs to the process the X server names for its client (X-Resource), else to its _NET_WM_PID;
/// the windows of one process form one application, named after its desktop entry. Sleep, wake and the
/// session come from logind. Without a display it reports no applications and never fails.
class X11Workspace final : public Workspace
{
    Q_OBJECT

public:
    /// Connects to this display ("" for $DISPLAY).
    explicit X11Workspace(const QString& displayName = {}, QObject* parent = nullptr);
    ~X11Workspace() override;

    /// Whether a display is connected.
    bool isConnected() const;

    std::optional<RunningApplication> frontmostApplication() const override;
    QList<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(qint32 processIdentifier) const override;
    KillOutcome sendKillSignal(const RunningApplication& application) override;
    /// Asks the window manager to close each of the application's windows.
    bool forceTerminate(const RunningApplication& application) override;
    /// The Icon= of the application's desktop entry.
    std::optional<QString> applicationIconName(const QString& bundleIdentifier) override;

private:
    struct Connection;
    struct WindowRecord
    {
        qint32 processIdentifier = kUnknownProcess;
        QString instance;
        QString windowClass;
    };
    struct ProcessRecord
    {
        RunningApplication application;
        ProcessIdentity identity;
        /// Windows of the process that the desktop lists; a process without any is kept, unlisted, while it
        /// lives, so that a window it opens later is no launch.
        int windowCount = 0;
    };

    void connectDisplay(const QString& displayName);
    void disconnectDisplay();
    void readEvents();
    /// Re-reads what changed and brings the applications up to date, announcing launches and activation.
    void update(bool clientListChanged, bool activeWindowChanged, bool announce);
    void lookUpWindows(const QList<quint32>& windows);
    std::optional<ProcessRecord> makeProcessRecord(qint32 processIdentifier, const WindowRecord& window);
    const DesktopEntryIndex& desktopEntries();

    std::unique_ptr<Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    LogindMonitor* m_logind = nullptr;
    std::optional<DesktopEntryIndex> m_desktopEntries;

    QList<quint32> m_clientList;
    quint32 m_activeWindow = 0;
    QHash<quint32, WindowRecord> m_windows;
    QHash<qint32, ProcessRecord> m_processes;
    qint32 m_frontmost = kUnknownProcess;
};

} // namespace vesper::platform
