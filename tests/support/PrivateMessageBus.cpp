/*
 * Starts a dbus-daemon as a child process and reads the address it prints, which connectNamed then
 * uses to open connections that close when their owner goes.
 */
#include "support/PrivateMessageBus.h"

#include "support/TimeScale.h"

#include <QProcess>
#include <QStandardPaths>

namespace vesper::test {

namespace {

QString daemonPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
}

} // namespace

bool canStartPrivateMessageBus()
{
    return !daemonPath().isEmpty();
}

std::optional<QString> startPrivateMessageBus(ChildProcesses& processes, const QString& socketFolder)
{
    // Without forking, the daemon stays the process that was started; the address goes to
    // descriptor 1, its standard output, read below.
    QStringList arguments{QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address=1")};
    if (!socketFolder.isEmpty())
        arguments.append(QStringLiteral("--address=unix:dir=") + socketFolder);
    QProcess* bus = processes.startService(daemonPath(), arguments);
    if (!bus || !bus->waitForReadyRead(scaledMilliseconds(10000)))
        return std::nullopt;
    const QString address = QString::fromUtf8(bus->readLine()).trimmed();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

void ReleaseBusName::operator()(QDBusConnection* connection) const
{
    // Copied first, because the connection is gone when the name is needed. Deleting the object
    // alone would leave Qt's named connection open.
    const QString name = connection->name();
    delete connection;
    QDBusConnection::disconnectFromBus(name);
}

NamedBusConnection connectNamed(const QString& address, const QString& name)
{
    return NamedBusConnection(new QDBusConnection(QDBusConnection::connectToBus(address, name)));
}

} // namespace vesper::test
