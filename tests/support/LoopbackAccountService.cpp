#include "support/LoopbackAccountService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vesper::test {

namespace {

// The count must be a multiple of 4: the array starts uninitialised and is filled by whole 32-bit
// words. 16 bytes are 4 words and give 32 hexadecimal characters.
QString randomToken(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(data.data()), bytes / 4);
    return QString::fromLatin1(data.toHex());
}

LoopbackAccountService::Reply authError(int status, const QString& message)
{
    return LoopbackAccountService::Reply::json(status, {{QStringLiteral("message"), message}});
}

} // namespace

// A body that is not a JSON object gives an empty object, so the routes read its fields as empty
// strings and answer 400 instead of failing.
QJsonObject LoopbackAccountService::RecordedRequest::jsonBody() const
{
    return QJsonDocument::fromJson(body).object();
}

LoopbackAccountService::Reply LoopbackAccountService::Reply::json(int status, const QJsonObject& body)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

// What the server's threads and the test's thread share. The members from the mutex down are used
// with it held; port needs no lock, being written before the listening thread starts.
struct LoopbackAccountService::State
{
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released;
    // Goes up by one per release. A held reply waits for a value other than the one it saw, so a
    // release frees the replies waiting then and not those held later.
    quint64 releaseGeneration = 0;
    int held = 0;
    // Keyed by method and path, such as "POST auth/v1/token", first in, first out.
    QHash<QString, std::deque<Reply>> scripted;
    QHash<QString, FunctionHandler> functions;
    QList<RecordedRequest> requests;
    QHash<QString, User> users;
    QHash<QString, QString> accessTokens;  // token -> user id
    QHash<QString, QString> refreshTokens; // token -> user id
    QHash<QString, QString> linkRequests;  // link of a provider page -> user id

    // Call with the mutex held. Earlier tokens of the user stay valid, so one user can have
    // several sessions. expiresIn is passed on to the client; bearerUser() compares no time with
    // it.
    IssuedTokens issue(const QString& userId, double expiresIn)
    {
        IssuedTokens tokens{randomToken(32), randomToken(16), expiresIn};
        accessTokens.insert(tokens.accessToken, userId);
        refreshTokens.insert(tokens.refreshToken, userId);
        return tokens;
    }

    static QJsonObject tokenJson(const IssuedTokens& tokens)
    {
        return {{QStringLiteral("access_token"), tokens.accessToken},
                {QStringLiteral("refresh_token"), tokens.refreshToken},
                {QStringLiteral("expires_in"), tokens.expiresIn},
                {QStringLiteral("token_type"), QStringLiteral("bearer")}};
    }

    /// The user the request's bearer token belongs to; empty when none.
    QString bearerUser(const RecordedRequest& request) const
    {
        // The request handler stores header names in lower case, so the lookup has to use lower
        // case too.
        const QByteArray authorization = request.headers.value("authorization");
        if (!authorization.startsWith("Bearer "))
            return QString();
        return accessTokens.value(QString::fromLatin1(authorization.mid(7)));
    }

