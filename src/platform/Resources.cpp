/*
 * Looks for a shipped file in a fixed order of folders and returns the first match as an absolute
 * path.
 */
#include "platform/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace vesper::platform {

std::optional<QString> resourcePath(const QString& fileName)
{
    QStringList folders;
    // The override goes first but does not replace the others: a file missing there is still
    // looked for beside the executable.
    if (const QString overridden = qEnvironmentVariable("VESPER_RESOURCES_DIR"); !overridden.isEmpty())
        folders.append(overridden);
    // applicationDirPath() needs an application object; before one exists, only the override
    // folder is searched.
    if (QCoreApplication::instance()) {
        const QString applicationDir = QCoreApplication::applicationDirPath();
        folders.append(applicationDir + QStringLiteral("/resources"));
        folders.append(applicationDir + QStringLiteral("/../share/vesperan"));
    }
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder), fileName);
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    return std::nullopt;
}

} // namespace vesper::platform
