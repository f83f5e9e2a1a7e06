#pragma once

#include "platform/linux/DesktopEntries.h"

#include <QStringList>

#include <optional>

namespace vesper::platform {

/// The absolute folders of a PATH value, in order, each once; relative ones name no place of their own and are left
/// out.
QStringList programFolders(const QString& pathValue);

/// Whether applications are installed on this computer: one of an application's programs in a folder on PATH, or one
/// of its desktop-file ids among the installed desktop entries. The entries are read at the first question that needs
/// them and kept: a check answers for the moment it was made in.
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
    mutable std::optional<DesktopEntryIndex> m_entries;
};

} // namespace vesper::platform
