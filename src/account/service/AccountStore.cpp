/*
 * Keeps the account records as indented JSON in one file of a private folder, and appends single
 * lines to other owner-only files. Opening prepares the folder first, then either parses the
 * existing file or creates and saves fresh records. Saving relies on that folder being there, so
 * opening comes first. Store failures are thrown as exceptions, while the append function returns
 * its failure as text.
 */
#include "account/service/AccountStore.h"

#include "platform/linux/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesper::accountservice {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

AccountStore::AccountStore(QString folder) : m_folder(std::move(folder)) {}

QString AccountStore::recordsPath() const
{
    return m_folder + QStringLiteral("/accounts.json");
}

AccountRecords AccountStore::open() const
{
    // Only the parents are made here: for "/a/b/c" this creates "/a/b", and the last folder is
    // left to the privacy check below.
    if (!QDir().mkpath(QFileInfo(m_folder).absolutePath()))
        fail(QStringLiteral("Cannot create the folder of %1.").arg(m_folder));
    if (const std::optional<QString> problem = platform::preparePrivateFolder(m_folder, ::geteuid()))
        fail(*problem);

    QFile file(recordsPath());
    if (!file.exists()) {
        AccountRecords records;
        records.anonKey = randomToken(16);
        // Saved before being returned, so the next start reads the same public key instead of
        // drawing another.
        save(records);
        return records;
    }
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Cannot read %1: %2").arg(recordsPath(), file.errorString()));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    const std::optional<AccountRecords> records =
        error.error == QJsonParseError::NoError ? recordsFromJson(document.object()) : std::nullopt;
    if (!records)
        fail(QStringLiteral("%1 does not hold the account service's records; it is left as it is.").arg(recordsPath()));
    return *records;
}

void AccountStore::save(const AccountRecords& records) const
{
    QSaveFile file(recordsPath());
    // The permissions go on the temporary file before anything is written into it.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly))
        fail(QStringLiteral("Cannot write %1: %2").arg(recordsPath(), file.errorString()));
    // A failed write needs no check here: QSaveFile remembers it, and commit() then fails and
    // leaves the previous file in place.
    file.write(QJsonDocument(recordsToJson(records)).toJson(QJsonDocument::Indented));
    if (!file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(recordsPath(), file.errorString()));
}

std::optional<QString> appendPrivateLine(const QString& path, const QByteArray& line)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return QStringLiteral("Cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray text = line + '\n';
    // The mode given to open() counts only when the file is created; this narrows an existing one
    // before any text goes in.
    bool written = ::fchmod(descriptor, 0600) == 0;
    qsizetype offset = 0;
    // A write may take only part: if 6 of 10 bytes go out, the next round starts at offset 6 and
    // asks for 4.
    while (written && offset < text.size()) {
        const ssize_t count = ::write(descriptor, text.constData() + offset, size_t(text.size() - offset));
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        offset += written ? count : 0;
    }
    // Read before close(), which may overwrite errno.
    const QString problem = QString::fromLocal8Bit(std::strerror(errno));
    ::close(descriptor);
    if (!written)
        return QStringLiteral("Cannot write %1: %2").arg(path, problem);
    return std::nullopt;
}

} // namespace vesper::accountservice
