#include "platform/linux/KWinScriptWorkspace.h"

#include "platform/FileWrite.h"
#include "platform/Logging.h"
#include "platform/linux/PrivateFolder.h"
#include "platform/linux/ShellWindowReports.h"

#include <QDBusContext>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

#include <unistd.h>

namespace vesper::platform {

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kKWinService = QStringLiteral("org.kde.KWin");
const QString kScriptingPath = QStringLiteral("/Scripting");
const QString kScriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
const QString kScriptInterface = QStringLiteral("org.kde.kwin.Script");
/// Far above any real desktop's window list: a bigger message is no report.
constexpr qsizetype kMaximumReportSize = 4 * 1024 * 1024;
} // namespace

/// The object KWin's script calls.
class KWinReportReceiver : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.vesper.KWinWindows")

public:
    explicit KWinReportReceiver(KWinScriptWorkspace* workspace) : QObject(workspace), m_workspace(workspace) {}

public Q_SLOTS:
    void Update(const QString& report)
    {
        if (!calledFromDBus())
            return;
        if (!m_workspace->receiveReport(message().service(), report))
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only KWin's window report is accepted."));
    }

private:
    KWinScriptWorkspace* m_workspace;
};

KWinScriptWorkspace::KWinScriptWorkspace(const QDBusConnection& sessionBus, QObject* parent)
    : KWinScriptWorkspace(sessionBus, defaultScriptFolder(), parent)
{
}

KWinScriptWorkspace::KWinScriptWorkspace(const QDBusConnection& sessionBus, const QString& scriptFolder,
                                         QObject* parent)
    : ListedWindowsWorkspace(parent), m_bus(sessionBus)
{
    if (!m_bus.isConnected()) {
        qCWarning(logging::platform, "KDE Plasma: no session bus; front and running applications are not reported");
        return;
    }
    // The script runs inside KWin with the user's rights: only the user may be able to change the file KWin reads.
    if (const std::optional<QString> problem = preparePrivateFolder(scriptFolder, ::getuid())) {
        qCWarning(logging::platform,
                  "KDE Plasma: no folder for Vesperan's KWin script (%s); front and running applications are not "
                  "reported",
                  qPrintable(*problem));
        return;
    }
    QFile shipped(QStringLiteral(":/desktop-shell/kwin/main.js"));
    m_scriptPath = scriptFolder + QStringLiteral("/main.js");
    if (!shipped.open(QIODevice::ReadOnly)) {
        qCWarning(logging::platform,
                  "KDE Plasma: Vesperan's KWin script is missing from this build; front and running applications are "
                  "not reported");
        return;
    }
    if (const std::optional<QString> failure = writeFileIfChanged(m_scriptPath, shipped.readAll())) {
        qCWarning(logging::platform,
                  "KDE Plasma: cannot write Vesperan's KWin script to %s (%s); front and running applications are not "
                  "reported",
                  qPrintable(m_scriptPath), qPrintable(*failure));
        return;
    }

    m_receiver = new KWinReportReceiver(this);
    if (!m_bus.registerObject(kObjectPath, m_receiver, QDBusConnection::ExportAllSlots) ||
        !m_bus.registerService(kServiceName)) {
        qCWarning(logging::platform,
                  "KDE Plasma: cannot offer %s on the session bus (%s); front and running applications are not "
                  "reported",
                  qPrintable(kServiceName), qPrintable(m_bus.lastError().message()));
        m_bus.unregisterObject(kObjectPath);
        return;
    }

    auto* watcher = new QDBusServiceWatcher(kKWinService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                m_kwinKnown = true;
                kwinChanged(owner);
            });
    const QDBusMessage request =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"))
        << kKWinService;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (m_kwinKnown)
            return;
        m_kwinKnown = true;
        const QDBusPendingReply<QString> reply = *finished;
        if (reply.isError()) {
            qCWarning(logging::platform,
                      "KDE Plasma: KWin is not on the session bus, so front and running applications are not reported "
                      "until it is");
            return;
        }
        kwinChanged(reply.value());
    });
}

