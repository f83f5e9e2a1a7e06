#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::accountservice {

/// A user of the account service.
struct ServiceUser
{
    QString id;
    std::optional<QString> email;
    QStringList providers;
    QJsonObject metadata;

    bool operator==(const ServiceUser&) const = default;
};

/// An access token the service accepts: whose it is, the sign-in it belongs to, and until when.
struct AccessGrant
{
    QString userId;
    QString sessionId;
    QDateTime expiresAt;

    bool operator==(const AccessGrant&) const = default;
};

/// A refresh token the service accepts once, while it is younger than kRefreshTokenUnusedDays.
struct RefreshGrant
{
    QString userId;
    QString sessionId;
    /// When it was issued: a sign-in that renews its tokens keeps a young one.
    QDateTime issuedAt;

    bool operator==(const RefreshGrant&) const = default;
};

/// Everything the service keeps: its public key, its users, and the tokens it issued. Tokens are held by their
/// digest only, so the records hand no one a usable session.
struct AccountRecords
{
    QString anonKey;
    QHash<QString, ServiceUser> users;
    QHash<QString, AccessGrant> accessTokens;
    QHash<QString, RefreshGrant> refreshTokens;

    bool operator==(const AccountRecords&) const = default;
};

/// The SHA-256 of the token as hex: the key under which the records hold it.
QString tokenDigest(const QString& token);
/// Hex text of this many random bytes from the system's generator (a multiple of four).
QString randomToken(int bytes);

/// Days after which a refresh token that was never used is refused and forgotten.
constexpr qint64 kRefreshTokenUnusedDays = 60;
/// Sign-ins one user may hold at once; a new one beyond ends the one renewed longest ago.
constexpr int kMostSessionsPerUser = 10;

/// Whether the refresh token, issued then, has gone unused too long to be accepted now.
bool isStaleRefreshGrant(const RefreshGrant& grant, const QDateTime& now);
/// Forgets the access tokens that expired before now, and the refresh tokens unused too long with their sessions.
void dropExpiredTokens(AccountRecords& records, const QDateTime& now);
/// Ends the user's sign-ins beyond kMostSessionsPerUser, those whose refresh token is oldest first.
void capSessionsOfUser(AccountRecords& records, const QString& userId);

QJsonObject recordsToJson(const AccountRecords& records);
/// Nothing when the object is not a set of records in this form, or breaks its rules (a key or a digest that is not
/// printable text, a token of a user the records do not hold).
std::optional<AccountRecords> recordsFromJson(const QJsonObject& object);

} // namespace vesper::accountservice
