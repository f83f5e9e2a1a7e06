/*
 * Turns the service's records into JSON and back, makes and digests tokens, and ends sign-ins that
 * are too old or too many. A session id ties the access and refresh grants of one sign-in
 * together; both ways of ending sign-ins collect such ids first and then remove the grants of both
 * kinds. Reading is all or nothing: one bad user or grant refuses the whole set. Nothing here
 * locks, so callers that share records between threads must do so.
 */
#include "account/service/AccountRecords.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace vesper::accountservice {

namespace {

constexpr int kRecordsVersion = 1;

/// Printable ASCII only: keys, ids and digests are written to the terminal and into URLs.
bool isPlainText(const QString& text)
{
    if (text.isEmpty() || text.size() > 16384)
        return false;
    for (const QChar c : text) {
        // Space (0x20) and delete (0x7f) lie just outside the range, so a text such as "a b" is
        // refused.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

QJsonObject userToJson(const ServiceUser& user)
{
    QJsonObject object{{QStringLiteral("id"), user.id},
                       {QStringLiteral("providers"), QJsonArray::fromStringList(user.providers)},
                       {QStringLiteral("metadata"), user.metadata}};
    // An absent email is left out rather than written as null, which userFromJson would refuse.
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

std::optional<ServiceUser> userFromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue email = object.value(QStringLiteral("email"));
    const QJsonValue providers = object.value(QStringLiteral("providers"));
    if (!id.isString() || !isPlainText(id.toString()) || !(email.isUndefined() || email.isString()) ||
        !providers.isArray())
        return std::nullopt;
    // Metadata that is missing or no object becomes an empty object; unlike a bad id or provider,
    // it does not refuse the user.
    ServiceUser user{id.toString(), std::nullopt, {}, object.value(QStringLiteral("metadata")).toObject()};
    if (email.isString())
        user.email = email.toString();
    for (const QJsonValue provider : providers.toArray()) {
        if (!provider.isString())
            return std::nullopt;
        user.providers.append(provider.toString());
    }
    return user;
}

} // namespace

QString tokenDigest(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    // The generator fills whole 32-bit words: 16 bytes take 4 words and give 32 hex digits. With
    // 18, the last two bytes would stay uninitialised, hence the multiple of four.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

bool isStaleRefreshGrant(const RefreshGrant& grant, const QDateTime& now)
{
    // The comparison is strict: a token issued exactly 60 days ago is still accepted.
    return grant.issuedAt.addDays(kRefreshTokenUnusedDays) < now;
}

namespace {

// Removes access and refresh grants alike, so that an access token does not outlive its ended
// sign-in. Callers pass a set of copied ids because removal invalidates iterators and pointers
// into the two tables.
void endSessions(AccountRecords& records, const QSet<QString>& sessions)
{
    if (sessions.isEmpty())
        return;
    records.accessTokens.removeIf([&](const auto& entry) { return sessions.contains(entry.value().sessionId); });
    records.refreshTokens.removeIf([&](const auto& entry) { return sessions.contains(entry.value().sessionId); });
}

} // namespace

void dropExpiredTokens(AccountRecords& records, const QDateTime& now)
{
    records.accessTokens.removeIf([&](const auto& entry) { return entry.value().expiresAt < now; });
    // A stale refresh token takes its whole session with it, even an access token that has not
    // expired yet.
    QSet<QString> stale;
    for (const RefreshGrant& grant : std::as_const(records.refreshTokens)) {
        if (isStaleRefreshGrant(grant, now))
            stale.insert(grant.sessionId);
    }
    endSessions(records, stale);
}

void capSessionsOfUser(AccountRecords& records, const QString& userId)
{
    // These point into the table, so it must stay unchanged until their session ids have been
    // copied out below.
    QList<const RefreshGrant*> grants;
    for (const RefreshGrant& grant : std::as_const(records.refreshTokens)) {
        if (grant.userId == userId)
            grants.append(&grant);
    }
    if (grants.size() <= kMostSessionsPerUser)
        return;
    // Newest first. Equal times are settled by session id, since the hash's own order is arbitrary
    // and would let chance pick which sign-in ends.
    std::sort(grants.begin(), grants.end(), [](const RefreshGrant* a, const RefreshGrant* b) {
        return a->issuedAt != b->issuedAt ? a->issuedAt > b->issuedAt : a->sessionId < b->sessionId;
    });
    QSet<QString> ended;
    // With 12 grants, those at index 10 and 11, the two oldest, lose their sessions.
    for (qsizetype i = kMostSessionsPerUser; i < grants.size(); ++i)
        ended.insert(grants[i]->sessionId);
    endSessions(records, ended);
}

QJsonObject recordsToJson(const AccountRecords& records)
{
    QJsonArray users;
    for (const ServiceUser& user : records.users)
        users.append(userToJson(user));
    QJsonObject accessTokens;
    for (auto it = records.accessTokens.cbegin(); it != records.accessTokens.cend(); ++it) {
        // Times are kept in whole seconds, so a reloaded one can lie up to a second before the one
        // in memory.
        accessTokens.insert(it.key(), QJsonObject{{QStringLiteral("user"), it->userId},
                                                  {QStringLiteral("session"), it->sessionId},
                                                  {QStringLiteral("expires_at"), it->expiresAt.toSecsSinceEpoch()}});
    }
    QJsonObject refreshTokens;
    for (auto it = records.refreshTokens.cbegin(); it != records.refreshTokens.cend(); ++it) {
        refreshTokens.insert(it.key(), QJsonObject{{QStringLiteral("user"), it->userId},
                                                   {QStringLiteral("session"), it->sessionId},
                                                   {QStringLiteral("issued_at"), it->issuedAt.toSecsSinceEpoch()}});
    }
    return {{QStringLiteral("version"), kRecordsVersion},
            {QStringLiteral("anon_key"), records.anonKey},
            {QStringLiteral("users"), users},
            {QStringLiteral("access_tokens"), accessTokens},
            {QStringLiteral("refresh_tokens"), refreshTokens}};
}

std::optional<AccountRecords> recordsFromJson(const QJsonObject& object)
{
    // A version that is missing or not a number reads as 0 and is refused too.
    if (object.value(QStringLiteral("version")).toInt() != kRecordsVersion)
        return std::nullopt;
    AccountRecords records;
    records.anonKey = object.value(QStringLiteral("anon_key")).toString();
    if (!isPlainText(records.anonKey))
        return std::nullopt;
    // Users are read ahead of the tokens because the grants are checked against them below. A
    // repeated id keeps the later entry.
    for (const QJsonValue value : object.value(QStringLiteral("users")).toArray()) {
        const std::optional<ServiceUser> user = userFromJson(value);
        if (!user)
            return std::nullopt;
        records.users.insert(user->id, *user);
    }
    // A grant must name a user of the records and a session; anything else was not written by this service.
    const auto grantFields = [&](const QString& digest, const QJsonValue& value) -> std::optional<QJsonObject> {
        // A value that is no object becomes an empty one; its user then reads as empty text, which
        // matches nobody because userFromJson refuses empty ids.
        const QJsonObject grant = value.toObject();
        if (!isPlainText(digest) || !records.users.contains(grant.value(QStringLiteral("user")).toString()) ||
            !isPlainText(grant.value(QStringLiteral("session")).toString()))
            return std::nullopt;
        return grant;
    };
    const QJsonObject accessTokens = object.value(QStringLiteral("access_tokens")).toObject();
    for (auto it = accessTokens.constBegin(); it != accessTokens.constEnd(); ++it) {
        const std::optional<QJsonObject> grant = grantFields(it.key(), it.value());
        const QJsonValue expiresAt = grant ? grant->value(QStringLiteral("expires_at")) : QJsonValue();
        if (!grant || !expiresAt.isDouble())
            return std::nullopt;
        records.accessTokens.insert(it.key(), {grant->value(QStringLiteral("user")).toString(),
                                               grant->value(QStringLiteral("session")).toString(),
                                               QDateTime::fromSecsSinceEpoch(expiresAt.toInteger(), QTimeZone::utc())});
    }
    const QJsonObject refreshTokens = object.value(QStringLiteral("refresh_tokens")).toObject();
    for (auto it = refreshTokens.constBegin(); it != refreshTokens.constEnd(); ++it) {
        const std::optional<QJsonObject> grant = grantFields(it.key(), it.value());
        const QJsonValue issuedAt = grant ? grant->value(QStringLiteral("issued_at")) : QJsonValue();
        // Only an absent time is tolerated here; null or text refuses the records.
        if (!grant || !(issuedAt.isUndefined() || issuedAt.isDouble()))
            return std::nullopt;
        // Records from before refresh tokens aged count their age from now.
        records.refreshTokens.insert(
            it.key(),
            {grant->value(QStringLiteral("user")).toString(), grant->value(QStringLiteral("session")).toString(),
             issuedAt.isDouble() ? QDateTime::fromSecsSinceEpoch(issuedAt.toInteger(), QTimeZone::utc())
                                 : QDateTime::currentDateTimeUtc()});
    }
    return records;
}

} // namespace vesper::accountservice
