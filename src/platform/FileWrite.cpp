#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vesper::platform {

std::optional<QString> writeFileIfChanged(const QString& path, const QByteArray& contents)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return std::nullopt;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("Cannot create the folder of %1.").arg(path);
    return writeFileAtomically(path, contents);
}

std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& contents)
{
    // Unbuffered, so that a short write (a full disk, a size limit) is seen here: a buffered QSaveFile takes a write
    // that stopped part-way for a whole one and commits the cut file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    qint64 written = 0;
    while (written < contents.size()) {
        const qint64 step = file.write(contents.constData() + written, contents.size() - written);
        if (step <= 0) {
            const QString failure = file.errorString();
            file.cancelWriting();
            return failure;
        }
        written += step;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace vesper::platform
