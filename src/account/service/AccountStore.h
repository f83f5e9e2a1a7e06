#pragma once

#include "account/service/AccountRecords.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesper::accountservice {

/// The service's records in one file of a folder that only its user may reach (folder 0700, files 0600).
class AccountStore
{
public:
    explicit AccountStore(QString folder);

    const QString& folder() const { return m_folder; }
    QString recordsPath() const;

    /// Makes the folder (and its parents) when missing and checks that it is private to this user; reads the
    /// records, or starts new ones with a random public key when there is no file yet. Throws std::runtime_error
    /// naming the folder or the file when either cannot be used; an unreadable file is never replaced.
    AccountRecords open() const;
    /// Replaces the file as a whole. Throws std::runtime_error when it cannot be written.
    void save(const AccountRecords& records) const;

private:
    QString m_folder;
};

/// Appends the line and a line break to the file, creating it owner-only; a file that is a symbolic link is
/// refused. Returns the failure's description, or nothing.
std::optional<QString> appendPrivateLine(const QString& path, const QByteArray& line);

} // namespace vesper::accountservice
