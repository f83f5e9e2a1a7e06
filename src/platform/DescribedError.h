#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace vesper {

/// A failure whose description can be shown to the user as it stands. Asynchronous operations throw these, and
/// callers that report failures catch this one type.
class DescribedError : public std::exception
{
public:
    explicit DescribedError(QString description) : m_description(std::move(description)), m_what(m_description.toUtf8())
    {
    }

    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

} // namespace vesper
