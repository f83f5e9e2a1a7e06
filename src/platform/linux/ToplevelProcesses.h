#pragma once

#include "platform/linux/SwayIpc.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::platform {

/// A window as a Wayland compositor lists it to other clients: no process, only its app id and title.
struct ToplevelWindow
{
    QString appId;
    QString title;
};

/// The process of a window among sway's windows: one with the same app id and title, else the same app id. Among
/// equals, a process that already owns a window of that app id (`owningSameApp`) comes first, since a program's
/// windows rarely belong to different processes; then the first in the tree.
std::optional<qint32> swayProcessOfWindow(const ToplevelWindow& window, const QList<SwayWindow>& swayWindows,
                                          const QSet<qint32>& owningSameApp);

/// A process of the user's, as /proc shows it.
struct UserProcess
{
    qint32 processIdentifier = 0;
    qint32 parentIdentifier = 0;
    /// The file name of its executable; empty when it cannot be read.
    QString executableName;
    /// The kernel's short name (at most 15 bytes).
    QString commandName;
    quint64 startTime = 0;
};

/// The names a window's program may run under: its desktop entry's program, the app id, and the app id's last
/// reverse-DNS part in lower case ("org.gnome.Nautilus" also gives "nautilus").
QStringList programNamesForApp(const QString& appId, const QString& entryProgram);

/// The process that most likely shows a window of a program with one of these names, when the compositor names
/// none: a process already owning a window of that app id; else the newest process of that name whose parent does
/// not run under the same name (a multi-process program's windows belong to its first process).
std::optional<qint32> likelyProcessOfWindow(const QList<UserProcess>& processes, const QStringList& programNames,
                                            const QSet<qint32>& owningSameApp);

/// The processes of this user, from /proc.
QList<UserProcess> readUserProcesses(uint userId);

} // namespace vesper::platform
