/*
 * Chooses folders for a session's files; only the fallback in the cache folder is created here,
 * the other paths are merely composed.
 */
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace vesper::platform {

QString userRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir::cleanPath(runtime);
    return privateRuntimeFallback();
}

QString privateRuntimeFallback()
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = QDir::cleanPath(cache) + QStringLiteral("/vesperan-runtime");
    // mkdir() makes just the last folder of a path, so its parent must exist first. A folder
    // already there keeps its mode.
    QDir().mkpath(cache);
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString shortRuntimeFallback(const QString& name)
{
    // With "/tmp", the name "demo" and user id 1000 this gives "/tmp/demo-1000".
    return QDir::cleanPath(QDir::tempPath()) + u'/' + name + u'-' + QString::number(::geteuid());
}

} // namespace vesper::platform
