#pragma once

#include <string_view>

namespace vesper::accountservice {

/// How long a route's request may take.
enum class RouteDeadline {
    /// The service's request deadline, from the connection; answered by the account routes' threads.
    request,
    /// A backend function's deadline, for the whole request from the arrival of its head, however long the function
    /// waits; answered by threads of their own, so that slow functions hold up no account route.
    function,
};

/// What a route asks of a request before it is answered: one row of the route table (ServiceRoutes.cpp) carries
/// them beside its method, path and answer.
struct RouteTerms
{
    /// False for a request that carries no key, as the browser's pages do.
    bool needsKey = true;
    /// A page the browser opens (whose row needs no key besides): the listener answers it only over the user's own
    /// connections where the service keeps its pages to its user, and only it where the service answers nothing but
    /// the sign-in's page. A route may need no key without being a page.
    bool browsersPage = false;
    RouteDeadline deadline = RouteDeadline::request;

    bool operator==(const RouteTerms&) const = default;
};

/// The one-time addresses of the sign-ins on the port, a row of the route table: each sends the browser on to its
/// sign-in's page.
inline constexpr std::string_view kPageEntryPaths = "/auth/v1/sign-in/*";
/// The folder those addresses lie in.
inline constexpr std::string_view kPageEntryPath = kPageEntryPaths.substr(0, kPageEntryPaths.size() - 1);

/// The browser's pages: the requests (the method, and the path from its "/" without the query) whose row says it is
/// one.
bool isBrowsersPage(std::string_view method, std::string_view path);

} // namespace vesper::accountservice
