#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vesper {

/// A failure of the usage database, carrying SQLite's own text of what went wrong.
class UsageDatabaseError : public std::exception
{
public:
    enum class Kind { CannotOpenDatabase, CannotPrepareStatement, CannotExecuteStatement };

    static UsageDatabaseError cannotOpenDatabase(QString message);
    static UsageDatabaseError cannotPrepareStatement(QString message);
    static UsageDatabaseError cannotExecuteStatement(QString message);

    Kind kind() const { return m_kind; }
    /// SQLite's error text at the moment of the failure.
    const QString& message() const { return m_message; }
    /// The user-facing text: a prefix naming the kind of failure, then the message.
    QString description() const;
    /// The description as UTF-8.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    UsageDatabaseError(Kind kind, QString message);

    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

/// The folder that holds the usage database cannot be found or created. This is a file-system failure, not
/// one of SQLite, so it is no UsageDatabaseError.
class UsageDatabaseLocationError : public std::exception
{
public:
    explicit UsageDatabaseLocationError(QString description);

    /// The user-facing text.
    const QString& description() const { return m_description; }
    /// The description as UTF-8.
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace vesper
