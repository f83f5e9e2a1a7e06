/*
 * Reads what /proc tells about a process, and sends SIGKILL only to one that still matches an
 * identity seen earlier. The parse functions work on text alone; the read functions fetch that
 * text through readProcFile() and return nothing or an empty value on failure. killProcess()
 * settles the cases without an expected identity and leaves the rest to killProcessShown(). There
 * the order counts: the descriptor is opened first, then identity and owner are read by number,
 * then the caller is asked, and only then is the signal sent.
 */
#include "platform/linux/ProcessIdentity.h"

#include "platform/Logging.h"
#include "platform/linux/FileDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace vesper::platform {

namespace {

QString procPath(qint32 processIdentifier, const char* name)
{
    return QStringLiteral("/proc/%1/%2").arg(processIdentifier).arg(QLatin1String(name));
}

// Nothing means the file could not be opened; a file that opens but holds no text gives an empty
// array instead.
std::optional<QByteArray> readProcFile(qint32 processIdentifier, const char* name)
{
    QFile file(procPath(processIdentifier, name));
    if (processIdentifier < 1 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A process that no longer exists counts as terminated, because what the caller wanted has already
// come about; only errors other than ESRCH and EPERM keep their number as a failure.
Workspace::KillOutcome outcomeOfError(int error)
{
    using Result = Workspace::KillOutcome::Result;
    switch (error) {
    case ESRCH:
        return {Result::terminated, 0};
    case EPERM:
        return {Result::denied, EPERM};
    default:
        return {Result::failed, error};
    }
}

} // namespace

std::optional<quint64> parseProcessStartTime(const QByteArray& stat)
{
    // The command name in parentheses may itself hold spaces and parentheses: fields are counted after the
    // last closing one, where field 3 (the state) begins.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // The text after the parenthesis starts with a space, which simplified() drops, so index 0 is
    // field 3. For "7 (a) b) S 1 ..." the list starts with "S", then "1".
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    // Field 22 sits at index 19, so at least 20 fields must follow the name.
    constexpr qsizetype kStartTimeIndex = 22 - 3;
    if (fields.size() <= kStartTimeIndex)
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields[kStartTimeIndex].toULongLong(&ok);
    return ok ? std::optional(startTime) : std::nullopt;
}

std::optional<uint> parseRealUserId(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // The line lists the real, effective, saved and file system ids, separated by tabs that
        // simplified() turns into spaces; the first is the real one. With no id after the colon,
        // the conversion fails and nothing is returned.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        bool ok = false;
        const uint uid = ids.value(0).toUInt(&ok);
        return ok ? std::optional(uid) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<ProcessIdentity> readProcessIdentity(qint32 processIdentifier)
{
    const std::optional<QByteArray> stat = readProcFile(processIdentifier, "stat");
    const std::optional<quint64> startTime = stat ? parseProcessStartTime(*stat) : std::nullopt;
    if (!startTime)
        return std::nullopt;
    // An unreadable link leaves the target empty without making the identity fail. Both members
    // are compared later, so a process that has since executed another program no longer matches.
    return ProcessIdentity{.startTime = *startTime, .executableTarget = readExecutableTarget(processIdentifier)};
}

QString readExecutableTarget(qint32 processIdentifier)
{
    char target[PATH_MAX];
    const QByteArray exe = procPath(processIdentifier, "exe").toLocal8Bit();
    const ssize_t length = ::readlink(exe.constData(), target, sizeof target);
    // readlink() writes no terminating null, so the length must be passed on; an error (-1) gives
    // an empty string.
    return length > 0 ? QString::fromLocal8Bit(target, length) : QString();
}

std::optional<uint> readRealUserId(qint32 processIdentifier)
{
    const std::optional<QByteArray> status = readProcFile(processIdentifier, "status");
    return status ? parseRealUserId(*status) : std::nullopt;
}

QString readProcessCommandName(qint32 processIdentifier)
{
    return QString::fromLocal8Bit(readProcFile(processIdentifier, "comm").value_or(QByteArray()).trimmed());
}

QStringList readProcessArguments(qint32 processIdentifier)
{
    QByteArray arguments = readProcFile(processIdentifier, "cmdline").value_or(QByteArray());
    // Each argument ends with a null byte. Only the last one is cut, so "a\0b\0" gives two
    // arguments, and an empty last argument, as in "a\0\0", is kept.
    if (arguments.endsWith('\0'))
        arguments.chop(1);
    QStringList list;
    // Splitting an empty array would give one empty argument, while isOnItsWayToAProgram() relies
    // on an empty list.
    if (arguments.isEmpty())
        return list;
    for (const QByteArray& argument : arguments.split('\0'))
        list.append(QString::fromLocal8Bit(argument));
    return list;
}

QString executablePathFromTarget(const QString& executableTarget)
{
    static const QString kDeleted = QStringLiteral(" (deleted)");
    return executableTarget.endsWith(kDeleted) ? executableTarget.chopped(kDeleted.size()) : executableTarget;
}

bool isOnItsWayToAProgram(const QString& executablePath, const QStringList& arguments)
{
    static const QStringList kLaunchers{QStringLiteral("gio-launch-desktop"), QStringLiteral("env")};
    return arguments.isEmpty() || kLaunchers.contains(QFileInfo(executablePath).fileName());
}

Workspace::KillOutcome killProcess(qint32 processIdentifier, const std::optional<ProcessIdentity>& expected)
{
    using Result = Workspace::KillOutcome::Result;
    if (processIdentifier < 1)
        return {Result::terminated, 0};
    // Neither the system's first process nor this one: as root the owner check below would let both through.
    if (processIdentifier == 1 || processIdentifier == ::getpid())
        return {Result::denied, EPERM};
    // Tested after the protected numbers, so process 1 and this process are denied even when
    // nothing is expected.
    if (!expected)
        return {Result::terminated, 0};
    // With a condition that always holds, nothing can only mean that the process is gone or is
    // another one, which counts as terminated here.
    return killProcessShown(processIdentifier, *expected, [] { return true; })
        .value_or(Workspace::KillOutcome{Result::terminated, 0});
}

std::optional<Workspace::KillOutcome> killProcessShown(qint32 processIdentifier, const ProcessIdentity& expected,
                                                       const std::function<bool()>& stillShown)
{
    using Result = Workspace::KillOutcome::Result;
    if (processIdentifier < 1)
        return std::nullopt;
    if (processIdentifier == 1 || processIdentifier == ::getpid())
        return Workspace::KillOutcome{Result::denied, EPERM};
    const FileDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, processIdentifier, 0)));
    if (process.get() < 0) {
        if (errno == ESRCH)
            return std::nullopt;
        return outcomeOfError(errno);
    }
    // The descriptor pins the process: what is checked from here on cannot be swapped for a newer process
    // with the same identifier before the signal goes out.
    if (readProcessIdentity(processIdentifier) != expected)
        return std::nullopt;
    const std::optional<uint> owner = readRealUserId(processIdentifier);
    if (!owner)
        return std::nullopt;
    // The comparison uses this process's real user id, so even when run as root it signals only
    // processes whose real user is root.
    if (*owner != ::getuid())
        return Workspace::KillOutcome{Result::denied, EPERM};
    // Asked last before the signal, so that the answer is as fresh as possible.
    if (!stillShown())
        return std::nullopt;
    qCDebug(logging::platform) << "SIGKILL" << processIdentifier;
    if (::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) != 0) {
        // The process may still end between the checks and the signal; that is reported like one
        // that was gone from the start.
        if (errno == ESRCH)
            return std::nullopt;
        return outcomeOfError(errno);
    }
    // The signal was sent, but its effect is not waited for: the process may still be listed for a
    // moment.
    return Workspace::KillOutcome{Result::terminated, 0};
}

} // namespace vesper::platform
