// The backend functions: looked up here, run by the caller once the service's mutex is released.
#include "account/service/ServiceState.h"

namespace vesper::accountservice {

AccountService::Reply AccountService::State::functionRoute(const RouteCall& call)
{
    if (bearerUser(call.request).isEmpty())
        return authError(401, QStringLiteral("invalid JWT"));
    const QString name = call.request.path.mid(13);
    if (const auto handler = functions.constFind(name); handler != functions.constEnd()) {
        call.function = *handler;
        return Reply();
    }
    return authError(404, QStringLiteral("Function not found"));
}

} // namespace vesper::accountservice
