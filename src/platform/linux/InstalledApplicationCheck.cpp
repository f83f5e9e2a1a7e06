#include "platform/linux/InstalledApplicationCheck.h"

#include <QDir>
#include <QStandardPaths>

namespace vesper::platform {

QStringList programFolders(const QString& pathValue)
{
    QStringList folders;
    for (const QString& folder : pathValue.split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    }
    folders.removeDuplicates();
    return folders;
}

InstalledApplicationCheck::InstalledApplicationCheck()
    : InstalledApplicationCheck(programFolders(qEnvironmentVariable("PATH")), DesktopEntryIndex::standardDirectories())
{
}

InstalledApplicationCheck::InstalledApplicationCheck(QStringList programFolders, QStringList applicationFolders)
    : m_programFolders(std::move(programFolders)), m_applicationFolders(std::move(applicationFolders))
{
}

bool InstalledApplicationCheck::isInstalled(const QStringList& programs, const QStringList& desktopFileIds) const
{
    for (const QString& program : programs) {
        // A name, never a path: nothing outside the folders on PATH is looked at.
        if (!program.isEmpty() && !program.contains(u'/') && !m_programFolders.isEmpty() &&
            !QStandardPaths::findExecutable(program, m_programFolders).isEmpty())
            return true;
    }
    if (desktopFileIds.isEmpty())
        return false;
    if (!m_entries)
        m_entries.emplace(m_applicationFolders);
    for (const QString& id : desktopFileIds) {
        if (m_entries->application(id))
            return true;
    }
    return false;
}

} // namespace vesper::platform
