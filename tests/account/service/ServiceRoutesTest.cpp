/*
 * Checks the service's routing twice, first as a plain lookup and then over HTTP. The lookup test
 * asks routeTermsOf and isBrowsersPage about pairs of method and path without starting a service;
 * an empty optional means that no row takes the pair. The HTTP test starts an AccountService with
 * one function handler and tells from status and message which route answered. It also fixes the
 * order of refusals: a request that no row takes is refused for a missing key before it is
 * reported as not found.
 */
#include "account/service/AccountService.h"
#include "support/HttpExchange.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>

using namespace vesper;
using accountservice::AccountService;
using accountservice::RouteDeadline;
using accountservice::RouteTerms;

namespace vesper::accountservice {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RouteTerms; without it a failed comparison would show the terms as raw bytes. For kBrowsersPage
// the text starts "without the key, a browser's page, ".
void PrintTo(const RouteTerms& terms, std::ostream* out)
{
    *out << (terms.needsKey ? "with the key, " : "without the key, ")
         << (terms.browsersPage ? "a browser's page, " : "")
         << (terms.deadline == RouteDeadline::function ? "a function's deadline" : "the request's deadline");
}

} // namespace vesper::accountservice

namespace {

// These constants name just what differs from the defaults of RouteTerms, so changing a default
// there changes what the table below expects.
constexpr RouteTerms kKeyed{};
constexpr RouteTerms kBrowsersPage{.needsKey = false, .browsersPage = true};
constexpr RouteTerms kFunction{.deadline = RouteDeadline::function};

// The path must begin with a slash and may carry a query, since the joined text is parsed as one
// URL.
QUrl endpoint(const AccountService& service, const QString& path)
{
    return QUrl(service.baseURL().toString() + path);
}

// A body that is not JSON, or has no message, gives an empty string, so the comparison fails with
// a readable difference.
std::string messageOf(const test::HttpExchange& exchange)
{
    return QJsonDocument::fromJson(exchange.body).object().value("message").toString().toStdString();
}

} // namespace

TEST(ServiceRoutes, ARequestTakesTheRowOfItsPathElseOfTheNearestFolderAboveAndOfItsMethodOnly)
{
    const struct
    {
        const char* method;
        const char* path;
        std::optional<RouteTerms> terms;
    } cases[] = {
        // Exact paths, a longer one beside a shorter.
        {"POST", "/auth/v1/token", kKeyed},
        {"GET", "/auth/v1/user", kKeyed},
        {"GET", "/auth/v1/user/identities/authorize", kKeyed},
        {"GET", "/auth/v1/authorize", kBrowsersPage},
        // A folder takes every path below it, however deep, but not its own.
        {"GET", "/auth/v1/sign-in/abc", kBrowsersPage},
        {"GET", "/auth/v1/sign-in/a/b", kBrowsersPage},
        {"GET", "/auth/v1/sign-in/", std::nullopt},
        {"GET", "/auth/v1/sign-in", std::nullopt},
        {"POST", "/functions/v1/feedback", kFunction},
        {"POST", "/functions/v1/a/b", kFunction},
        {"POST", "/functions/v1/", std::nullopt},
        // Only by the method of its row.
        {"GET", "/auth/v1/token", std::nullopt},
        {"POST", "/auth/v1/authorize", std::nullopt},
        {"POST", "/auth/v1/sign-in/abc", std::nullopt},
        {"GET", "/functions/v1/feedback", std::nullopt},
        {"post", "/auth/v1/token", std::nullopt},
        // Paths no row takes: unknown, below an exact path, or sharing only the start of a folder's name.
        {"GET", "/auth/v1/nothing", std::nullopt},
        {"POST", "/auth/v1/token/more", std::nullopt},
        {"GET", "/auth/v1/authorize/more", std::nullopt},
        {"GET", "/auth/v1/sign-inx/abc", std::nullopt},
        {"POST", "/functions/v1x/feedback", std::nullopt},
        {"GET", "/", std::nullopt},
        {"GET", "", std::nullopt},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(AccountService::routeTermsOf(row.method, row.path), row.terms) << row.method << ' ' << row.path;
        // The second operand is read only when the row has terms, so a pair that no row takes must
        // not count as a browser's page. GET /auth/v1/authorize is one, while POST to the same
        // path is not.
        EXPECT_EQ(accountservice::isBrowsersPage(row.method, row.path), row.terms && row.terms->browsersPage)
            << row.method << ' ' << row.path;
    }
}

