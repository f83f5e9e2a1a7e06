#include "platform/linux/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace vesper::platform {

namespace {

QString systemError(const char* action, const QString& path, int error)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(action), path, QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace

std::optional<QString> privateFolderProblem(const QString& path, uint ownerId)
{
    struct stat status = {};
    // lstat: a symbolic link is judged itself, never the folder it points to, which anyone may have aimed it at.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return systemError("Cannot read", path, errno);
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("%1 is a symbolic link.").arg(path);
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(path);
    if (status.st_uid != ownerId)
        return QStringLiteral("%1 belongs to another user.").arg(path);
    const mode_t permissions = status.st_mode & 0777;
    if (permissions != 0700)
        return QStringLiteral("%1 has permissions %2 instead of 0700.")
            .arg(path, QStringLiteral("%1").arg(permissions, 4, 8, QLatin1Char('0')));
    return std::nullopt;
}

std::optional<QString> preparePrivateFolder(const QString& path, uint ownerId)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) == 0) {
        // The umask may have taken more than the group's and others' bits; what we just made is ours to set.
        ::chmod(native.constData(), 0700);
    } else if (errno != EEXIST) {
        return systemError("Cannot create", path, errno);
    }
    return privateFolderProblem(path, ownerId);
}

} // namespace vesper::platform
