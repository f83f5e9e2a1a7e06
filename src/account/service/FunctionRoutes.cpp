// The backend functions: looked up here, run by the caller once the service's mutex is released.
#include "account/service/ServiceState.h"

namespace vesper::accountservice {

AccountService::Reply AccountService::State::functionRoute(const RouteCall& call)
{
    const QString userId = bearerUser(call.request);
    if (userId.isEmpty())
        return authError(401, QStringLiteral("invalid JWT"));
    const QString name = call.request.path.mid(13);
    if (const auto handler = functions.constFind(name); handler != functions.constEnd()) {
        // The function runs after the records' mutex is released: it is handed the caller as they are now.
        ServiceUser caller = records.users.value(userId);
        caller.id = userId;
        call.function = [function = *handler, caller = std::move(caller)](const RecordedRequest& request) {
            RecordedRequest known = request;
            known.caller = caller;
            return function(known);
        };
        return Reply();
    }
    return authError(404, QStringLiteral("Function not found"));
}

} // namespace vesper::accountservice
