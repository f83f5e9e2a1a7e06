/*
 * Turns what the user picked, a desktop file, a program or a row of the installed list, into one
 * common form of path, identifier and name. chosenApplicationFile() sends files with the desktop
 * suffix to chosenDesktopFile() and treats others as programs. A pick that cannot be identified
 * still comes back with its path, and the missing identifier tells the caller so.
 */
#include "platform/linux/DesktopAppChoice.h"

#include "platform/linux/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesper::platform {

namespace {

/// The id the desktop gives the file: relative to the applications folder that holds it, else by its name.
QString desktopIdOf(const QString& path, const QStringList& applicationFolders)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QString& folder : applicationFolders) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        // The added slash keeps a sibling such as applications-old from passing as part of
        // applications. A folder or file that does not exist has an empty canonical path and
        // cannot match.
        if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + u'/'))
            continue;
        return desktopFileId(QDir(root).relativeFilePath(canonical));
    }
    return desktopFileId(QFileInfo(path).fileName());
}

} // namespace

ChosenApplication chosenDesktopFile(const QString& path, const QStringList& applicationFolders,
                                    const QString& localeName)
{
    ChosenApplication chosen{.path = path, .identifier = std::nullopt, .name = std::nullopt};
    QFile file(path);
    // The test for a regular file comes before the opening, since opening a named pipe could wait
    // for a writer.
    if (!QFileInfo(path).isFile() || file.size() > kMaximumDesktopFileSize || !file.open(QIODevice::ReadOnly))
        return chosen;
    const QString id = desktopIdOf(path, applicationFolders);
    const std::optional<DesktopEntry> entry = parseDesktopEntry(file.read(kMaximumDesktopFileSize), id, path);
    if (!entry || !entry->isApplication())
        return chosen;
    chosen.identifier = entry->id;
    const QString name = entry->nameForLocale(localeName);
    if (!name.isEmpty())
        chosen.name = name;
    return chosen;
}

ChosenApplication chosenApplicationFile(const QString& path, const QStringList& applicationFolders,
                                        const QString& localeName)
{
    const QFileInfo file(path);
    if (file.suffix().compare(QStringLiteral("desktop"), Qt::CaseInsensitive) == 0)
        return chosenDesktopFile(path, applicationFolders, localeName);
    ChosenApplication chosen{.path = path, .identifier = std::nullopt, .name = std::nullopt};
    const QFileInfo program(file.canonicalFilePath());
    // The canonical path is empty for a missing file or a dangling link, and a directory fails
    // isFile() although it may carry the executable bit.
    if (program.filePath().isEmpty() || !program.isFile() || !program.isExecutable())
        return chosen;
    chosen.identifier = program.fileName();
    chosen.name = program.fileName();
    return chosen;
}

ChosenApplication chosenInstalledApplication(const InstalledApplication& application)
{
    return {.path = application.path, .identifier = application.identifier, .name = application.name};
}

} // namespace vesper::platform