KWinScriptWorkspace::~KWinScriptWorkspace()
{
    if (m_scriptLoaded && !m_kwin.isEmpty()) {
        // Sent without waiting: KWin stops the script after this process is gone as well.
        QDBusMessage request =
            QDBusMessage::createMethodCall(m_kwin, kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
        request << kScriptName;
        m_bus.send(request);
    }
    if (m_receiver) {
        m_bus.unregisterService(kServiceName);
        m_bus.unregisterObject(kObjectPath);
    }
}

QString KWinScriptWorkspace::defaultScriptFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/vesperan-kwin");
}

bool KWinScriptWorkspace::receiveReport(const QString& sender, const QString& report)
{
    if (m_kwin.isEmpty() || sender != m_kwin || report.size() > kMaximumReportSize)
        return false;
    const std::optional<WindowList> list = parseKWinWindowReport(report.toUtf8());
    if (!list)
        return false;
    m_pendingReport = *list;
    // KWin takes the focus from the old window before it gives it to the new one: a report with nothing active is
    // held until the events waiting now are handled, so that the next report, if already there, replaces it.
    if (m_hasReport && list->activeProcess == kUnknownProcess && frontmostApplication()) {
        QTimer::singleShot(0, this, &KWinScriptWorkspace::applyPendingReport);
        return true;
    }
    applyPendingReport();
    return true;
}

void KWinScriptWorkspace::applyPendingReport()
{
    if (!m_pendingReport)
        return;
    const WindowList list = *std::exchange(m_pendingReport, std::nullopt);
    // The script's first report after loading tells what ran already.
    showWindows(list, !m_hasReport);
    m_hasReport = true;
}

void KWinScriptWorkspace::kwinChanged(const QString& owner)
{
    if (owner == m_kwin)
        return;
    m_kwin = owner;
    m_pendingReport.reset();
    m_scriptLoaded = false;
    m_hasReport = false;
    forgetWindows();
    if (!m_kwin.isEmpty())
        loadScript();
}

void KWinScriptWorkspace::loadScript()
{
    const QString kwin = m_kwin;
    // A copy left loaded by an earlier run would report twice; the bus keeps these two calls in order.
    QDBusMessage unload =
        QDBusMessage::createMethodCall(kwin, kScriptingPath, kScriptingInterface, QStringLiteral("unloadScript"));
    unload << kScriptName;
    m_bus.send(unload);
    QDBusMessage load =
        QDBusMessage::createMethodCall(kwin, kScriptingPath, kScriptingInterface, QStringLiteral("loadScript"));
    load << m_scriptPath << kScriptName;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(load), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, kwin](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (kwin != m_kwin)
            return;
        const QDBusPendingReply<int> reply = *finished;
        if (reply.isError() || reply.value() < 0) {
            qCWarning(logging::platform,
                      "KDE Plasma: KWin did not load Vesperan's script (%s); front and running applications are not "
                      "reported",
                      reply.isError() ? qPrintable(reply.error().message()) : "refused");
            return;
        }
        m_scriptLoaded = true;
        runScript(reply.value(), kwin);
    });
}

void KWinScriptWorkspace::runScript(int scriptId, const QString& kwin, int attempt)
{
    // Plasma 6 names a loaded script /Scripting/Script<id>, Plasma 5 /<id>.
    const QString path =
        attempt == 0 ? kScriptingPath + QStringLiteral("/Script%1").arg(scriptId) : QStringLiteral("/%1").arg(scriptId);
    const QDBusMessage run = QDBusMessage::createMethodCall(kwin, path, kScriptInterface, QStringLiteral("run"));
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(run), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, scriptId, kwin, attempt](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (kwin != m_kwin || !finished->isError())
                    return;
                if (attempt == 0) {
                    runScript(scriptId, kwin, 1);
                    return;
                }
                qCWarning(logging::platform,
                          "KDE Plasma: KWin did not run Vesperan's script (%s); front and running applications are "
                          "not reported",
                          qPrintable(finished->error().message()));
            });
}

} // namespace vesper::platform

#include "KWinScriptWorkspace.moc"
