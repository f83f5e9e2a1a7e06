/*
 * Builds the usage database's exceptions with their UTF-8 text made up front, so that what()
 * merely hands out a pointer, valid as long as the exception lives. The named factories fix the
 * kind, and description() puts that kind's prefix before the message.
 */
#include "tracking/UsageDatabaseError.h"

#include <utility>

namespace vesper {

// Members are initialised in the order of their declaration: description() reads m_kind and
// m_message, so both must stay declared before m_what.
UsageDatabaseError::UsageDatabaseError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(description().toUtf8())
{
}

UsageDatabaseError UsageDatabaseError::cannotOpenDatabase(QString message)
{
    return UsageDatabaseError(Kind::CannotOpenDatabase, std::move(message));
}

UsageDatabaseError UsageDatabaseError::cannotPrepareStatement(QString message)
{
    return UsageDatabaseError(Kind::CannotPrepareStatement, std::move(message));
}

UsageDatabaseError UsageDatabaseError::cannotExecuteStatement(QString message)
{
    return UsageDatabaseError(Kind::CannotExecuteStatement, std::move(message));
}

QString UsageDatabaseError::description() const
{
    switch (m_kind) {
    case Kind::CannotOpenDatabase:
        return QStringLiteral("Open database failed: ") + m_message;
    case Kind::CannotPrepareStatement:
        return QStringLiteral("Prepare statement failed: ") + m_message;
    case Kind::CannotExecuteStatement:
        break;
    }
    return QStringLiteral("SQLite execution failed: ") + m_message;
}

UsageDatabaseLocationError::UsageDatabaseLocationError(QString description)
    : m_description(std::move(description)), m_what(m_description.toUtf8())
{
}

} // namespace vesper
