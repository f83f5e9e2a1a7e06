#include "platform/linux/WindowedWorkspace.h"

#include "platform/Logging.h"
#include "platform/linux/FolderWatch.h"
#include "platform/linux/LogindMonitor.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <limits>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace vesper::platform {

WindowedWorkspace::WindowedWorkspace(QObject* parent) : Workspace(parent)
{
    m_logind = new LogindMonitor(this);
    connect(m_logind, &LogindMonitor::sessionDidResignActive, this, &Workspace::sessionDidResignActive);
    connect(m_logind, &LogindMonitor::sessionDidBecomeActive, this, &Workspace::sessionDidBecomeActive);
    connect(m_logind, &LogindMonitor::didWake, this, &Workspace::didWake);

    // A newly installed application is named after its entry from its next launch on.
    auto* watch = new FolderWatch(DesktopEntryIndex::standardDirectories(), std::chrono::milliseconds(0), this);
    connect(watch, &FolderWatch::changed, this, [this] { reloadDesktopEntries(); });
}

WindowedWorkspace::~WindowedWorkspace()
{
    for (const ProcessWatch& watch : std::as_const(m_watches)) {
        watch.notifier->setEnabled(false);
        ::close(static_cast<int>(watch.notifier->socket()));
    }
}

void WindowedWorkspace::updateApplications(const QList<WindowOwner>& windows, qint32 activeProcess, bool announce)
{
    QList<qint32> launched;
    QHash<qint32, int> windowCounts;
    QList<DroppedWindow> dropped;
    const QList<qint32> listedBefore = std::exchange(m_listed, {});
    for (const WindowOwner& window : windows) {
        const qint32 pid = window.processIdentifier;
        if (pid == kUnknownProcess) {
            const bool named = !window.instance.isEmpty() || !window.windowClass.isEmpty();
            dropped.append({window, named ? DropReason::noProcess : DropReason::noAppId});
            continue;
        }
        const auto known = m_processes.find(pid);
        if (known == m_processes.end()) {
            std::optional<ProcessRecord> process =
                isWindowOnly(pid) ? makeWindowOnlyRecord(window) : makeProcessRecord(window);
            if (!process) {
                dropped.append({window, isWindowOnly(pid) ? DropReason::noAppId : DropReason::noProcessRecord});
                continue;
            }
            m_processes.insert(pid, *process);
            m_endedAt.remove(pid);
            launched.append(pid);
        } else if (known->announced) {
            // The window may name the program by an entry its process did not: named so, it is launched anew.
            known->announced = false;
            std::optional<ProcessRecord> process = makeProcessRecord(window);
            if (process && process->identity == known->identity && process->application.bundlePath &&
                process->application != known->application) {
                *known = *process;
                launched.append(pid);
            }
        }
        if (windowCounts[pid]++ == 0)
            m_listed.append(pid);
    }
    sayDropped(dropped);
    for (auto process = m_processes.begin(); process != m_processes.end(); ++process)
        process->windowCount = windowCounts.value(process.key());
    // A process without windows is forgotten once it ends, so that its identifier can name a new one (below); an
    // application of windows alone, once its windows are gone.
    const auto lives = [](QHash<qint32, ProcessRecord>::const_iterator process) {
        return process->windowCount > 0 ||
               (!isWindowOnly(process.key()) && readProcessIdentity(process.key()) == process->identity);
    };
    const auto active = m_processes.constFind(activeProcess);
    const qint32 frontmost = active != m_processes.constEnd() && lives(active) ? activeProcess : kUnknownProcess;
    const bool activated = frontmost != m_frontmost;
    m_frontmost = frontmost;
    // Launches are told first: a blocked program waits for no look at the processes that lost their windows.
    if (announce) {
        for (const qint32 pid : launched)
            Q_EMIT applicationLaunched(pid);
    }
    m_processes.removeIf([&](QHash<qint32, ProcessRecord>::iterator item) { return !lives(item); });
    watchRecordedProcesses();
    if (!announce)
        return;
    if (m_listed != listedBefore)
        Q_EMIT runningApplicationsChanged();
    if (activated)
        Q_EMIT applicationActivated(m_frontmost);
}

QString windowOwnerName(const WindowOwner& owner)
{
    if (owner.instance == owner.windowClass)
        return owner.instance;
    return owner.instance + QStringLiteral(" (") + owner.windowClass + u')';
}

