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

bool runsUnder(const UserProcess& process, const QStringList& names)
{
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        if (process.executableName == name || process.commandName == name.left(kCommandNameLength))
            return true;
    }
    return false;
}

/// The parent's identifier in a /proc/<pid>/stat text: the second field after the command's closing parenthesis.
qint32 parseParentIdentifier(const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : 0;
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
        const int rank =
            (candidate.title == window.title ? 2 : 0) + (owningSameApp.contains(candidate.processIdentifier) ? 1 : 0);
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
        if (owningSameApp.contains(process.processIdentifier))
            return process.processIdentifier;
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
        QFile statFile(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!statFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = statFile.readAll();
        const std::optional<ProcessIdentity> identity = readProcessIdentity(pid);
        if (!identity)
            continue;
        UserProcess process;
        process.processIdentifier = pid;
        process.parentIdentifier = parseParentIdentifier(stat);
        process.executableName = QFileInfo(executablePathFromTarget(identity->executableTarget)).fileName();
        process.commandName = readProcessCommandName(pid);
        process.startTime = identity->startTime;
        processes.append(process);
    }
    return processes;
}

} // namespace vesper::platform
