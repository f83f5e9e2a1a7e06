#pragma once

#include "platform/DescribedError.h"

#include <QByteArray>

namespace vesper::account {

/// The failures of the account operations, each with the text the user sees.
class AuthError : public DescribedError
{
public:
    enum class Kind { remote, rejected, missingConfiguration, missingSession, invalidResponse };

    static AuthError remote(QString text) { return AuthError(Kind::remote, std::move(text)); }
    /// The service refused the refresh token itself (400 or 401): it will never renew again.
    static AuthError rejected(QString text) { return AuthError(Kind::rejected, std::move(text)); }
    static AuthError missingConfiguration()
    {
        return AuthError(Kind::missingConfiguration, QStringLiteral("Vesperan's account service is not configured."));
    }
    static AuthError missingSession()
    {
        return AuthError(Kind::missingSession, QStringLiteral("Sign in again, then retry."));
    }
    static AuthError invalidResponse()
    {
        return AuthError(Kind::invalidResponse, QStringLiteral("The account service returned an invalid response."));
    }

    Kind kind() const { return m_kind; }

private:
    AuthError(Kind kind, QString description) : DescribedError(std::move(description)), m_kind(kind) {}

    Kind m_kind;
};

/// A request that did not come back: no connection, a time-out, a dropped connection or a cancellation.
class TransferError : public DescribedError
{
public:
    enum class Kind { failed, timedOut, cancelled };

    TransferError(Kind kind, QString description) : DescribedError(std::move(description)), m_kind(kind) {}

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

/// The text for an error reply: the service's `message`, `error_description`, `msg` or `error` (the first that is
/// present and not empty, as received), else "Auth failed (HTTP <code>).".
QString authErrorMessage(const QByteArray& body, int statusCode);

} // namespace vesper::account
