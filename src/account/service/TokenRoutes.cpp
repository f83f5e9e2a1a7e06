// The token routes: a sign-in's code redeemed with its verifier, and a refresh token renewed.
#include "account/service/ServiceState.h"

#include "platform/CodeChallenge.h"

#include <QJsonObject>

namespace vesper::accountservice {

AccountService::Reply AccountService::State::tokenRoute(const RouteCall& call)
{
    // Every grant type but pkce goes on to renewTokens(), which itself refuses all but
    // refresh_token.
    if (call.request.query.queryItemValue(QStringLiteral("grant_type")) == u"pkce")
        return redeemCode(call.request);
    return renewTokens(call.request);
}

AccountService::Reply AccountService::State::redeemCode(const RecordedRequest& request)
{
    const QJsonObject body = request.jsonBody();
    const QString code = body.value(QStringLiteral("auth_code")).toString();
    const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Expired codes are swept before the lookup, so a code found below needs no age check of its
    // own.
    pendingCodes.removeIf([&](const auto& entry) { return entry.value().at.secsTo(now) > kCodeLifetime; });
    // take() removes the code whatever follows, so it can be tried only once: a wrong verifier
    // spends it too. An unknown or empty code yields a default PendingCode, whose empty challenge
    // is refused below.
    const PendingCode pending = code.isEmpty() ? PendingCode() : pendingCodes.take(tokenDigest(code));
    if (pending.challenge.isEmpty() || verifier.isEmpty() ||
        !platform::sameSecretText(platform::codeChallengeS256(verifier), pending.challenge))
        return Reply::json(400,
                           {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                            {QStringLiteral("error_description"), QStringLiteral("Invalid or expired sign-in code")}});
    // An empty id means no record is kept for this user yet, so one is made from what the pending
    // code holds.
    User user = records.users.value(pending.userId);
    if (user.id.isEmpty())
        user = {pending.userId, pending.provider + QStringLiteral("@example.com"), {}, {}};
    // A returning user who comes through another provider keeps the earlier ones, and the same
    // provider is not listed twice.
    if (!user.providers.contains(pending.provider))
        user.providers.append(pending.provider);
    records.users.insert(user.id, user);
    const IssuedTokens tokens = issue(user.id, options.tokenLifetime);
    keepRecords();
    QJsonObject answer = tokenJson(tokens);
    answer.insert(QStringLiteral("user"), userJson(user));
    return Reply::json(200, answer);
}

AccountService::Reply AccountService::State::renewTokens(const RecordedRequest& request)
{
    if (request.query.queryItemValue(QStringLiteral("grant_type")) != u"refresh_token")
        return authError(400, QStringLiteral("unsupported grant type"));
    const QString refresh = request.jsonBody().value(QStringLiteral("refresh_token")).toString();
    const QString digest = tokenDigest(refresh);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Sweeping first means that a rotation found below is still within kReuseGrace.
    recentRotations.removeIf([&](const auto& entry) { return entry.value().at.secsTo(now) > kReuseGrace; });
    // Each refresh token renews once; presented again within the grace, while what it renewed to is still unused, it
    // gets that same pair: the caller may never have seen the answer.
    if (const auto rotation = recentRotations.constFind(digest);
        !refresh.isEmpty() && rotation != recentRotations.constEnd() &&
        records.refreshTokens.contains(tokenDigest(rotation->tokens.refreshToken)))
        return Reply::json(200, tokenJson(rotation->tokens));
    // The grant leaves the records before it is judged, so a stale one is not left behind. An
    // unknown digest gives an empty userId, which is refused like a stale grant.
    const RefreshGrant grant = records.refreshTokens.take(digest);
    if (refresh.isEmpty() || grant.userId.isEmpty() || isStaleRefreshGrant(grant, now))
        return Reply::json(400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                 {QStringLiteral("error_description"), QStringLiteral("Invalid Refresh Token")}});
    // The old grant's session is passed on, so that the renewed tokens stay part of the same
    // sign-in.
    const IssuedTokens tokens = issue(grant.userId, options.tokenLifetime, grant.sessionId);
    // Keyed by the digest of the token just spent, so that presenting it again finds the pair it
    // renewed to.
    recentRotations.insert(digest, {tokens, now});
    keepRecords();
    return Reply::json(200, tokenJson(tokens));
}

} // namespace vesper::accountservice
