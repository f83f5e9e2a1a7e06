/*
 * Tracks the owner of a bus name from two sources, the change signals and one asynchronous
 * GetNameOwner call. m_known decides between them: whichever speaks first sets it, and a reply
 * that finds it set is discarded.
 */
#include "platform/linux/BusNameOwner.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <utility>

namespace vesper::platform {

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
} // namespace

BusNameOwner::BusNameOwner(const QDBusConnection& bus, const QString& name, QObject* parent, FirstOwner first)
    : QObject(parent), m_name(name)
{
    // The watcher is created before the question is sent, so a change of owner while the answer is
    // on its way is noticed.
    auto* watcher = new QDBusServiceWatcher(name, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                m_known = true;
                setOwner(owner);
            });
    if (first == FirstOwner::notAsked) {
        m_known = true;
        return;
    }
    const QDBusMessage request =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner")) << name;
    auto* call = new QDBusPendingCallWatcher(bus.asyncCall(request), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (std::exchange(m_known, true))
            return;
        // An error is the bus's answer for a name that nobody owns.
        const QDBusPendingReply<QString> reply = *finished;
        m_owner = reply.isError() ? QString() : reply.value();
        // Emitted directly, since setOwner() would keep silent about an empty first answer:
        // m_owner is empty already.
        Q_EMIT ownerChanged(m_owner);
    });
}

void BusNameOwner::setOwner(const QString& owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    Q_EMIT ownerChanged(m_owner);
}

} // namespace vesper::platform
