// The table that leads each request to its route, built once.
#include "account/service/ServiceState.h"

#include "account/service/RequestHead.h"

namespace vesper::accountservice {

AccountService::State::Route AccountService::State::routeOf(const RecordedRequest& request)
{
    // "<METHOD> <path>" to its route, built once; a path ending in "/*" takes every path below it.
    static const QHash<QString, Route> table{
        {QStringLiteral("POST auth/v1/token"), &State::tokenRoute},
        {QStringLiteral("GET auth/v1/user"), &State::userRoute},
        {QStringLiteral("POST auth/v1/logout"), &State::logoutRoute},
        {QStringLiteral("POST auth/v1/magiclink"), &State::magicLinkRoute},
        {QStringLiteral("GET auth/v1/authorize"), &State::authorizeRoute},
        {QStringLiteral("GET auth/v1/sign-in/*"), &State::pageEntryRoute},
        {QStringLiteral("GET auth/v1/user/identities/authorize"), &State::identityLinkRoute},
        {QStringLiteral("POST functions/v1/*"), &State::functionRoute},
    };
    // The request's own path, else the nearest folder above it that takes every path below.
    const QString method = QString::fromLatin1(request.method) + u' ';
    if (const auto exact = table.constFind(method + request.path); exact != table.constEnd())
        return *exact;
    for (qsizetype slash = request.path.lastIndexOf(u'/'); slash > 0;
         slash = request.path.lastIndexOf(u'/', slash - 1)) {
        if (const auto below = table.constFind(method + request.path.left(slash + 1) + u'*'); below != table.constEnd())
            return *below;
    }
    return nullptr;
}

AccountService::Reply AccountService::State::defaultReply(const RecordedRequest& request, const QString& anonKey,
                                                          const QUrl& base, FunctionHandler& function)
{
    // The browser's pages carry no key; every other route needs it.
    const bool browsersPage = isBrowsersPage(request.method.toStdString(), '/' + request.path.toStdString());
    if (request.headers.value("apikey") != anonKey.toUtf8() && !browsersPage)
        return authError(401, QStringLiteral("Invalid API key"));
    const Route route = routeOf(request);
    if (!route)
        return authError(404, QStringLiteral("Not found"));
    return (this->*route)(RouteCall{request, base, function});
}

} // namespace vesper::accountservice
