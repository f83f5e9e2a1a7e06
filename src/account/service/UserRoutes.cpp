// The signed-in user's routes: who they are, and the end of their sign-in.
#include "account/service/ServiceState.h"

namespace vesper::accountservice {

AccountService::Reply AccountService::State::userRoute(const RouteCall& call)
{
    const QString userId = bearerUser(call.request);
    if (userId.isEmpty())
        return authError(401, QStringLiteral("invalid JWT"));
    return Reply::json(200, userJson(records.users.value(userId)));
}

AccountService::Reply AccountService::State::logoutRoute(const RouteCall& call)
{
    const std::optional<AccessGrant> grant = bearerGrant(call.request);
    if (!grant)
        return authError(401, QStringLiteral("invalid JWT"));
    // The sign-in ends as a whole: its refresh token goes with its access tokens.
    records.accessTokens.removeIf([&](const auto& entry) { return entry.value().sessionId == grant->sessionId; });
    records.refreshTokens.removeIf([&](const auto& entry) { return entry.value().sessionId == grant->sessionId; });
    keepRecords();
    Reply reply;
    reply.status = 204;
    return reply;
}

} // namespace vesper::accountservice
