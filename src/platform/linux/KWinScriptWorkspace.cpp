#include "platform/linux/KWinScriptWorkspace.h"

#include "platform/FileWrite.h"
#include "platform/Logging.h"
#include "platform/linux/BusNameOwner.h"
#include "platform/linux/ConnectionHolders.h"
#include "platform/linux/PrivateFolder.h"
#include "platform/linux/ProcessIdentity.h"
#include "platform/linux/ShellWindowReports.h"
#include "platform/linux/X11ClientProcesses.h"
#include "platform/linux/XwaylandClients.h"
#include "platform/linux/XwaylandWindows.h"

#include <QDBusContext>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cerrno>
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
const QString kNoKWin = QStringLiteral("KWin, which shows the windows, is not running");

/// Whether a window of the report may be an X11 one, whose process only Xwayland can show.
bool holdsX11WindowsToName(const KWinWindowReport& report)
{
    return std::ranges::any_of(report.list.windows, [&](const ListedWindow& window) {
        return report.x11Windows.contains(window.id) || report.x11Traits.contains(window.id);
    });
}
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
        setBlindness(QStringLiteral("there is no session bus to reach KWin on"));
        return;
    }
    // The script runs inside KWin with the user's rights: only the user may be able to change the file KWin reads.
    if (const std::optional<QString> problem = preparePrivateFolder(scriptFolder, ::getuid())) {
        qCWarning(logging::platform,
                  "KDE Plasma: no folder for Vesperan's KWin script (%s); front and running applications are not "
                  "reported",
                  qPrintable(*problem));
        setBlindness(QStringLiteral("there is no private folder for Vesperan's KWin script (%1)").arg(*problem));
        return;
    }
    QFile shipped(QStringLiteral(":/desktop-shell/kwin/main.js"));
    m_scriptPath = scriptFolder + QStringLiteral("/main.js");
    if (!shipped.open(QIODevice::ReadOnly)) {
        qCWarning(logging::platform,
                  "KDE Plasma: Vesperan's KWin script is missing from this build; front and running applications are "
                  "not reported");
        setBlindness(QStringLiteral("Vesperan's KWin script is missing from this build"));
        return;
    }
    if (const std::optional<QString> failure = writeFileIfChanged(m_scriptPath, shipped.readAll())) {
        qCWarning(logging::platform,
                  "KDE Plasma: cannot write Vesperan's KWin script to %s (%s); front and running applications are not "
                  "reported",
                  qPrintable(m_scriptPath), qPrintable(*failure));
        setBlindness(QStringLiteral("Vesperan cannot write its KWin script to %1 (%2)").arg(m_scriptPath, *failure));
        return;
    }

    m_receiver = new KWinReportReceiver(this);
    if (!m_bus.registerObject(kObjectPath, m_receiver, QDBusConnection::ExportAllSlots) ||
        !m_bus.registerService(kServiceName)) {
        qCWarning(logging::platform,
                  "KDE Plasma: cannot offer %s on the session bus (%s); front and running applications are not "
                  "reported",
                  qPrintable(kServiceName), qPrintable(m_bus.lastError().message()));
        setBlindness(QStringLiteral("Vesperan cannot offer %1 on the session bus (%2)")
                         .arg(kServiceName, m_bus.lastError().message()));
        m_bus.unregisterObject(kObjectPath);
        return;
    }

    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &KWinScriptWorkspace::loadScript);
    m_check = new QTimer(this);
    m_check->setInterval(kScriptCheckMilliseconds);
    connect(m_check, &QTimer::timeout, this, &KWinScriptWorkspace::checkScript);

    auto* kwin = new BusNameOwner(m_bus, kKWinService, this);
    connect(kwin, &BusNameOwner::ownerChanged, this, [this](const QString& owner) {
        if (owner.isEmpty() && m_kwin.isEmpty()) {
            qCWarning(logging::platform,
                      "KDE Plasma: KWin is not on the session bus, so front and running applications are not reported "
                      "until it is");
            setBlindness(kNoKWin);
            return;
        }
        kwinChanged(owner);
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
    std::optional<KWinWindowReport> read = parseKWinWindowReport(report.toUtf8());
    if (!read)
        return false;
    m_lastReport = holdsX11WindowsToName(*read) ? read : std::nullopt;
    nameX11Windows(*read);
    const bool nothingActive = read->list.activeProcess == kUnknownProcess && read->activeWindow.isEmpty();
    m_pendingReport = std::move(read);
    // KWin takes the focus from the old window before it gives it to the new one: a report with nothing active is
    // held until the events waiting now are handled, so that the next report, if already there, replaces it.
    if (m_hasReport && nothingActive && frontmostApplication()) {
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
    const KWinWindowReport report = *std::exchange(m_pendingReport, std::nullopt);
    // The window in front whose program cannot be named takes no application's time.
    std::optional<QString> unnamed;
    const auto active = std::ranges::find(report.list.windows, report.activeWindow, &ListedWindow::id);
    if (!report.activeWindow.isEmpty() && active != report.list.windows.end() &&
        active->owner.processIdentifier == kUnknownProcess)
        unnamed = windowOwnerName(active->owner);
    // The script's first report after loading tells what ran already.
    showWindows(report.list, !m_hasReport);
    m_hasReport = true;
    setSight(std::nullopt, unnamed);
}

void KWinScriptWorkspace::nameX11Windows(KWinWindowReport& report)
{
    // KWin 6 gives no X11 ids: its windows are found among those Xwayland lists.
    if (!report.x11Traits.isEmpty() && reachXwayland()) {
        if (const std::optional<X11ClientList> clients = m_xwaylandWindows->read())
            report.x11Windows.insert(identifyX11Windows(report.x11Traits, report.activeWindow, *clients));
        else
            dropXwayland();
    }
    // KWin's number for an X11 window is the window's own claim (_NET_WM_PID), which proves nothing: an X11 window
    // belongs to the process Xwayland names for its client while that one is shown to hold it, else to itself.
    QHash<quint32, qint32> named;
    QList<quint32> unknown;
    QHash<qint32, bool> ended;
    for (const ListedWindow& window : report.list.windows) {
        const quint32 x11Window = report.x11Windows.value(window.id);
        if (x11Window == 0)
            continue;
        const auto known = m_x11Processes.constFind(x11Window);
        if (known == m_x11Processes.constEnd()) {
            unknown.append(x11Window);
            continue;
        }
        const qint32 pid = *known;
        const bool hasEndedNow =
            pid > 0 && (ended.contains(pid) ? ended.value(pid) : *ended.insert(pid, hasEnded(pid)));
        // A window named for a process that ended since is followed by itself from now on.
        named.insert(x11Window, hasEndedNow ? windowOnlyIdentifier(x11Window, named) : pid);
    }
    if (!unknown.isEmpty()) {
        QHash<quint32, qint32> processes;
        if (reachXwayland() && !m_xwayland->processesOf(unknown, processes))
            dropXwayland();
        std::optional<X11ClientHolders> holders;
        for (const quint32 x11Window : unknown) {
            const qint32 pid = processes.value(x11Window);
            if (pid > 0 && m_xwayland && !holders)
                holders = m_xwayland->readHolders();
            if (pid > 0 && holders && holders->holdsItsClients(pid)) {
                forgetIfReused(pid);
                named.insert(x11Window, pid);
            } else {
                named.insert(x11Window, windowOnlyIdentifier(x11Window, named));
            }
        }
    }
    // Only the windows listed now are remembered: an id that comes back may be another client's window.
    m_x11Processes = named;
    for (ListedWindow& window : report.list.windows) {
        const quint32 x11Window = report.x11Windows.value(window.id);
        if (x11Window == 0)
            continue;
        window.owner.processIdentifier = named.value(x11Window);
        if (window.id == report.activeWindow)
            report.list.activeProcess = window.owner.processIdentifier;
    }
}

qint32 KWinScriptWorkspace::windowOnlyIdentifier(quint32 x11Window, const QHash<quint32, qint32>& named)
{
    // The windows of one X client form one application; without Xwayland each window is one.
    if (m_xwayland) {
        const quint32 client = m_xwayland->clientOf(x11Window);
        for (auto known = named.cbegin(); known != named.cend(); ++known) {
            if (isWindowOnly(*known) && m_xwayland->clientOf(known.key()) == client)
                return *known;
        }
    }
    return newWindowOnlyIdentifier();
}

Workspace::KillOutcome KWinScriptWorkspace::sendKillSignal(const RunningApplication& application)
{
    const qint32 pid = application.processIdentifier;
    const QList<quint32> x11Windows = m_x11Processes.keys(pid);
    if (x11Windows.isEmpty() && pid > 0 && pid != ::getpid() && isReported(application))
        return killWaylandClient(pid);
    if (x11Windows.isEmpty() || pid == ::getpid() || !isReported(application))
        return ListedWindowsWorkspace::sendKillSignal(application);
    // Its X11 windows can be ended only through Xwayland.
    if (!m_xwayland)
        return {KillOutcome::Result::failed, ENOTCONN};
    if (const std::optional<ProcessIdentity> identity = recordedIdentity(pid)) {
        const std::optional<KillOutcome> signalled = killProcessShown(
            pid, *identity, [&] { return m_xwayland && m_xwayland->readHolders().holdsItsClients(pid); });
        if (signalled && signalled->result == KillOutcome::Result::terminated)
            return *signalled;
    }
    qCDebug(logging::platform) << "Ending the X clients of" << x11Windows.size() << "windows of" << pid
                               << "through Xwayland: no process is shown to hold them";
    m_xwayland->endClientsOf(x11Windows);
    return {KillOutcome::Result::terminated, 0};
}

Workspace::KillOutcome KWinScriptWorkspace::killWaylandClient(qint32 pid)
{
    // KWin's number for a window it does not report as X11 is a Wayland client's, or, until the window is found
    // among Xwayland's, an X11 window's own claim: its process is signalled only while it holds a connection that
    // KWin accepted. A window not shown so is looked at again by the next try, found among Xwayland's by then.
    const std::optional<ProcessIdentity> identity = recordedIdentity(pid);
    if (identity && m_kwinProcess > 0) {
        if (const std::optional<KillOutcome> signalled =
                killProcessShown(pid, *identity, [&] { return holdsAConnectionTo(pid, m_kwinProcess); }))
            return *signalled;
    }
    qCDebug(logging::platform) << "Not signalling" << pid << ": it is not shown to hold a connection to KWin";
    return {KillOutcome::Result::terminated, 0};
}

void KWinScriptWorkspace::recordedProcessEnded()
{
    // The last report is named again, so that an X11 window of the ended process is named by itself.
    if (m_lastReport && !m_pendingReport && m_hasReport)
        nameLastReportAgain();
    else
        ListedWindowsWorkspace::recordedProcessEnded();
}

bool KWinScriptWorkspace::reachXwayland()
{
    if (m_xwayland)
        return true;
    if (m_kwinProcess <= 0)
        return false;
    QString problem;
    m_xwayland = XwaylandClients::connectToCompositors(m_kwinProcess, &problem);
    if (m_xwayland)
        m_xwaylandWindows = XwaylandWindowList::follow(m_xwayland->connection());
    if (m_xwayland && !m_xwaylandWindows) {
        problem = QStringLiteral("Xwayland does not list its windows");
        m_xwayland.reset();
    }
    if (!m_xwayland) {
        if (problem != std::exchange(m_xwaylandProblem, problem))
            qCWarning(logging::platform, "KDE Plasma: X11 windows that name no process are not followed: %s",
                      qPrintable(problem));
        return false;
    }
    // KWin changes the list after it reports a new window, and may set the active window after it reports it.
    connect(m_xwaylandWindows.get(), &XwaylandWindowList::changed, this, &KWinScriptWorkspace::nameLastReportAgain,
            Qt::QueuedConnection);
    return true;
}

void KWinScriptWorkspace::dropXwayland()
{
    m_xwaylandWindows.reset();
    m_xwayland.reset();
}

void KWinScriptWorkspace::nameLastReportAgain()
{
    // A report held back is named as it is applied.
    if (!m_lastReport || m_pendingReport)
        return;
    KWinWindowReport report = *m_lastReport;
    nameX11Windows(report);
    m_pendingReport = std::move(report);
    applyPendingReport();
}

void KWinScriptWorkspace::kwinChanged(const QString& owner)
{
    if (owner == m_kwin)
        return;
    m_kwin = owner;
    m_kwinProcess = 0;
    m_pendingReport.reset();
    m_loading = false;
    m_scriptLoaded = false;
    m_hasReport = false;
    m_refusals = 0;
    m_retry->stop();
    m_check->stop();
    m_lastReport.reset();
    dropXwayland();
    m_x11Processes.clear();
    forgetWindows();
    if (m_kwin.isEmpty()) {
        qCWarning(logging::platform,
                  "KDE Plasma: KWin left the session bus; front and running applications are not reported until it "
                  "is back");
        setBlindness(kNoKWin);
        return;
    }
    // The Xwayland that names X11 windows' processes is KWin's child.
    const QDBusMessage request =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetConnectionUnixProcessID"))
        << m_kwin;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (owner != m_kwin || reply.isError())
            return;
        m_kwinProcess = static_cast<qint32>(reply.value());
        // A report that came first named no X11 window.
        nameLastReportAgain();
    });
    m_check->start();
    loadScript();
}