void WindowedWorkspace::sayDropped(const QList<DroppedWindow>& dropped)
{
    // Said when a window is first left out, not again at each change of the desktop while it stays so.
    QList<DroppedWindow> said = m_dropped;
    for (const DroppedWindow& window : dropped) {
        if (said.contains(window))
            continue;
        said.append(window);
        const QByteArray name = windowOwnerName(window.owner).toUtf8();
        switch (window.reason) {
        case DropReason::noAppId:
            qCDebug(logging::platform,
                    "A window without an app id or class is not followed: no process is known for it");
            break;
        case DropReason::noProcess:
            qCDebug(logging::platform, "A window of %s is not followed: no process was found for it", name.constData());
            break;
        case DropReason::noProcessRecord:
            qCDebug(logging::platform,
                    "A window of %s is not followed: no record of its process %d (it has ended, or cannot be read)",
                    name.constData(), window.owner.processIdentifier);
            break;
        }
    }
    m_dropped = dropped;
}

void WindowedWorkspace::clearApplications()
{
    m_processes.clear();
    watchRecordedProcesses();
    m_dropped.clear();
    if (!std::exchange(m_listed, {}).isEmpty())
        Q_EMIT runningApplicationsChanged();
    if (m_frontmost != kUnknownProcess) {
        m_frontmost = kUnknownProcess;
        Q_EMIT applicationActivated(kUnknownProcess);
    }
}

void WindowedWorkspace::setBlindness(std::optional<QString> reason)
{
    setSight(std::move(reason), std::nullopt);
}

void WindowedWorkspace::setSight(std::optional<QString> blindnessReason, std::optional<QString> unnamedFrontWindow)
{
    std::optional<QString> blindness =
        blindnessReason ? std::optional<QString>(blindBecause(*blindnessReason)) : std::nullopt;
    if (blindness == m_blindness && unnamedFrontWindow == m_unnamedFrontWindow)
        return;
    m_blindness = std::move(blindness);
    m_unnamedFrontWindow = std::move(unnamedFrontWindow);
    Q_EMIT sightChanged();
}

void WindowedWorkspace::forgetIfReused(qint32 processIdentifier)
{
    if (hasEnded(processIdentifier)) {
        m_processes.remove(processIdentifier);
        m_endedAt.remove(processIdentifier);
    }
}

bool WindowedWorkspace::hasEnded(qint32 processIdentifier)
{
    const auto known = m_processes.constFind(processIdentifier);
    if (isWindowOnly(processIdentifier) || known == m_processes.constEnd())
        return false;
    const std::optional<ProcessIdentity> now = readProcessIdentity(processIdentifier);
    if (now == known->identity)
        return false;
    // Another program has the number now: at once. Gone (or a zombie, whose executable cannot be read): once its
    // windows had the time to go with it.
    if (now && (now->startTime != known->identity.startTime || !now->executableTarget.isEmpty()))
        return true;
    const auto ended = m_endedAt.constFind(processIdentifier);
    if (ended == m_endedAt.constEnd()) {
        watchedProcessEnded(processIdentifier);
        return false;
    }
    return ended->hasExpired(kEndedProcessGraceMilliseconds);
}

void WindowedWorkspace::watchRecordedProcesses()
{
    m_endedAt.removeIf([&](QHash<qint32, QElapsedTimer>::iterator ended) {
        const auto process = m_processes.constFind(ended.key());
        return process == m_processes.constEnd() || process->windowCount == 0;
    });
    for (auto watch = m_watches.begin(); watch != m_watches.end();) {
        const auto process = m_processes.constFind(watch.key());
        if (process != m_processes.constEnd() && process->windowCount > 0 && process->identity == watch->identity) {
            ++watch;
            continue;
        }
        watch->notifier->setEnabled(false);
        ::close(static_cast<int>(watch->notifier->socket()));
        watch->notifier->deleteLater();
        watch = m_watches.erase(watch);
    }
    for (auto process = m_processes.cbegin(); process != m_processes.cend(); ++process) {
        const qint32 pid = process.key();
        if (isWindowOnly(pid) || process->windowCount == 0 || m_watches.contains(pid))
            continue;
        const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        // Read after the descriptor is taken: it is this very process's.
        if (descriptor < 0 || readProcessIdentity(pid) != process->identity) {
            if (descriptor >= 0)
                ::close(descriptor);
            QTimer::singleShot(0, this, [this, pid] { watchedProcessEnded(pid); });
            continue;
        }
        auto* notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, pid] { watchedProcessEnded(pid); });
        m_watches.insert(pid, {process->identity, notifier});
    }
}

