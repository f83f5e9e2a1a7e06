#pragma once

#include <QStringList>

namespace vesper::platform {

/// Whether applications are installed on this computer: one of an application's programs in a folder on PATH, or one
/// of its desktop-file ids among the installed desktop entries. Only the files that could be the application's are
/// looked at, each time it is asked.
class InstalledApplicationCheck
{
public:
    /// The folders on the process's PATH and the standard applications folders.
    InstalledApplicationCheck();
    InstalledApplicationCheck(QStringList programFolders, QStringList applicationFolders);

    /// Whether one of these programs (file names) is an executable file in a folder on PATH, or one of these
    /// desktop-file ids an installed application that is not hidden.
    bool isInstalled(const QStringList& programs, const QStringList& desktopFileIds) const;

private:
    QStringList m_programFolders;
    QStringList m_applicationFolders;
};

} // namespace vesper::platform
