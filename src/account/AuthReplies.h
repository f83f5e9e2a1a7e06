#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesper::account {

/// The service's reply to a token request. Keys other than these are ignored.
struct SupabaseTokenResponse
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<double> expiresIn;
};

/// The service's user record.
struct SupabaseUser
{
    struct Identity
    {
        QString provider;
    };
    struct UserMetadata
    {
        std::optional<QString> fullName;
        std::optional<QString> name;
        std::optional<QString> preferredUsername;
    };

    QString id;
    std::optional<QString> email;
    QList<Identity> identities;
    UserMetadata userMetadata;
};

/// The provider page to open for linking an identity.
struct AuthorizeURLPayload
{
    QString url;
};

// Strict readers of the reply bodies: a missing required key, a wrong type or a body that is not a JSON object
// throws json::DecodingError.
SupabaseTokenResponse decodeTokenResponse(const QByteArray& body);
SupabaseUser decodeUser(const QByteArray& body);
AuthorizeURLPayload decodeAuthorizeURLPayload(const QByteArray& body);

} // namespace vesper::account