void WindowedWorkspace::watchedProcessEnded(qint32 processIdentifier)
{
    if (const auto watch = m_watches.constFind(processIdentifier); watch != m_watches.constEnd())
        watch->notifier->setEnabled(false);
    if (!m_endedAt.contains(processIdentifier))
        m_endedAt[processIdentifier].start();
    // A program that ends takes its windows with it a moment later: those it leaves to others are named again then.
    QTimer::singleShot(kEndedProcessGraceMilliseconds + 50, Qt::PreciseTimer, this, [this] { recordedProcessEnded(); });
}

std::optional<ProcessIdentity> WindowedWorkspace::recordedIdentity(qint32 processIdentifier) const
{
    const auto process = m_processes.constFind(processIdentifier);
    if (isWindowOnly(processIdentifier) || process == m_processes.constEnd())
        return std::nullopt;
    return process->identity;
}

bool WindowedWorkspace::hasWindows(qint32 processIdentifier) const
{
    const auto process = m_processes.constFind(processIdentifier);
    return processIdentifier != kUnknownProcess && process != m_processes.constEnd() && process->windowCount > 0;
}

void WindowedWorkspace::followLaunchAnnouncements(const QDBusConnection& bus)
{
    m_launchBus = bus;
    m_launchBus->connect(QString(), QStringLiteral("/org/gtk/gio/DesktopAppInfo"),
                         QStringLiteral("org.gtk.gio.DesktopAppInfo"), QStringLiteral("Launched"), this,
                         SLOT(launchAnnounced(QDBusMessage)));
}

void WindowedWorkspace::launchAnnounced(const QDBusMessage& message)
{
    // The desktop file, the display, the process, the URIs and the platform's data.
    if (message.signature() != QStringLiteral("aysxasa{sv}"))
        return;
    const qint64 pid = message.arguments().at(2).toLongLong();
    if (pid > 1 && pid <= std::numeric_limits<qint32>::max())
        recordAnnouncedLaunch(static_cast<qint32>(pid), kLaunchHelperLooks);
}

