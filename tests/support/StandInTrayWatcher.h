#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

namespace vesper::test {

/// A stand-in for a tray's status item watcher: it reports a host that shows items, and records the items that
/// register with it.
class StandInTrayWatcher final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)

public:
    /// Serves the watcher on this bus under its well-known name; false when the bus refused either.
    bool start(QDBusConnection& bus);
    /// Leaves the bus, as a tray that quits does.
    void stop(QDBusConnection& bus);

    bool isHostRegistered() const { return true; }

    /// The service names the items registered with, in order.
    QStringList registered;
    /// The unique bus names of the connections they came from, in the same order.
    QStringList senders;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString& service);
};

/// One entry of a status item's menu as a tray reads it: its id, label and type, and its children.
struct TrayMenuEntry
{
    int id = 0;
    QString label;
    QString type;
    QList<TrayMenuEntry> children;
};

/// Reads a menu layout, (ia{sv}av), as a menu's GetLayout returns it.
TrayMenuEntry readTrayMenuEntry(const QDBusArgument& argument);

/// Sends a method call on this bus and waits for its reply without blocking this thread, which may be the one that
/// serves the call: the reply, or an error reply when none came in time.
QDBusMessage callAndWait(QDBusConnection& bus, const QDBusMessage& call);

} // namespace vesper::test
