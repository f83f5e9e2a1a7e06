/*
 * Tells when a set of tokens is due for a refresh, and carries the set to its stored JSON form and
 * back.
 */
#include "account/SessionTokens.h"

#include "account/AuthConfig.h"
#include "platform/Json.h"

#include <QJsonDocument>

namespace vesper::account {

namespace {

constexpr double kExpiryMargin = 20;

} // namespace

bool SessionTokens::isExpiringSoon(Date now) const
{
    // With an expiry of 1000 the answer turns true at 980, as 980 + 20 >= 1000. The presence of
    // expiresAt is tested first because an absent one must not be dereferenced.
    return expiresAt && now + kExpiryMargin >= *expiresAt;
}

QByteArray SessionTokens::encoded() const
{
    QJsonObject object;
    object.insert(QStringLiteral("accessToken"), accessToken);
    json::insertOptional(object, QStringLiteral("refreshToken"), refreshToken,
                         [](const QString& text) { return QJsonValue(text); });
    json::insertOptional(object, QStringLiteral("expiresAt"), expiresAt, json::writeDate);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<SessionTokens> SessionTokens::decodeStored(const QByteArray& data)
{
    SessionTokens tokens;
    try {
        const json::ObjectReader reader(json::parseObjectDocument(data), QString());
        tokens.accessToken = reader.requiredString(QStringLiteral("accessToken"));
        tokens.refreshToken = reader.optionalString(QStringLiteral("refreshToken"));
        tokens.expiresAt = reader.optionalDate(QStringLiteral("expiresAt"));
    } catch (const json::DecodingError&) {
        return std::nullopt;
    }
    // An absent refresh token is accepted, but one that is there must pass the same text test as
    // the access token.
    if (!isValidTokenText(tokens.accessToken) || (tokens.refreshToken && !isValidTokenText(*tokens.refreshToken)))
        return std::nullopt;
    return tokens;
}

} // namespace vesper::account
