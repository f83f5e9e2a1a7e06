#include "account/service/AccountService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace vesper::accountservice {

namespace {

/// Far above any request the application sends; a larger body is refused before it is read.
constexpr size_t kLargestRequestBody = 16 * 1024 * 1024;

AccountService::Reply authError(int status, const QString& message)
{
    return AccountService::Reply::json(status, {{QStringLiteral("message"), message}});
}

/// What a user may give as an address: printable ASCII with one "@" inside, since it is shown on the terminal.
bool isPlainEmailAddress(const QString& email)
{
    if (email.size() > 254 || email.count(u'@') != 1 || email.startsWith(u'@') || email.endsWith(u'@'))
        return false;
    for (const QChar c : email) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

AccountService::Options optionsWith(QString anonKey, int port)
{
    AccountService::Options options;
    options.records.anonKey = std::move(anonKey);
    options.port = port;
    return options;
}

} // namespace

QJsonObject AccountService::RecordedRequest::jsonBody() const
{
    return QJsonDocument::fromJson(body).object();
}

AccountService::Reply AccountService::Reply::json(int status, const QJsonObject& body)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

struct AccountService::State
{
    explicit State(Options givenOptions) : options(std::move(givenOptions)), records(options.records) {}

    Options options;
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released;
    quint64 releaseGeneration = 0;
    int held = 0;
    QHash<QString, std::deque<Reply>> scripted;
    QHash<QString, FunctionHandler> functions;
    QList<RecordedRequest> requests;
    AccountRecords records;
    QHash<QString, QString> linkRequests; // link of a provider page -> user id

    /// Issues tokens for the user; a new sign-in unless the session of a refresh is given.
    IssuedTokens issue(const QString& userId, double expiresIn, QString sessionId = QString())
    {
        if (sessionId.isEmpty())
            sessionId = randomToken(8);
        IssuedTokens tokens{randomToken(32), randomToken(16), expiresIn};
        const QDateTime expiresAt =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + qint64(expiresIn), Qt::UTC);
        records.accessTokens.insert(tokenDigest(tokens.accessToken), {userId, sessionId, expiresAt});
        records.refreshTokens.insert(tokenDigest(tokens.refreshToken), {userId, sessionId});
        return tokens;
    }

    /// Hands the records to whoever keeps them; called with the mutex held after every change.
    void keepRecords()
    {
        dropExpiredAccessTokens(records, QDateTime::currentDateTimeUtc());
        if (options.persist)
            options.persist(records);
    }

    static QJsonObject tokenJson(const IssuedTokens& tokens)
    {
        return {{QStringLiteral("access_token"), tokens.accessToken},
                {QStringLiteral("refresh_token"), tokens.refreshToken},
                {QStringLiteral("expires_in"), tokens.expiresIn},
                {QStringLiteral("token_type"), QStringLiteral("bearer")}};
    }

    /// The callback URL with the tokens in its fragment, as a browser or a magic link reaches it.
    QString callbackWithTokens(const IssuedTokens& tokens) const
    {
        return options.callbackURL + QStringLiteral("#access_token=%1&refresh_token=%2&expires_in=%3&token_type=bearer")
                                         .arg(tokens.accessToken, tokens.refreshToken)
                                         .arg(qint64(tokens.expiresIn));
    }

    bool isAllowedCallback(const QString& redirect) const
    {
        return redirect.compare(options.callbackURL, Qt::CaseInsensitive) == 0;
    }

    static QString bearerToken(const RecordedRequest& request)
    {
        const QByteArray authorization = request.headers.value("authorization");
        if (!authorization.startsWith("Bearer "))
            return QString();
        return QString::fromLatin1(authorization.mid(7));
    }

    /// The grant of the request's bearer token while it lasts; nothing when there is none.
    std::optional<AccessGrant> bearerGrant(const RecordedRequest& request) const
    {
        const QString token = bearerToken(request);
        if (token.isEmpty())
            return std::nullopt;
        const auto grant = records.accessTokens.constFind(tokenDigest(token));
        if (grant == records.accessTokens.constEnd() || grant->expiresAt < QDateTime::currentDateTimeUtc())
            return std::nullopt;
        return *grant;
    }

    QString bearerUser(const RecordedRequest& request) const
    {
        const std::optional<AccessGrant> grant = bearerGrant(request);
        return grant ? grant->userId : QString();
    }

    /// The user with this address, made when there is none yet; the address now signs them in by e-mail.
    QString userWithEmail(const QString& email)
    {
        for (ServiceUser& user : records.users) {
            if (user.email && user.email->compare(email, Qt::CaseInsensitive) == 0) {
                if (!user.providers.contains(u"email"))
                    user.providers.append(QStringLiteral("email"));
                return user.id;
            }
        }
        const ServiceUser user{QStringLiteral("user-") + randomToken(8), email, {QStringLiteral("email")}, {}};
        records.users.insert(user.id, user);
        return user.id;
    }

