#pragma once

#include "platform/linux/ListedWindowsWorkspace.h"
#include "platform/linux/ShellWindowReports.h"

#include <QDBusConnection>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class QTimer;

namespace vesper::platform {

class KWinReportReceiver;
class XwaylandClients;
class XwaylandWindowList;

/// The desktop's applications under KDE Plasma's KWin (5 or 6): Vesperan loads a small KWin script of its own
/// over D-Bus, which calls this workspace's service with the window list at each change of the windows or the
/// focus. Only calls from KWin itself (the owner of org.kde.KWin) are accepted. The script is loaded whenever a
/// KWin can take it: KWin owns its bus name before it offers scripting, so a refused load is tried again, a little
/// later each time; each new KWin (a restart, a crash, a start after Vesperan's) gets it again; and a KWin found
/// no longer running it gets it again. While no window list comes the workspace is blind and says why. An X11
/// window that names no process (no _NET_WM_PID) is named by the Xwayland that KWin runs, as on a plain X server:
/// KWin 5 gives its X11 id, and a window of KWin 6, which gives none, is found among the windows Xwayland's root
/// lists by what KWin says of it. Windows are ended by killing their process, or through Xwayland where it named one
/// that does not hold them.
class KWinScriptWorkspace final : public ListedWindowsWorkspace
{
    Q_OBJECT

public:
    static inline const QString kServiceName = QStringLiteral("com.vesper.KWinWindows");
    static inline const QString kObjectPath = QStringLiteral("/com/vesper/KWinWindows");
    static inline const QString kInterfaceName = QStringLiteral("com.vesper.KWinWindows");
    /// The name the script is loaded under in KWin.
    static inline const QString kScriptName = QStringLiteral("vesperan-windows");

    /// Loads the script, kept in defaultScriptFolder(), into the KWin on the bus.
    explicit KWinScriptWorkspace(const QDBusConnection& sessionBus, QObject* parent = nullptr);
    /// Writes the script into this folder (made private to the user) and loads it into the KWin on the bus.
    KWinScriptWorkspace(const QDBusConnection& sessionBus, const QString& scriptFolder, QObject* parent = nullptr);
    /// Unloads the script.
    ~KWinScriptWorkspace() override;

    /// A folder in the user's runtime folder.
    static QString defaultScriptFolder();

    /// Whether KWin runs the script and its first report arrived.
    bool isConnected() const { return !m_kwin.isEmpty() && m_hasReport; }

    /// KWin scripts cannot end another process's windows; kills go by process.
    bool forceTerminate(const RunningApplication&) override { return false; }
    /// Kills the application's process through a process file descriptor while it is the process recorded; for X11
    /// windows only while it is shown to hold their clients through Xwayland (X11Workspace's rule): otherwise those
    /// clients end through Xwayland, and no process gets a signal.
    KillOutcome sendKillSignal(const RunningApplication& application) override;

    /// The first wait before a refused load is tried again; each further try waits twice as long, up to the longest.
    static constexpr int kFirstRetryMilliseconds = 100;
    static constexpr int kLongestRetryMilliseconds = 5000;
    /// How often KWin is asked whether it still runs the script.
    static constexpr int kScriptCheckMilliseconds = 5000;
    /// Refused loads that pass without a word: a KWin that is starting refuses a few.
    static constexpr int kQuietRefusals = 3;

private:
    friend class KWinReportReceiver;

    /// A report from KWin's script; false when the sender is not KWin or the report is not one.
    bool receiveReport(const QString& sender, const QString& report);
    void applyPendingReport();
    void kwinChanged(const QString& owner);
    void loadScript();
    /// Runs the loaded script at its Plasma 6 path, else (attempt 1) at its Plasma 5 one.
    void runScript(int scriptId, const QString& kwin, int attempt = 0);
    /// The load failed: it is tried again later; after the first few refusals the workspace says it is blind.
    void scriptRefused(const QString& reason);
    /// Asks KWin whether it still runs the script, and loads it again when not.
    void checkScript();
    /// Names the processes of the X11 windows through KWin's Xwayland, whatever number KWin gives them.
    void nameX11Windows(KWinWindowReport& report);
    /// The window-only identifier of an X11 window: that of its X client's other windows, else a new one.
    qint32 windowOnlyIdentifier(quint32 x11Window, const QHash<quint32, qint32>& named);
    void recordedProcessEnded() override;
    /// Connects to KWin's Xwayland unless connected; false when it cannot be reached.
    bool reachXwayland();
    void dropXwayland();
    /// Names the windows of KWin's last report again: Xwayland lists them by now, or KWin's process is known.
    void nameLastReportAgain();
    /// Signals the process of a window that KWin names no X11 window for, while it is shown to be KWin's client.
    KillOutcome killWaylandClient(qint32 pid);

    QDBusConnection m_bus;
    KWinReportReceiver* m_receiver = nullptr;
    QString m_scriptPath;
    /// The unique name that owns org.kde.KWin; empty while there is none.
    QString m_kwin;
    /// KWin's process, once the bus has named it; 0 before.
    qint32 m_kwinProcess = 0;
    bool m_loading = false;
    bool m_scriptLoaded = false;
    bool m_hasReport = false;
    /// Loads refused since the last one that ran.
    int m_refusals = 0;
    QTimer* m_retry = nullptr;
    QTimer* m_check = nullptr;
    std::optional<KWinWindowReport> m_pendingReport;
    /// KWin's last report as it came, while it holds windows that only Xwayland's list can name.
    std::optional<KWinWindowReport> m_lastReport;
    std::unique_ptr<XwaylandClients> m_xwayland;
    /// The windows Xwayland lists, read over m_xwayland's connection (so it goes first).
    std::unique_ptr<XwaylandWindowList> m_xwaylandWindows;
    /// Why Xwayland could not be asked, as last said.
    QString m_xwaylandProblem;
    /// The process shown for each X11 window (or its window-only identifier), while KWin lists the window.
    QHash<quint32, qint32> m_x11Processes;
};

} // namespace vesper::platform
