#pragma once

#include "platform/Date.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesper::account {

/// The user's tokens, held by the session and mirrored in one secret-store item.
struct SessionTokens
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<Date> expiresAt;

    /// Due for a refresh: from 20 seconds before the expiry on. Tokens without an expiry never are.
    bool isExpiringSoon(Date now) const;

    /// The stored JSON form: `accessToken`, and `refreshToken` and `expiresAt` (seconds since 2001) when present.
    QByteArray encoded() const;
    /// The stored item, or nothing when it is not the JSON form or a token breaks the token-text rule.
    static std::optional<SessionTokens> decodeStored(const QByteArray& data);

    bool operator==(const SessionTokens&) const = default;
};

} // namespace vesper::account