void KWinScriptWorkspace::loadScript()
{
    if (m_kwin.isEmpty() || m_loading)
        return;
    m_loading = true;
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
            m_loading = false;
            scriptRefused(reply.isError() ? reply.error().message() : QStringLiteral("KWin refused it"));
            return;
        }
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
                if (kwin != m_kwin)
                    return;
                if (finished->isError() && attempt == 0) {
                    runScript(scriptId, kwin, 1);
                    return;
                }
                m_loading = false;
                if (finished->isError()) {
                    scriptRefused(finished->error().message());
                    return;
                }
                m_scriptLoaded = true;
                m_refusals = 0;
            });
}

void KWinScriptWorkspace::scriptRefused(const QString& reason)
{
    ++m_refusals;
    // A KWin that has just taken its name answers "No such object path '/Scripting'" until its scripting is up.
    if (m_refusals == kQuietRefusals + 1)
        qCWarning(logging::platform,
                  "KDE Plasma: KWin does not run Vesperan's script (%s); front and running applications are not "
                  "reported while it does not, and it is tried again",
                  qPrintable(reason));
    if (m_refusals > kQuietRefusals)
        setBlindness(QStringLiteral("KWin does not run Vesperan's window script (%1)").arg(reason));
    const int delay = std::min(kFirstRetryMilliseconds << std::min(m_refusals - 1, 16), kLongestRetryMilliseconds);
    m_retry->start(delay);
}

void KWinScriptWorkspace::checkScript()
{
    if (m_kwin.isEmpty() || m_loading || m_retry->isActive())
        return;
    const QString kwin = m_kwin;
    QDBusMessage request =
        QDBusMessage::createMethodCall(kwin, kScriptingPath, kScriptingInterface, QStringLiteral("isScriptLoaded"));
    request << kScriptName;
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, kwin](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<bool> reply = *finished;
        if (kwin != m_kwin || m_loading || m_retry->isActive() || reply.isError() || reply.value())
            return;
        // Unloaded by someone, or lost inside KWin: what it reported is no longer followed.
        qCWarning(logging::platform, "KDE Plasma: KWin no longer runs Vesperan's script; it is loaded again");
        m_scriptLoaded = false;
        m_hasReport = false;
        m_pendingReport.reset();
        m_lastReport.reset();
        forgetWindows();
        setBlindness(QStringLiteral("KWin stopped running Vesperan's window script"));
        loadScript();
    });
}

} // namespace vesper::platform

#include "KWinScriptWorkspace.moc"