namespace {

/// An executable file that the kernel runs through the interpreter its first line names.
bool isScript(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

} // namespace

void WindowedWorkspace::recordAnnouncedLaunch(qint32 processIdentifier, int looksLeft)
{
    if (processIdentifier == ::getpid() || readRealUserId(processIdentifier) != ::getuid())
        return;
    // GLib starts the program through a helper of its own that becomes the program at once, an entry may start it
    // through `env`, and a script is one more exec, to its interpreter: the program is judged once the process has
    // become it, never by a look in between, which would show a launcher or an interpreter without its script.
    // The executable is read first: the arguments read after it are the new program's or none.
    const QString executablePath = executablePathFromTarget(readExecutableTarget(processIdentifier));
    const QStringList arguments = readProcessArguments(processIdentifier);
    if (isOnItsWayToAProgram(executablePath, arguments)) {
        if (looksLeft > 0) {
            QTimer::singleShot(1, Qt::PreciseTimer, this, [this, processIdentifier, looksLeft] {
                recordAnnouncedLaunch(processIdentifier, looksLeft - 1);
            });
        }
        return;
    }
    const auto known = m_processes.constFind(processIdentifier);
    if (known != m_processes.constEnd() && readProcessIdentity(processIdentifier) == known->identity)
        return;
    WindowOwner owner;
    owner.processIdentifier = processIdentifier;
    std::optional<ProcessRecord> process = makeProcessRecord(owner);
    if (!process)
        return;
    // A script runs as its interpreter, which the kernel starts with the script's path: the entry is the script's.
    if (!process->application.bundlePath && arguments.size() >= 2 && isScript(arguments[1])) {
        if (const std::optional<DesktopEntry> entry =
                desktopEntries().applicationForWindow(QString(), QString(), QFileInfo(arguments[1]).fileName())) {
            process->application.bundleIdentifier = entry->id;
            process->application.localizedName = entry->name;
            process->application.bundlePath = entry->path;
        }
    }
    process->announced = true;
    m_processes.insert(processIdentifier, *process);
    Q_EMIT applicationLaunched(processIdentifier);
}

std::optional<WindowedWorkspace::ProcessRecord> WindowedWorkspace::makeWindowOnlyRecord(const WindowOwner& owner)
{
    if (owner.instance.isEmpty() && owner.windowClass.isEmpty())
        return std::nullopt;
    // No process: the identity stays empty, and no executable is named.
    ProcessRecord record;
    RunningApplication& application = record.application;
    application.processIdentifier = owner.processIdentifier;
    // The instance is the program's name by convention: it may match the program an entry runs.
    if (const std::optional<DesktopEntry> entry =
            desktopEntries().applicationForWindow(owner.instance, owner.windowClass, owner.instance)) {
        application.bundleIdentifier = entry->id;
        application.localizedName = entry->name;
        application.bundlePath = entry->path;
    } else {
        const QString name = owner.windowClass.isEmpty() ? owner.instance : owner.windowClass;
        application.bundleIdentifier = name;
        application.localizedName = name;
    }
    return record;
}

std::optional<WindowedWorkspace::ProcessRecord> WindowedWorkspace::makeProcessRecord(const WindowOwner& owner)
{
    const std::optional<ProcessIdentity> identity = readProcessIdentity(owner.processIdentifier);
    if (!identity)
        return std::nullopt;
    ProcessRecord record;
    record.identity = *identity;
    RunningApplication& application = record.application;
    application.processIdentifier = owner.processIdentifier;
    const QString executablePath = executablePathFromTarget(identity->executableTarget);
    if (!executablePath.isEmpty())
        application.executablePath = executablePath;
    const QString executableName = executablePath.isEmpty() ? readProcessCommandName(owner.processIdentifier)
                                                            : QFileInfo(executablePath).fileName();

    if (const std::optional<DesktopEntry> entry =
            desktopEntries().applicationForWindow(owner.instance, owner.windowClass, executableName)) {
        application.bundleIdentifier = entry->id;
        application.localizedName = entry->name;
        application.bundlePath = entry->path;
    } else if (!executableName.isEmpty()) {
        application.bundleIdentifier = executableName;
        application.localizedName = executableName;
    }
    return record;
}

const DesktopEntryIndex& WindowedWorkspace::desktopEntries()
{
    if (!m_desktopEntries)
        m_desktopEntries.emplace();
    return *m_desktopEntries;
}

std::optional<QString> WindowedWorkspace::applicationIconName(const QString& bundleIdentifier)
{
    const std::optional<DesktopEntry> entry = desktopEntries().application(bundleIdentifier);
    if (!entry || entry->icon.isEmpty())
        return std::nullopt;
    return entry->icon;
}

std::optional<RunningApplication> WindowedWorkspace::frontmostApplication() const
{
    const auto process = m_processes.constFind(m_frontmost);
    if (m_frontmost == kUnknownProcess || process == m_processes.constEnd())
        return std::nullopt;
    return process->application;
}

QList<RunningApplication> WindowedWorkspace::runningApplications() const
{
    QList<RunningApplication> applications;
    for (const qint32 pid : m_listed) {
        const auto process = m_processes.constFind(pid);
        if (process != m_processes.constEnd())
            applications.append(process->application);
    }
    return applications;
}

std::optional<RunningApplication> WindowedWorkspace::runningApplication(qint32 processIdentifier) const
{
    if (hasWindows(processIdentifier))
        return m_processes.value(processIdentifier).application;
    const auto process = m_processes.constFind(processIdentifier);
    if (process != m_processes.constEnd() && process->announced &&
        readProcessIdentity(processIdentifier) == process->identity)
        return process->application;
    return std::nullopt;
}

Workspace::KillOutcome WindowedWorkspace::sendKillSignal(const RunningApplication& application)
{
    // Windows whose process cannot be shown get no signal: the desktop's workspace ends them its own way, if any.
    if (isWindowOnly(application.processIdentifier))
        return {KillOutcome::Result::failed, ESRCH};
    // Only the process reported as this application may receive the signal: one whose identifier was reused
    // since, or an application this workspace never reported, is already gone.
    std::optional<ProcessIdentity> expected;
    if (isReported(application))
        expected = m_processes.value(application.processIdentifier).identity;
    return killProcess(application.processIdentifier, expected);
}

bool WindowedWorkspace::isReported(const RunningApplication& application) const
{
    const auto process = m_processes.constFind(application.processIdentifier);
    return process != m_processes.constEnd() &&
           (!application.executablePath || application.executablePath == process->application.executablePath);
}

} // namespace vesper::platform
