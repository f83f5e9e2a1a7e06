/*
 * Takes a tray's place on the bus to note the items that register, and lets a test read a menu:
 * callAndWait fetches the reply, readTrayMenuEntry turns the layout in it into a tree.
 */
#include "support/StandInTrayWatcher.h"

#include "support/EventWait.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace vesper::test {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

bool StandInTrayWatcher::start(QDBusConnection& bus)
{
    return bus.registerObject(kWatcherPath, this, QDBusConnection::ExportAllContents) &&
           bus.registerService(kWatcherService);
}

void StandInTrayWatcher::stop(QDBusConnection& bus)
{
    bus.unregisterService(kWatcherService);
    bus.unregisterObject(kWatcherPath);
}

void StandInTrayWatcher::RegisterStatusNotifierItem(const QString& service)
{
    registered.append(service);
    // message() is valid only while Qt delivers a D-Bus call, so this slot has to be reached over
    // the bus.
    senders.append(message().service());
}

TrayMenuEntry readTrayMenuEntry(const QDBusArgument& argument)
{
    TrayMenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        // A child comes wrapped in a variant that holds a layout of the same shape: (0, {}, [(1,
        // {label: "Open"}, [])]) becomes entry 0 with an empty label and one child, 1, labelled
        // "Open".
        argument >> child;
        entry.children.append(readTrayMenuEntry(qvariant_cast<QDBusArgument>(child.variant())));
    }
    argument.endArray();
    argument.endStructure();
    entry.label = properties.value(QStringLiteral("label")).toString();
    entry.type = properties.value(QStringLiteral("type")).toString();
    return entry;
}

QDBusMessage callAndWait(QDBusConnection& bus, const QDBusMessage& call)
{
    // The watcher's signal wakes this thread's event loop when the reply comes in on the bus's own thread.
    QDBusPendingCallWatcher pending(bus.asyncCall(call));
    bool finished = false;
    QObject::connect(&pending, &QDBusPendingCallWatcher::finished, [&finished] { finished = true; });
    if (!runEventsUntil([&] { return finished; }))
        return call.createErrorReply(QDBusError::Timeout, QStringLiteral("no reply came"));
    // An error sent by the other side comes back here too, so callers still have to check the
    // message's type.
    return pending.reply();
}

} // namespace vesper::test
