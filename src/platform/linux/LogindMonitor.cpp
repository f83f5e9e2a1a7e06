/*
 * Turns logind's D-Bus signals into the class's three Qt signals. The constructor subscribes to
 * the manager's sleep signal at once, then asks for the session's object path; the reply leads to
 * watchSession(), which adds the lock, unlock and property subscriptions. No state is kept between
 * events, so locking and then sleeping emits sessionDidResignActive() twice, and receivers have to
 * accept repeats.
 */
#include "platform/linux/LogindMonitor.h"

#include "platform/Logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace vesper::platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
} // namespace

LogindMonitor::LogindMonitor(QObject* parent) : LogindMonitor(QDBusConnection::systemBus(), parent) {}

LogindMonitor::LogindMonitor(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus)
{
    if (!m_bus.isConnected()) {
        qCWarning(logging::platform, "logind: no system bus; sleep, wake and screen locking are not reported");
        return;
    }
    // Subscribed before the session lookup and independent of it: sleep and wake are still
    // reported when no session is found.
    m_bus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));

    // Asked without waiting, so that a slow or missing service never holds up the caller.
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    QDBusMessage request =
        sessionId.isEmpty()
            ? QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                             QStringLiteral("GetSessionByPID"))
            : QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetSession"));
    // The argument's C++ type sets its D-Bus type: GetSessionByPID takes an unsigned 32-bit
    // number, so a plain pid_t would be sent as a signed one and not match the method's signature.
    if (sessionId.isEmpty())
        request << static_cast<uint>(::getpid());
    else
        request << sessionId;
    // As a child of this object the watcher is destroyed with it, so the callback cannot run on a
    // monitor that is gone.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(request), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *call;
        if (reply.isError()) {
            qCWarning(logging::platform, "logind: no session found (%s); screen locking is not reported",
                      qPrintable(reply.error().message()));
            return;
        }
        watchSession(reply.value().path());
    });
}

void LogindMonitor::watchSession(const QString& path)
{
    m_bus.connect(kService, path, kSessionInterface, QStringLiteral("Lock"), this, SLOT(sessionLocked()));
    m_bus.connect(kService, path, kSessionInterface, QStringLiteral("Unlock"), this, SLOT(sessionUnlocked()));
    m_bus.connect(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    // Set after the subscriptions are requested, so a non-empty sessionPath() means they have been
    // made.
    m_sessionPath = path;
}

void LogindMonitor::prepareForSleep(bool sleeping)
{
    // Sleep ends the session in use, so the time asleep is never counted as use.
    if (sleeping) {
        Q_EMIT sessionDidResignActive();
        return;
    }
    // The wake is announced first, so directly connected receivers handle it before the session
    // counts as active again.
    Q_EMIT didWake();
    Q_EMIT sessionDidBecomeActive();
}

void LogindMonitor::sessionLocked()
{
    Q_EMIT sessionDidResignActive();
}

void LogindMonitor::sessionUnlocked()
{
    Q_EMIT sessionDidBecomeActive();
}

void LogindMonitor::sessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                             const QStringList&)
{
    // "Active" turns false when the user switches to another session on the same seat.
    const auto active = changed.constFind(QStringLiteral("Active"));
    // The signal covers every interface of the session object and carries just what changed: a
    // change without "Active" emits nothing, while {Active: false} emits sessionDidResignActive().
    if (interfaceName != kSessionInterface || active == changed.constEnd())
        return;
    if (active->toBool())
        Q_EMIT sessionDidBecomeActive();
    else
        Q_EMIT sessionDidResignActive();
}

} // namespace vesper::platform
