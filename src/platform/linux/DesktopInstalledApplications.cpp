#include "platform/linux/DesktopInstalledApplications.h"

#include "platform/linux/DesktopEntries.h"

#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace vesper::platform {

namespace {

/// The first word of an Exec value, or its quoted first argument; nothing is expanded or run.
QString execFirstWord(const QString& exec)
{
    const QString trimmed = exec.trimmed();
    if (trimmed.startsWith(u'"')) {
        const qsizetype close = trimmed.indexOf(u'"', 1);
        return close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
    }
    return trimmed.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

/// An absolute program path as it stands, a bare name looked up on PATH; empty when there is no such program.
QString programPath(const QString& program)
{
    if (program.isEmpty())
        return {};
    if (QFileInfo(program).isAbsolute())
        return QFileInfo(program).isExecutable() && QFileInfo(program).isFile() ? program : QString();
    if (program.contains(u'/'))
        return {};
    return QStandardPaths::findExecutable(program);
}

} // namespace

DesktopInstalledApplications::DesktopInstalledApplications(QStringList directories)
    : m_directories(std::move(directories))
{
}

QList<InstalledApplication> DesktopInstalledApplications::scan() const
{
    const DesktopEntryIndex index = m_directories ? DesktopEntryIndex(*m_directories) : DesktopEntryIndex();
    const QString localeName = QLocale().name();
    QList<InstalledApplication> applications;
    for (const DesktopEntry& entry : index.entries()) {
        if (!entry.isApplication() || entry.noDisplay || entry.id.isEmpty())
            continue;
        const QString tryExecPath = programPath(entry.tryExec);
        if (!entry.tryExec.isEmpty() && tryExecPath.isEmpty())
            continue;
        QString name = entry.nameForLocale(localeName);
        if (name.isEmpty())
            name = entry.id;
        const QString sized = entry.tryExec.isEmpty() ? programPath(execFirstWord(entry.exec)) : tryExecPath;
        const qint64 size = sized.isEmpty() ? 0 : QFileInfo(sized).size();
        applications.append({.name = name, .identifier = entry.id, .path = entry.path, .sizeBytes = size});
    }
    return applications;
}

} // namespace vesper::platform
