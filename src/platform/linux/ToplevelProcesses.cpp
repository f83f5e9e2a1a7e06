/*
 * Finds the process behind a window that a compositor lists without one. One way compares the
 * window with sway's own windows; the other takes the program names from programNamesForApp and
 * the processes from readUserProcesses and lets likelyProcessOfWindow choose among them. Nothing
 * is kept between calls: the caller passes in the processes known to own a window of the same app,
 * and both ways prefer these.
 */
#include "platform/linux/ToplevelProcesses.h"

#include "platform/linux/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace vesper::platform {

namespace {

/// The kernel keeps 15 bytes of a command's name.
constexpr qsizetype kCommandNameLength = 15;

// A longer name is cut to the kernel's length before it is compared with the command name:
// "gnome-text-editor" matches the command "gnome-text-edit". The executable's name must match in
// full.
bool runsUnder(const UserProcess& process, const QStringList& names)
{
    for (const QString& name : names) {
        // An empty name would equal the empty executable name of a process whose executable cannot
        // be read.
        if (name.isEmpty())
            continue;
        if (process.executableName == name || process.commandName == name.left(kCommandNameLength))
            return true;
    }
    return false;
}

/// The command's short name and the parent's identifier in a /proc/<pid>/stat text: the name stands between the
/// first "(" and the last ")", since it may hold either; the parent is the second field after it.
std::optional<std::pair<QString, qint32>> parseCommandAndParent(const QByteArray& stat)
{
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    // A missing ")" gives -1, which is below any valid `open`, so it ends here too.
    if (open < 0 || close < open)
        return std::nullopt;
    // Skips the ")" and the space after it: "7 (a b) S 1 ..." leaves "S" at index 0 and the parent
    // 1 at index 1. A text cut short gives the parent 0.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return std::pair{QString::fromLocal8Bit(stat.mid(open + 1, close - open - 1)), fields.value(1).toInt()};
}

} // namespace

std::optional<qint32> swayProcessOfWindow(const ToplevelWindow& window, const QList<SwayWindow>& swayWindows,
                                          const QSet<qint32>& owningSameApp)
{
    std::optional<qint32> best;
    int bestRank = -1;
    for (const SwayWindow& candidate : swayWindows) {
        if (candidate.appId != window.appId)
            continue;
        // The title outweighs ownership: a title match alone ranks 2, an owning process alone 1,
        // both 3.
        const int rank =
            (candidate.title == window.title ? 2 : 0) + (owningSameApp.contains(candidate.processIdentifier) ? 1 : 0);
        // Starting from -1 lets a candidate of rank 0 be taken; the strict comparison keeps the
        // first of equals.
        if (rank > bestRank) {
            best = candidate.processIdentifier;
            bestRank = rank;
        }
    }
    return best;
}

QStringList programNamesForApp(const QString& appId, const QString& entryProgram)
{
    QStringList names;
    // An app id without a dot is its own last part, so "foot" is listed once and "Foot" also gives
    // "foot".
    for (const QString& name : {entryProgram, appId, appId.section(u'.', -1).toLower()}) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

std::optional<qint32> likelyProcessOfWindow(const QList<UserProcess>& processes, const QStringList& programNames,
                                            const QSet<qint32>& owningSameApp)
{
    QHash<qint32, const UserProcess*> byIdentifier;
    for (const UserProcess& process : processes)
        byIdentifier.insert(process.processIdentifier, &process);
    const UserProcess* newest = nullptr;
    for (const UserProcess& process : processes) {
        if (!runsUnder(process, programNames))
            continue;
        // Stands before the parent check, so an owning process is taken even if it is a child of
        // the same program.
        if (owningSameApp.contains(process.processIdentifier))
            return process.processIdentifier;
        // A parent missing from the list counts as another program. With 100 started by 1, and 101
        // by 100, both under the name, 101 is passed over and 100 stays.
        const UserProcess* parent = byIdentifier.value(process.parentIdentifier);
        if (parent && runsUnder(*parent, programNames))
            continue;
        if (!newest || process.startTime > newest->startTime)
            newest = &process;
    }
    if (!newest)
        return std::nullopt;
    return newest->processIdentifier;
}

QList<UserProcess> readUserProcesses(uint userId)
{
    QList<UserProcess> processes;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isNumber = false;
        const qint32 pid = entry.toInt(&isNumber);
        if (!isNumber || pid < 1 || readRealUserId(pid) != userId)
            continue;
        // One read of the process's status line gives all but the executable.
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The process may have ended since the folder was listed; it is then left out.
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = statFile.readAll();
        const std::optional<quint64> startTime = parseProcessStartTime(stat);
        const auto commandAndParent = parseCommandAndParent(stat);
        if (!startTime || !commandAndParent)
            continue;
        processes.append({.processIdentifier = pid,
                          .parentIdentifier = commandAndParent->second,
                          .executableName = QFileInfo(executablePathFromTarget(readExecutableTarget(pid))).fileName(),
                          .commandName = commandAndParent->first,
                          .startTime = *startTime});
    }
    return processes;
}

} // namespace vesper::platform
