#pragma once

#include "platform/linux/ListedWindowsWorkspace.h"

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace vesper::platform {

class KWinReportReceiver;

/// The desktop's applications under KDE Plasma's KWin (5 or 6): Vesperan loads a small KWin script of its own
/// over D-Bus, which calls this workspace's service with the window list at each change of the windows or the
/// focus. Only calls from KWin itself (the owner of org.kde.KWin) are accepted. Without KWin it says so once,
/// reports nothing and loads the script when KWin appears. Windows are ended by killing their process.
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

private:
    friend class KWinReportReceiver;

    /// A report from KWin's script; false when the sender is not KWin or the report is not one.
    bool receiveReport(const QString& sender, const QString& report);
    void applyPendingReport();
    void kwinChanged(const QString& owner);
    void loadScript();
    /// Runs the loaded script at its Plasma 6 path, else (attempt 1) at its Plasma 5 one.
    void runScript(int scriptId, const QString& kwin, int attempt = 0);

    QDBusConnection m_bus;
    KWinReportReceiver* m_receiver = nullptr;
    QString m_scriptPath;
    /// The unique name that owns org.kde.KWin; empty while there is none.
    QString m_kwin;
    bool m_kwinKnown = false;
    bool m_scriptLoaded = false;
    bool m_hasReport = false;
    std::optional<WindowList> m_pendingReport;
};

} // namespace vesper::platform
