/*
 * Follows the windows of a GNOME Shell session through Vesperan's extension, which lists them on
 * the session bus. A new owner of the extension's bus name starts a read of the whole list, and so
 * does each change it signals; the loss of the owner clears the windows. m_owner holds the current
 * owner, and signals and replies are checked against it, so that those of a former owner are
 * dropped. While no list can be had, a blindness text says why, and a successful read clears it.
 */
#include "platform/linux/GnomeShellWorkspace.h"

#include "platform/Logging.h"
#include "platform/linux/BusNameOwner.h"
#include "platform/linux/GnomeShellExtension.h"
#include "platform/linux/ShellWindowReports.h"

#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace vesper::platform {

GnomeShellWorkspace::GnomeShellWorkspace(const QDBusConnection& sessionBus, QObject* parent)
    : ListedWindowsWorkspace(parent), m_bus(sessionBus)
{
    // Qt D-Bus has to know both types before it can turn the GetWindows answer into rows.
    qDBusRegisterMetaType<ShellWindowRow>();
    qDBusRegisterMetaType<QList<ShellWindowRow>>();
    if (!m_bus.isConnected()) {
        qCWarning(logging::platform, "GNOME Shell: no session bus; front and running applications are not reported");
        setBlindness(QStringLiteral("there is no session bus to reach GNOME Shell on"));
        // m_owner stays empty from here on, so forceTerminate refuses every request.
        return;
    }
    m_ownsApplicationName = m_bus.registerService(kApplicationName);
    if (!m_ownsApplicationName) {
        qCWarning(logging::platform,
                  "GNOME Shell: cannot own %s on the session bus (%s); the Vesperan extension will refuse to close "
                  "windows",
                  qPrintable(kApplicationName), qPrintable(m_bus.lastError().message()));
    }
    // Matched on the extension's name, which the bus resolves to its owner: nobody else's signal arrives.
    m_bus.connect(kServiceName, kObjectPath, kInterfaceName, QStringLiteral("WindowsChanged"), this,
                  SLOT(windowsChanged(QDBusMessage)));
    auto* extension = new BusNameOwner(m_bus, kServiceName, this);
    connect(extension, &BusNameOwner::ownerChanged, this, &GnomeShellWorkspace::ownerChanged);
}

GnomeShellWorkspace::~GnomeShellWorkspace()
{
    // Given back only if the constructor got it.
    if (m_ownsApplicationName)
        m_bus.unregisterService(kApplicationName);
}

void GnomeShellWorkspace::ownerChanged(const QString& owner)
{
    // Empty before and after means that the extension was not there to begin with, rather than
    // that it left, so the reason is looked up.
    if (owner.isEmpty() && m_owner.isEmpty()) {
        sayWhyTheExtensionIsMissing();
        return;
    }
    if (owner == m_owner)
        return;
    // m_reading is not reset with the others: a call to the former owner may still be pending, and
    // its reply then starts the read from the new one.
    m_owner = owner;
    m_hasRead = false;
    m_readAgain = false;
    forgetWindows();
    if (m_owner.isEmpty()) {
        qCInfo(logging::platform, "GNOME Shell: the Vesperan extension left the session bus");
        setBlindness(QStringLiteral("Vesperan's GNOME Shell extension left the session bus (GNOME Shell is "
                                    "restarting, or the extension was turned off)"));
        return;
    }
    qCInfo(logging::platform, "GNOME Shell: the Vesperan extension reports the windows");
    readWindows();
}

void GnomeShellWorkspace::sayWhyTheExtensionIsMissing()
{
    // Stands until the Shell's answer below replaces it with a more exact reason.
    setBlindness(QStringLiteral("Vesperan's GNOME Shell extension is not running"));
    askGnomeShellExtensionState(m_bus, this, [this](GnomeShellExtensionState state) {
        // The extension may have come meanwhile.
        if (!m_owner.isEmpty())
            return;
        if (const std::optional<QString> steps = gnomeShellExtensionSteps(state)) {
            qCWarning(logging::platform,
                      "GNOME Shell: the Vesperan extension is not enabled, so front and running applications are not "
                      "reported; %s",
                      qUtf8Printable(*steps));
            setBlindness(QStringLiteral("Vesperan's GNOME Shell extension is not on (%1)").arg(*steps));
        } else {
            qCWarning(logging::platform, "GNOME Shell: the Vesperan extension is on but does not answer, so front and "
                                         "running applications are not reported");
            setBlindness(QStringLiteral("Vesperan's GNOME Shell extension is on but does not answer"));
        }
    });
}

void GnomeShellWorkspace::windowsChanged(const QDBusMessage& message)
{
    if (m_owner.isEmpty() || message.service() != m_owner)
        return;
    readWindows();
}

void GnomeShellWorkspace::readWindows()
{
    // Changes signalled during a read are taken in by one more read after it.
    if (m_reading) {
        // One flag covers any number of signals: three changes during a read lead to one more
        // read, not three.
        m_readAgain = true;
        return;
    }
    m_reading = true;
    const QString owner = m_owner;
    // Asked of the unique name, so that the answer comes from the owner that was checked.
    const QDBusMessage request =
        QDBusMessage::createMethodCall(owner, kObjectPath, kInterfaceName, QStringLiteral("GetWindows"));
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, owner](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Cleared before anything below calls readWindows, which would otherwise only set
        // m_readAgain and start no call.
        m_reading = false;
        // The rows of a former owner are dropped. If a new owner is there, its first read was held
        // back by this call and starts now.
        if (owner != m_owner) {
            if (!m_owner.isEmpty())
                readWindows();
            return;
        }
        const QDBusPendingReply<QList<ShellWindowRow>> reply = *finished;
        if (reply.isError()) {
            qCWarning(logging::platform, "GNOME Shell: the Vesperan extension did not list the windows: %s",
                      qPrintable(reply.error().message()));
        } else {
            // The second argument is true for the first list that arrives from an owner. m_hasRead
            // is set only on success, so after a failed read the next list still counts as the
            // first.
            showWindows(windowListFromShellRows(reply.value()), !m_hasRead);
            m_hasRead = true;
            setBlindness(std::nullopt);
        }
        // Done after a failed read as well, so a change signalled meanwhile is not lost.
        if (m_readAgain) {
            m_readAgain = false;
            readWindows();
        }
    });
}

bool GnomeShellWorkspace::forceTerminate(const RunningApplication& application)
{
    const qint32 pid = application.processIdentifier;
    const std::optional<RunningApplication> shown = runningApplication(pid);
    // Refuses Vesperan's own process, a process that is not among the shown applications, and one
    // whose executable differs from the one the caller names, as when a process number now belongs
    // to another program.
    if (m_owner.isEmpty() || pid == ::getpid() || !shown ||
        (application.executablePath && application.executablePath != shown->executablePath))
        return false;
    QDBusMessage request =
        QDBusMessage::createMethodCall(m_owner, kObjectPath, kInterfaceName, QStringLiteral("CloseWindows"));
    request << static_cast<quint32>(pid);
    auto* call = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [pid](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError())
            qCWarning(logging::platform, "GNOME Shell: the windows of process %d were not closed: %s", pid,
                      qPrintable(finished->error().message()));
    });
    // True says that the request was sent, not that the windows closed; an error that comes back
    // later is only logged.
    return true;
}

} // namespace vesper::platform
