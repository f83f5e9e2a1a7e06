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

std::optional<QString> startPrivateMessageBus(ChildProcesses& processes)
{
    QProcess* bus =
        processes.startService(daemonPath(), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!bus || !bus->waitForReadyRead(scaledMilliseconds(10000)))
        return std::nullopt;
    const QString address = QString::fromUtf8(bus->readLine()).trimmed();
    if (address.isEmpty())
        return std::nullopt;
    return address;
}

} // namespace vesper::test
