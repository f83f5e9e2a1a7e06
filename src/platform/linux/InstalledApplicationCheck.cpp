/*
 * Looks for an application's programs first and for its desktop entries only when none is found,
 * stopping at the first match. The folder lists are fixed at construction, so a later change of
 * PATH goes unseen.
 */
#include "platform/linux/InstalledApplicationCheck.h"

#include "platform/linux/DesktopEntries.h"

#include <QStandardPaths>

#include <algorithm>

namespace vesper::platform {

InstalledApplicationCheck::InstalledApplicationCheck()
    : InstalledApplicationCheck(absoluteFolderList(qEnvironmentVariable("PATH")),
                                DesktopEntryIndex::standardDirectories())
{
}

InstalledApplicationCheck::InstalledApplicationCheck(QStringList programFolders, QStringList applicationFolders)
    : m_programFolders(std::move(programFolders)), m_applicationFolders(std::move(applicationFolders))
{
}

bool InstalledApplicationCheck::isInstalled(const QStringList& programs, const QStringList& desktopFileIds) const
{
    // The check for an empty folder list is needed because findExecutable, given no folders,
    // searches the process's own PATH instead.
    for (const QString& program : programs) {
        // A name, never a path: nothing outside the folders on PATH is looked at.
        if (!program.isEmpty() && !program.contains(u'/') && !m_programFolders.isEmpty() &&
            !QStandardPaths::findExecutable(program, m_programFolders).isEmpty())
            return true;
    }
    // With no ids this is false, so two empty lists mean not installed.
    return std::any_of(desktopFileIds.begin(), desktopFileIds.end(), [this](const QString& id) {
        return installedApplication(m_applicationFolders, id).has_value();
    });
}

} // namespace vesper::platform
