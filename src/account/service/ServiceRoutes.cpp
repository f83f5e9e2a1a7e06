// The table that leads each request to its route, and tells what the route asks of it.
#include "account/service/ServiceRoutes.h"

#include "account/service/ServiceState.h"

#include <optional>

namespace vesper::accountservice {

namespace {

// The defaults of RouteTerms: a key is needed, it is no browser's page, and the request deadline
// applies.
constexpr RouteTerms kKeyed{};
constexpr RouteTerms kBrowsersPage{.needsKey = false, .browsersPage = true};
constexpr RouteTerms kFunction{.deadline = RouteDeadline::function};

} // namespace

// Searches a constant table, so it needs no lock and the returned row stays valid for the whole
// run. The method is part of the match: GET on "/auth/v1/token" finds no row.
const AccountService::State::RouteRow* AccountService::State::rowOf(std::string_view method, std::string_view path)
{
    static constexpr RouteRow table[] = {
        {"POST", "/auth/v1/token", kKeyed, &State::tokenRoute},
        {"GET", "/auth/v1/user", kKeyed, &State::userRoute},
        {"POST", "/auth/v1/logout", kKeyed, &State::logoutRoute},
        {"POST", "/auth/v1/magiclink", kKeyed, &State::magicLinkRoute},
        {"GET", "/auth/v1/authorize", kBrowsersPage, &State::authorizeRoute},
        {"GET", kPageEntryPaths, kBrowsersPage, &State::pageEntryRoute},
        {"GET", "/auth/v1/user/identities/authorize", kKeyed, &State::identityLinkRoute},
        {"POST", "/functions/v1/*", kFunction, &State::functionRoute},
    };
    // The row of a path, or of a folder ("/functions/v1/" for the row "/functions/v1/*").
    const auto rowOfPath = [&](std::string_view wanted, bool folder) -> const RouteRow* {
        for (const RouteRow& row : table) {
            const bool folderRow = row.path.ends_with("/*");
            if (row.method == method && folderRow == folder &&
                (folder ? row.path.substr(0, row.path.size() - 1) : row.path) == wanted)
                return &row;
        }
        return nullptr;
    };
    if (const RouteRow* exact = rowOfPath(path, false))
        return exact;
    // A folder takes the paths below it, not its own: the nearest one above the path that has a row.
    for (size_t slash = path.rfind('/', path.size() < 2 ? 0 : path.size() - 2); slash != std::string_view::npos;
         slash = slash == 0 ? std::string_view::npos : path.rfind('/', slash - 1)) {
        // For "/functions/v1/a/b" this tries "/functions/v1/a/", then "/functions/v1/", which has
        // a row. For "/functions/v1/" itself the search starts before the final slash, so it tries
        // "/functions/" and "/" and finds nothing.
        if (const RouteRow* below = rowOfPath(path.substr(0, slash + 1), true))
            return below;
    }
    return nullptr;
}

// Hands out a copy of the terms from the same lookup that defaultReply uses, so both agree on
// which row takes a request.
std::optional<RouteTerms> AccountService::routeTermsOf(std::string_view method, std::string_view path)
{
    if (const State::RouteRow* row = State::rowOf(method, path))
        return row->terms;
    return std::nullopt;
}

bool isBrowsersPage(std::string_view method, std::string_view path)
{
    const std::optional<RouteTerms> terms = AccountService::routeTermsOf(method, path);
    // A request without a row is no page.
    return terms && terms->browsersPage;
}

AccountService::Reply AccountService::State::defaultReply(const RecordedRequest& request, const QString& anonKey,
                                                          const QUrl& base, FunctionHandler& function)
{
    // The table's paths start with "/", which is put in front of the request's path here.
    const RouteRow* row = rowOf(request.method.toStdString(), '/' + request.path.toStdString());
    // The key is checked before the missing row is reported, so an unknown path gets 401 without
    // the right key and 404 with it.
    if (request.headers.value("apikey") != anonKey.toUtf8() && (!row || row->terms.needsKey))
        return authError(401, QStringLiteral("Invalid API key"));
    if (!row)
        return authError(404, QStringLiteral("Not found"));
    // Calls the row's member function on this State. RouteCall holds only references, so a route
    // must not keep it after returning; through function it can hand a handler back to the caller.
    return (this->*(row->answer))(RouteCall{request, base, function});
}

} // namespace vesper::accountservice
