#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesper::platform {

namespace {

QString systemError(int error)
{
    return qt_error_string(error);
}

/// The file a write through the path reaches: the end of a chain of symbolic links, or the path itself.
QString linkedFile(const QString& path)
{
    QFileInfo file(path);
    for (int depth = 0; depth < 40 && file.isSymLink(); ++depth)
        file.setFile(file.symLinkTarget());
    return file.isSymLink() ? path : file.filePath();
}

/// Writes all the bytes, or says why not: a write that stops part-way (a full disk, a size limit) is a failure.
std::optional<QString> writeAll(int descriptor, const QByteArray& contents)
{
    qsizetype written = 0;
    while (written < contents.size()) {
        const ssize_t step = ::write(descriptor, contents.constData() + written, size_t(contents.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return systemError(step < 0 ? errno : ENOSPC);
        written += step;
    }
    return std::nullopt;
}

/// The suffix of a temporary file: a random number in base 36, then ".tmp".
QByteArray temporarySuffix()
{
    return '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + QByteArrayLiteral(".tmp");
}

} // namespace

bool isAtomicWriteTemporary(const QString& fileName)
{
    static const QRegularExpression suffix(QStringLiteral("\\.[0-9a-z]{1,13}\\.tmp$"));
    return suffix.match(fileName).hasMatch();
}

std::optional<QString> writeFileIfChanged(const QString& path, const QByteArray& contents)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return std::nullopt;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Cannot create the folder of %1.").arg(path);
    return writeFileAtomically(path, contents);
}

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& contents, FileAccess access)
{
    const QString target = access == FileAccess::usual ? linkedFile(path) : path;
    const QByteArray targetName = QFile::encodeName(target);

    // The temporary file is made anew (never opened through a link someone left there) with the final access, so
    // that the contents are never readable by more than they may be.
    mode_t mode = access == FileAccess::ownerOnly ? S_IRUSR | S_IWUSR : 0666;
    std::optional<mode_t> keptMode;
    struct stat existing = {};
    if (access == FileAccess::usual && ::stat(targetName.constData(), &existing) == 0 && S_ISREG(existing.st_mode))
        keptMode = existing.st_mode & 07777;

    QByteArray temporaryName;
    int descriptor = -1;
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        temporaryName = targetName + temporarySuffix();
        descriptor = ::open(temporaryName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST)
            return systemError(errno);
    }
    if (descriptor < 0)
        return systemError(EEXIST);

    std::optional<QString> failure = writeAll(descriptor, contents);
    if (!failure && keptMode && ::fchmod(descriptor, *keptMode) != 0)
        failure = systemError(errno);
    if (!failure && ::fsync(descriptor) != 0)
        failure = systemError(errno);
    if (::close(descriptor) != 0 && !failure)
        failure = systemError(errno);
    // The rename replaces the directory entry itself: a symbolic link there is replaced, not followed.
    if (!failure && ::rename(temporaryName.constData(), targetName.constData()) != 0)
        failure = systemError(errno);
    if (failure)
        ::unlink(temporaryName.constData());
    return failure;
}

bool writeAllToDescriptor(int descriptor, const QByteArray& bytes)
{
    return !writeAll(descriptor, bytes);
}

} // namespace vesper::platform