    /// What the service itself answers; called with the mutex held. A backend function is only looked up here:
    /// it is handed back through `function` and runs after the mutex is released, since it may wait on another
    /// service for a long time.
    Reply defaultReply(const RecordedRequest& request, const QString& anonKey, const QUrl& base,
                       FunctionHandler& function)
    {
        if (request.headers.value("apikey") != anonKey.toUtf8() && request.path != u"auth/v1/authorize")
            return authError(401, QStringLiteral("Invalid API key"));
        const QString route = request.route();
        if (route == u"POST auth/v1/token") {
            if (request.query.queryItemValue(QStringLiteral("grant_type")) != u"refresh_token")
                return authError(400, QStringLiteral("unsupported grant type"));
            const QString refresh = request.jsonBody().value(QStringLiteral("refresh_token")).toString();
            // Each refresh token renews once.
            const RefreshGrant grant = records.refreshTokens.take(tokenDigest(refresh));
            if (refresh.isEmpty() || grant.userId.isEmpty())
                return Reply::json(400,
                                   {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                    {QStringLiteral("error_description"), QStringLiteral("Invalid Refresh Token")}});
            const IssuedTokens tokens = issue(grant.userId, options.tokenLifetime, grant.sessionId);
            keepRecords();
            return Reply::json(200, tokenJson(tokens));
        }
        if (route == u"GET auth/v1/user") {
            const QString userId = bearerUser(request);
            if (userId.isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            return Reply::json(200, userJson(records.users.value(userId)));
        }
        if (route == u"POST auth/v1/logout") {
            const std::optional<AccessGrant> grant = bearerGrant(request);
            if (!grant)
                return authError(401, QStringLiteral("invalid JWT"));
            // The sign-in ends as a whole: its refresh token goes with its access tokens.
            records.accessTokens.removeIf(
                [&](const auto& entry) { return entry.value().sessionId == grant->sessionId; });
            records.refreshTokens.removeIf(
                [&](const auto& entry) { return entry.value().sessionId == grant->sessionId; });
            keepRecords();
            Reply reply;
            reply.status = 204;
            return reply;
        }
        if (route == u"POST auth/v1/magiclink") {
            const QJsonObject body = request.jsonBody();
            const QString email = body.value(QStringLiteral("email")).toString();
            if (email.isEmpty())
                return authError(400, QStringLiteral("An email address is required"));
            if (!options.deliverMagicLink)
                return Reply::json(200, {});
            if (!isPlainEmailAddress(email))
                return authError(400, QStringLiteral("Unable to validate email address: invalid format"));
            QString redirect = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
            if (redirect.isEmpty())
                redirect = body.value(QStringLiteral("redirect_to")).toString();
            if (!isAllowedCallback(redirect))
                return authError(400, QStringLiteral("redirect_to is not an allowed callback URL"));
            const IssuedTokens tokens = issue(userWithEmail(email), options.tokenLifetime);
            keepRecords();
            options.deliverMagicLink(email, QUrl(callbackWithTokens(tokens)));
            return Reply::json(200, {});
        }
        if (route == u"GET auth/v1/authorize") {
            // The provider's page signs a user in at once and sends the browser to the callback: the local user
            // of that provider, or, at the end of a link, the user who asked, now with that provider too. Any page
            // can send a browser here, so the tokens only ever go to the application's own callback.
            const QString provider = request.query.queryItemValue(QStringLiteral("provider"));
            const QString redirect = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
            if (provider != u"google" && provider != u"apple")
                return authError(400, QStringLiteral("Unsupported provider: provider is not enabled"));
            if (!isAllowedCallback(redirect))
                return authError(400, QStringLiteral("redirect_to is not an allowed callback URL"));
            const QString linkingUser = linkRequests.take(request.query.queryItemValue(QStringLiteral("link")));
            const QString userId = linkingUser.isEmpty() ? QStringLiteral("user-") + provider : linkingUser;
            User user = records.users.value(userId);
            if (user.id.isEmpty())
                user = {userId, provider + QStringLiteral("@example.com"), {}, {}};
            if (!user.providers.contains(provider))
                user.providers.append(provider);
            records.users.insert(user.id, user);
            const IssuedTokens tokens = issue(user.id, options.tokenLifetime);
            keepRecords();
            Reply reply;
            reply.status = 302;
            reply.headers.append({"Location", callbackWithTokens(tokens).toUtf8()});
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
            QUrlQuery query = request.query;
            query.addQueryItem(QStringLiteral("link"), link);
            url.setQuery(query);
            return Reply::json(200, {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        }
        if (request.method == "POST" && request.path.startsWith(u"functions/v1/")) {
            if (bearerUser(request).isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            const QString name = request.path.mid(13);
            if (const auto handler = functions.constFind(name); handler != functions.constEnd()) {
                function = *handler;
                return Reply();
            }
            return authError(404, QStringLiteral("Function not found"));
        }
        return authError(404, QStringLiteral("Not found"));
    }
};

AccountService::AccountService(QString anonKey, int port) : AccountService(optionsWith(std::move(anonKey), port)) {}

AccountService::AccountService(Options options)
    : m_anonKey(options.records.anonKey.isEmpty() ? randomToken(16) : options.records.anonKey),
      m_state(std::make_unique<State>(std::move(options)))
{
    State* state = m_state.get();
    state->records.anonKey = m_anonKey;
    const auto handle = [this, state](const httplib::Request& in, httplib::Response& out) {
        RecordedRequest request;
        request.method = QByteArray::fromStdString(in.method);
        request.path = QString::fromStdString(in.path).mid(1);
        QUrlQuery query;
        for (const auto& [key, value] : in.params)
            query.addQueryItem(QString::fromStdString(key), QString::fromStdString(value));
        request.query = query;
        for (const auto& [key, value] : in.headers)
            request.headers.insert(QByteArray::fromStdString(key).toLower(), QByteArray::fromStdString(value));
        request.body = QByteArray::fromStdString(in.body);

        Reply reply;
        FunctionHandler function;
        {
            std::unique_lock lock(state->mutex);
            if (state->options.recordRequests)
                state->requests.append(request);
            std::deque<Reply>& queue = state->scripted[request.route()];
            if (!queue.empty()) {
                reply = queue.front();
                queue.pop_front();
            } else {
                try {
                    reply = state->defaultReply(request, m_anonKey, baseURL(), function);
                } catch (const std::runtime_error& error) {
                    qWarning().noquote() << "The account service could not keep its records:" << error.what();
                    reply = authError(500, QStringLiteral("The account service could not keep its records."));
                }
            }
            if (reply.hold) {
                ++state->held;
                const quint64 generation = state->releaseGeneration;
                state->released.wait(lock, [state, generation] { return state->releaseGeneration != generation; });
                --state->held;
            }
        }
        if (function)
            reply = function(request);
        out.status = reply.status;
        for (const auto& [name, value] : reply.headers)
            out.set_header(name.toStdString(), value.toStdString());
        if (reply.dropConnection) {
            out.set_content_provider(1024, reply.contentType.toStdString(),
                                     [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (!reply.body.isEmpty())
            out.set_content(reply.body.toStdString(), reply.contentType.toStdString());
    };
    const char* anyPath = R"(/.*)";
    state->server.Get(anyPath, handle);
    state->server.Post(anyPath, handle);
    state->server.Put(anyPath, handle);
    state->server.Delete(anyPath, handle);
    state->server.set_payload_max_length(kLargestRequestBody);
    const int port = state->options.port;
    state->port = port == 0 ? state->server.bind_to_any_port("127.0.0.1")
                            : (state->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (state->port <= 0)
        throw std::runtime_error("the account service could not listen on 127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // A stop() before the loop runs would be missed and leave the thread listening for ever.
    while (!state->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

AccountService::~AccountService()
{
    releaseHeldReplies();
    m_state->server.stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

QUrl AccountService::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_state->port));
}

int AccountService::port() const
{
    return m_state->port;
}

void AccountService::enqueue(const QString& route, Reply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scripted[route].push_back(std::move(reply));
}

void AccountService::setFunctionHandler(const QString& name, FunctionHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->functions.insert(name, std::move(handler));
}

void AccountService::releaseHeldReplies()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->releaseGeneration;
    }
    m_state->released.notify_all();
}

int AccountService::heldCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

QList<AccountService::RecordedRequest> AccountService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

QList<AccountService::RecordedRequest> AccountService::requests(const QString& route) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests()) {
        if (request.route() == route)
            matching.append(request);
    }
    return matching;
}

AccountService::IssuedTokens AccountService::issueSession(const User& user, double expiresIn)
{
    std::lock_guard lock(m_state->mutex);
    m_state->records.users.insert(user.id, user);
    const IssuedTokens tokens = m_state->issue(user.id, expiresIn);
    m_state->keepRecords();
    return tokens;
}

bool AccountService::acceptsAccessToken(const QString& token) const
{
    std::lock_guard lock(m_state->mutex);
    RecordedRequest request;
    request.headers.insert("authorization", "Bearer " + token.toLatin1());
    return m_state->bearerGrant(request).has_value();
}

QJsonObject AccountService::userJson(const User& user)
{
    QJsonArray identities;
    for (const QString& provider : user.providers)
        identities.append(QJsonObject{{QStringLiteral("provider"), provider}});
    QJsonObject object{{QStringLiteral("id"), user.id},
                       {QStringLiteral("identities"), identities},
                       {QStringLiteral("user_metadata"), user.metadata}};
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

} // namespace vesper::accountservice
