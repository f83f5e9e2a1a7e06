#pragma once

#include "platform/Workspace.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesper::platform {

/// What tells one process apart from a later one that reuses its process identifier.
struct ProcessIdentity
{
    /// When the process started, in clock ticks after boot (field 22 of /proc/<pid>/stat).
    quint64 startTime = 0;
    /// Where /proc/<pid>/exe points; empty when it cannot be read (another user's process).
    QString executableTarget;

    bool operator==(const ProcessIdentity&) const = default;
};

/// The start time in a /proc/<pid>/stat text, if well formed.
std::optional<quint64> parseProcessStartTime(const QByteArray& stat);
/// The real user id in a /proc/<pid>/status text, if present.
std::optional<uint> parseRealUserId(const QByteArray& status);

/// The identity of a running process; nothing when it does not exist.
std::optional<ProcessIdentity> readProcessIdentity(qint32 processIdentifier);
/// The process's real user id; nothing when it does not exist.
std::optional<uint> readRealUserId(qint32 processIdentifier);
/// Where /proc/<pid>/exe points; empty when it cannot be read.
QString readExecutableTarget(qint32 processIdentifier);
/// The kernel's short name of the process (/proc/<pid>/comm), for when its executable cannot be read.
QString readProcessCommandName(qint32 processIdentifier);
/// The process's arguments as it was started (/proc/<pid>/cmdline); empty when it cannot be read.
QStringList readProcessArguments(qint32 processIdentifier);
/// The executable's path from an exe link target: without the " (deleted)" the kernel appends to a replaced file.
QString executablePathFromTarget(const QString& executableTarget);
/// Whether a launched process, seen running this executable with these arguments, has yet to become the program it
/// was launched for: it is in a launcher that becomes the program it is given (GLib's `gio-launch-desktop`, `env`),
/// or in the middle of an exec, where the kernel shows the new executable before its arguments.
bool isOnItsWayToAProgram(const QString& executablePath, const QStringList& arguments);

/// Sends SIGKILL through a process file descriptor, but only to the process that was seen with the expected
/// identity and only when it belongs to the user. Never to process 1 or this process (denied). A process that is
/// gone or is no longer the expected one, or nothing expected, counts as terminated and gets no signal; a foreign
/// or protected process is denied; other errors fail with their error number.
Workspace::KillOutcome killProcess(qint32 processIdentifier, const std::optional<ProcessIdentity>& expected);
/// Sends SIGKILL as killProcess() does, but only when `stillShown` holds, asked once the process is pinned by its
/// process file descriptor and seen to be the expected one, so that a number reused meanwhile reaches nobody. Nothing
/// when no signal went out because the process is gone, is no longer the expected one, or `stillShown` said no; else
/// the outcome of sending it (a foreign or protected process is denied).
std::optional<Workspace::KillOutcome> killProcessShown(qint32 processIdentifier, const ProcessIdentity& expected,
                                                       const std::function<bool()>& stillShown);

} // namespace vesper::platform