    /// What the service itself answers; called with the mutex held.
    Reply defaultReply(const RecordedRequest& request, const QString& anonKey, const QUrl& base)
    {
        // Comes before the routes, so a wrong key gets 401 even on an unknown path. The authorize
        // page is exempt because a browser opens it, without the client's apikey header.
        if (request.headers.value("apikey") != anonKey.toUtf8() && request.path != u"auth/v1/authorize")
            return authError(401, QStringLiteral("Invalid API key"));
        const QString route = request.route();
        if (route == u"POST auth/v1/token") {
            if (request.query.queryItemValue(QStringLiteral("grant_type")) != u"refresh_token")
                return authError(400, QStringLiteral("unsupported grant type"));
            const QString refresh = request.jsonBody().value(QStringLiteral("refresh_token")).toString();
            // take() makes a refresh token work once: the reply carries a new pair, and sending
            // the old token again gets invalid_grant.
            const QString userId = refreshTokens.take(refresh);
            if (userId.isEmpty())
                return Reply::json(400,
                                   {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                    {QStringLiteral("error_description"), QStringLiteral("Invalid Refresh Token")}});
            return Reply::json(200, tokenJson(issue(userId, 3600)));
        }
        if (route == u"GET auth/v1/user") {
            const QString userId = bearerUser(request);
            if (userId.isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            return Reply::json(200, userJson(users.value(userId)));
        }
        if (route == u"POST auth/v1/logout") {
            const QString userId = bearerUser(request);
            if (userId.isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            // From here on the same access token gets 401, and acceptsAccessToken() says false for
            // it.
            accessTokens.remove(QString::fromLatin1(request.headers.value("authorization").mid(7)));
            Reply reply;
            reply.status = 204;
            return reply;
        }
        if (route == u"POST auth/v1/magiclink") {
            if (request.jsonBody().value(QStringLiteral("email")).toString().isEmpty())
                return authError(400, QStringLiteral("An email address is required"));
            // No mail is sent; a test sees the address in the recorded request.
            return Reply::json(200, {});
        }
        if (route == u"GET auth/v1/authorize") {
            // The provider's page signs a user in at once and sends the browser to the callback: a new user of
            // that provider, or, at the end of a link, the user who asked, now with that provider too.
            const QString provider = request.query.queryItemValue(QStringLiteral("provider"));
            // Decoded in full because it becomes the start of the Location header; the default
            // form may leave some characters percent-encoded.
            const QString redirect = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
            // take() lets a link complete once. A request without a known link finds no user and
            // signs in as the provider's own user below.
            const QString linkingUser = linkRequests.take(request.query.queryItemValue(QStringLiteral("link")));
            User user = users.value(linkingUser);
            if (linkingUser.isEmpty())
                user = {QStringLiteral("user-") + provider, provider + QStringLiteral("@example.com"), {provider}, {}};
            else if (!user.providers.contains(provider))
                user.providers.append(provider);
            users.insert(user.id, user);
            const IssuedTokens tokens = issue(user.id, 3600);
            Reply reply;
            // The tokens travel in the URL fragment, which the browser keeps for the callback page
            // and leaves out of its request to the server.
            reply.status = 302;
            reply.headers.append(
                {"Location", (redirect + QStringLiteral("#access_token=%1&refresh_token=%2&expires_in=3600")
                                             .arg(tokens.accessToken, tokens.refreshToken))
                                 .toUtf8()});
            return reply;
        }
        if (route == u"GET auth/v1/user/identities/authorize") {
            const QString userId = bearerUser(request);
            if (userId.isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            // The provider's page, remembering whose link it completes.
            const QString link = randomToken(16);
            linkRequests.insert(link, userId);
            QUrl url = base;
            url.setPath(QStringLiteral("/auth/v1/authorize"));
            // Starts from the caller's own query, so that the authorize route finds provider and
            // redirect_to there beside the link.
            QUrlQuery query = request.query;
            query.addQueryItem(QStringLiteral("link"), link);
            url.setQuery(query);
            return Reply::json(200, {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        }
        if (request.method == "POST" && request.path.startsWith(u"functions/v1/")) {
            if (bearerUser(request).isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            // "functions/v1/" has 13 characters, so "functions/v1/sync" gives the name "sync".
            const QString name = request.path.mid(13);
            // The handler runs with the mutex held, so it must not call enqueue(), requests() or
            // another method here that locks: the mutex is not recursive and the thread would wait
            // for itself.
            if (const auto handler = functions.constFind(name); handler != functions.constEnd())
                return (*handler)(request);
            return authError(404, QStringLiteral("Function not found"));
        }
        return authError(404, QStringLiteral("Not found"));
    }
};

// Port 0 takes any free port. A failed bind throws before a thread exists; otherwise the
// constructor returns once the server loop runs, so a client can connect straight away.
LoopbackAccountService::LoopbackAccountService(QString anonKey, int port)
    : m_anonKey(anonKey.isEmpty() ? randomToken(16) : std::move(anonKey)), m_state(std::make_unique<State>())
{
    State* state = m_state.get();
    // Runs on the server's threads and uses this object, which must therefore outlive the loop;
    // the destructor's join sees to that.
    const auto handle = [this, state](const httplib::Request& in, httplib::Response& out) {
        RecordedRequest request;
        request.method = QByteArray::fromStdString(in.method);
        // Drops the leading slash: "/auth/v1/user" becomes "auth/v1/user", the form the routes are
        // compared in.
        request.path = QString::fromStdString(in.path).mid(1);
        QUrlQuery query;
        for (const auto& [key, value] : in.params)
            query.addQueryItem(QString::fromStdString(key), QString::fromStdString(value));
        request.query = query;
        // HTTP header names are case-insensitive, so they are stored in one case for the lookups.
        for (const auto& [key, value] : in.headers)
            request.headers.insert(QByteArray::fromStdString(key).toLower(), QByteArray::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);

        Reply reply;
        {
            std::unique_lock lock(state->mutex);
            // Logged before the reply is chosen or held, so a test can read a request while its
            // reply is still held.
            state->requests.append(request);
            std::deque<Reply>& queue = state->scripted[request.route()];
            // A scripted reply bypasses defaultReply altogether: no key is checked, and no token
            // is issued or used up.
            if (!queue.empty()) {
                reply = queue.front();
                queue.pop_front();
            } else {
                // baseURL() takes no lock, so it can be called with the mutex held.
                reply = state->defaultReply(request, m_anonKey, baseURL());
            }
            if (reply.hold) {
                ++state->held;
                const quint64 generation = state->releaseGeneration;
                // The wait gives the mutex up, so other requests and the test go on meanwhile. The
                // generation was read under the same lock, so no release can slip in unnoticed,
                // and a spurious wake-up goes back to waiting.
                state->released.wait(lock, [state, generation] { return state->releaseGeneration != generation; });
                --state->held;
            }
        }
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name.toStdString(), value.toStdString());
        if (reply.dropConnection) {
            // Announces 1024 bytes, then the provider fails before sending one: the client gets
            // the status and headers and loses the connection in the body.
            out.set_content_provider(1024, reply.contentType.toStdString(),
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (!reply.body.isEmpty())
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    const char* anyPath = R"(/.*)";
    // A method with no registration here, such as PATCH, does not reach handle and is not
    // recorded.
    state->server.Get(anyPath, handle);
    state->server.Post(anyPath, handle);
    state->server.Put(anyPath, handle);
    state->server.Delete(anyPath, handle);
    // Both ways of binding report failure as a number below 1, which the check below relies on.
    state->port = port == 0 ? state->server.bind_to_any_port("127.0.0.1")
                            : (state->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (state->port <= 0)
        throw std::runtime_error("the loopback account service could not listen on 127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // A stop() before the loop runs would be missed and leave the thread listening for ever.
    while (!state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackAccountService::~LoopbackAccountService()
{
    // Must come first: a handler still waiting on a held reply would keep its server thread busy,
    // and the join below would not return.
    releaseHeldReplies();
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

QUrl LoopbackAccountService::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_state->port));
}

int LoopbackAccountService::port() const
{
    return m_state->port;
}

// Replies for one route are used in the order they were queued, one per request; after the last,
// the service answers for itself again.
void LoopbackAccountService::enqueue(const QString& route, Reply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scripted[route].push_back(std::move(reply));
}

// The name comes without "functions/v1/"; a second handler for the same name replaces the first.
void LoopbackAccountService::setFunctionHandler(const QString& name, FunctionHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->functions.insert(name, std::move(handler));
}

void LoopbackAccountService::releaseHeldReplies()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->releaseGeneration;
    }
    m_state->released.notify_all();
}

// May still count a reply just after releaseHeldReplies() returns, until the woken thread has the
// mutex again.
int LoopbackAccountService::heldCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

QList<LoopbackAccountService::RecordedRequest> LoopbackAccountService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

// Filters the copy that requests() makes under the lock, so it must not hold the mutex itself.
QList<LoopbackAccountService::RecordedRequest> LoopbackAccountService::requests(const QString& route) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests()) {
        if (request.route() == route)
            matching.append(request);
    }
    return matching;
}

// Signs a user in without HTTP. A user with the same id is replaced, while tokens issued earlier
// for that id stay valid and now lead to the new record.
LoopbackAccountService::IssuedTokens LoopbackAccountService::issueSession(const User& user, double expiresIn)
{
    std::lock_guard lock(m_state->mutex);
    m_state->users.insert(user.id, user);
    return m_state->issue(user.id, expiresIn);
}

bool LoopbackAccountService::acceptsAccessToken(const QString& token) const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->accessTokens.contains(token);
}

QJsonObject LoopbackAccountService::userJson(const User& user)
{
    QJsonArray identities;
    for (const QString& provider : user.providers)
        identities.append(QJsonObject{{QStringLiteral("provider"), provider}});
    QJsonObject object{{QStringLiteral("id"), user.id},
                       {QStringLiteral("identities"), identities},
                       {QStringLiteral("user_metadata"), user.metadata}};
    // A user without an address has no email key at all, rather than an empty one.
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

} // namespace vesper::test