TEST(ServiceRoutes, TheServiceAnswersThroughTheRowThatTakesTheRequestAndNotFoundOtherwise)
{
    // Declared before the service, and so destroyed after it, because the handler holds references
    // to them. They are atomic so that the handler may run on a different thread from the test.
    std::atomic<int> functionCalls = 0;
    std::atomic<bool> functionHadItsDeadline = false;
    AccountService::Options options;
    options.functionDeadlineMs = 20000;
    AccountService service(std::move(options));
    const AccountService::User ann{QStringLiteral("user-1"), QStringLiteral("ann@example.com"), {"email"}, {}};
    const QByteArray bearer = "Bearer " + service.issueSession(ann).accessToken.toUtf8();
    const QByteArray key = service.anonKey().toUtf8();
    service.setFunctionHandler(QStringLiteral("echo"), [&](const AccountService::RecordedRequest& request) {
        ++functionCalls;
        // The function's row gives it the function's deadline, from the request's arrival.
        const auto left = request.answerBy - std::chrono::steady_clock::now();
        // The time left must be positive and no more than the 20000 ms set in the options. A
        // handler entered 5 ms after arrival would see 19995 ms; a deadline left unset or already
        // past fails the lower bound.
        functionHadItsDeadline = left > std::chrono::seconds(0) && left <= std::chrono::milliseconds(20000);
        return AccountService::Reply::json(200, {{QStringLiteral("echoed"), true}});
    });
    // The bearer token is sent every time, so a request without the key differs from its twin in
    // that one header and a 401 can be put down to it.
    const auto send = [&](const QByteArray& method, const QString& path, bool withKey = true) {
        QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", bearer}};
        if (withKey)
            headers.append({"apikey", key});
        return test::sendHttp(method, endpoint(service, path), headers);
    };

    // An exact path, and a longer exact path below it, each reach their own route.
    const test::HttpExchange user = send("GET", "/auth/v1/user");
    EXPECT_EQ(user.status, 200) << user.body.constData();
    EXPECT_EQ(QJsonDocument::fromJson(user.body).object().value("id").toString(), "user-1");
    const test::HttpExchange link = send("GET", "/auth/v1/user/identities/authorize?provider=google");
    EXPECT_EQ(link.status, 200) << link.body.constData();
    // The route answers with the URL to go to, rather than a redirect; the test checks where it
    // points and does not follow it.
    EXPECT_TRUE(QJsonDocument::fromJson(link.body).object().value("url").toString().contains("/auth/v1/authorize?"));

    // A path below a folder reaches the folder's route, with the deadline of its row.
    const test::HttpExchange echoed = send("POST", "/functions/v1/echo");
    EXPECT_EQ(echoed.status, 200) << echoed.body.constData();
    EXPECT_EQ(QJsonDocument::fromJson(echoed.body).object(), (QJsonObject{{"echoed", true}}));
    // Starts out false, so true shows both that the handler ran and that it found its deadline
    // within bounds.
    EXPECT_TRUE(functionHadItsDeadline.load());
    const test::HttpExchange deeper = send("POST", "/functions/v1/echo/more");
    EXPECT_EQ(deeper.status, 404);
    // The message tells this 404 from the one for an unrouted path: the request did reach the
    // functions' route, which has no function for "echo/more".
    EXPECT_EQ(messageOf(deeper), "Function not found");
    // The browser's folder needs no key: its row says so.
    const test::HttpExchange entry = send("GET", "/auth/v1/sign-in/unknown", false);
    EXPECT_EQ(entry.status, 404);
    // The status alone would not tell the sign-in page from a missing route, since both give 404;
    // the page's own text does.
    EXPECT_TRUE(entry.body.contains("This sign-in is over, or the page belongs to another one."))
        << entry.body.constData();

    // The wrong method, an unknown path and a folder's own path are not found; without the key, refused first.
    for (const auto& [method, path] : {std::pair<QByteArray, QString>{"GET", "/auth/v1/token"},
                                       {"POST", "/auth/v1/user"},
                                       {"GET", "/functions/v1/echo"},
                                       {"POST", "/functions/v1/"},
                                       {"GET", "/auth/v1/nothing"},
                                       {"GET", "/auth/v1/sign-in/"}}) {
        const test::HttpExchange found = send(method, path);
        EXPECT_EQ(found.status, 404) << method.constData() << ' ' << path.toStdString();
        EXPECT_EQ(messageOf(found), "Not found") << method.constData() << ' ' << path.toStdString();
        // The same request without its key must get 401, not 404, so a caller lacking the key
        // cannot learn which paths exist. This holds for "/auth/v1/sign-in/" too: pages below that
        // folder need no key, but no row takes the folder's own path.
        const test::HttpExchange keyless = send(method, path, false);
        EXPECT_EQ(keyless.status, 401) << method.constData() << ' ' << path.toStdString();
        EXPECT_EQ(messageOf(keyless), "Invalid API key") << method.constData() << ' ' << path.toStdString();
    }
    // Only the POST to the exact function name ran the handler; neither the deeper path nor the
    // GET to the same path reached it.
    EXPECT_EQ(functionCalls.load(), 1);
}
