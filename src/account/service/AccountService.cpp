/*
 * Answers the account service's requests, whether they come over a local socket or from the
 * application itself. Socket requests pass the listener and the wire module's parser, and
 * answerOf() translates them; requests in process skip the parser, and both meet in respond().
 * There a scripted reply goes before the state's default one, and a function handler runs last.
 * The state's mutex guards the records, scripts, handlers and open page, and is let go while a
 * reply is held or a function runs. Thread-local values carry a request's socket and deadline past
 * the parser to respond().
 */
#include "account/service/AccountService.h"

#include "account/service/HttpWire.h"
#include "account/service/ServiceState.h"
#include "platform/Logging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <poll.h>

namespace vesper::accountservice {

namespace {

using SteadyClock = std::chrono::steady_clock;

/// How long before the service gives up on a backend function's request the function's answer is due: time to write
/// it, so that the request ends with the function's own message rather than a closed connection.
constexpr auto kAnswerMargin = std::chrono::seconds(2);

/// The socket of the request that this thread answers.
thread_local int answeredSocket = -1;
/// When the service gives up on the request that this thread answers.
thread_local SteadyClock::time_point answeredDeadline = SteadyClock::time_point::max();

/// Whether the one who sent the request this thread answers has closed the connection: an answer would go nowhere,
/// and what it changes (a refresh token used up) would be lost to them.
bool callerHasGone()
{
    // Requests in process leave the socket at -1, so they are never taken for abandoned.
    if (answeredSocket < 0)
        return false;
    // A time-out of 0 looks without waiting, as the state's mutex is held here. POLLRDHUP has to
    // be asked for, while POLLHUP and POLLERR are reported regardless; a caller that closed just
    // its sending side counts as gone too.
    pollfd descriptor{answeredSocket, POLLRDHUP, 0};
    return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

AccountService::Options optionsWith(QString anonKey, int port)
{
    AccountService::Options options;
    options.records.anonKey = std::move(anonKey);
    options.port = port;
    return options;
}

} // namespace

AccountService::Reply authError(int status, const QString& message)
{
    return AccountService::Reply::json(status, {{QStringLiteral("message"), message}});
}

QJsonObject AccountService::RecordedRequest::jsonBody() const
{
    // A body that is not a JSON object gives an empty one, so its fields read as absent.
    return QJsonDocument::fromJson(body).object();
}

AccountService::Reply AccountService::Reply::json(int status, const QJsonObject& body)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

AccountService::AccountService(QString anonKey, int port) : AccountService(optionsWith(std::move(anonKey), port)) {}

// The key is copied out of the options before they are moved into the state; this relies on
// m_anonKey being declared ahead of m_state in the class.
AccountService::AccountService(Options options)
    : m_anonKey(options.records.anonKey.isEmpty() ? randomToken(16) : options.records.anonKey),
      m_state(std::make_unique<State>(std::move(options)))
{
    State* state = m_state.get();
    // A key generated above must reach the records too, since recordsFromJson() refuses a set
    // whose key is empty.
    state->records.anonKey = m_anonKey;
    // Over a socket, a request goes through the HTTP parser of the wire module, opened then; the application's own
    // requests reach respond() without it.
    const auto answerOverTheWire = [this, state](WireStream& stream, SteadyClock::time_point deadline, bool function) {
        // Requests may arrive together, but the parser is opened once. A failure counts as that
        // one time: the server stays null and later requests are refused without another try.
        std::call_once(state->serverMade, [this, state] {
            QString failure;
            const HttpWire* wire = httpWire(&failure);
            if (!wire) {
                qCWarning(logging::account).noquote() << "The account service cannot read requests:" << failure;
                return;
            }
            state->server =
                wire->makeServer([this](const WireRequest& in) { return answerOf(in); }, kLargestRequestBody);
        });
        if (!state->server) {
            refuse(stream.socket(), 500, "Internal Server Error", "The service cannot read requests.");
            return;
        }
        // respond() reads these two further down the same call. They are reset afterwards so that
        // a request in process, if this thread answers one later, does not poll an old socket or
        // inherit a deadline.
        answeredSocket = stream.socket();
        answeredDeadline = function ? deadline : SteadyClock::time_point::max();
        state->server->answer(stream);
        answeredSocket = -1;
        answeredDeadline = SteadyClock::time_point::max();
    };
    // A route whose row needs no key (the browser's pages) is answered without it; so is a route that a test scripted.
    const auto answersWithoutKey = [state](std::string_view method, std::string_view path) {
        if (const std::optional<RouteTerms> terms = routeTermsOf(method, path); terms && !terms->needsKey)
            return true;
        if (!path.starts_with('/'))
            return false;
        // GET and "/a/b" give "GET a/b": scripts are looked up without the leading slash, which
        // answerOf() drops from request paths as well.
        const QString route = QString::fromLatin1(method.data(), qsizetype(method.size())) + u' ' +
                              QString::fromLatin1(path.data() + 1, qsizetype(path.size() - 1));
        std::lock_guard lock(state->mutex);
        const auto scripted = state->scripted.constFind(route);
        // respond() leaves an empty queue behind for a route it was asked for, so finding the
        // route is not enough.
        return scripted != state->scripted.constEnd() && !scripted->empty();
    };
    state->listener = std::make_unique<GuardedListener>(
        answerOverTheWire, m_anonKey.toStdString(), std::chrono::milliseconds(state->options.requestDeadlineMs),
        std::chrono::milliseconds(state->options.functionDeadlineMs), answersWithoutKey);
    // Both restrictions are set before listen() opens the port, so that no request gets in ahead
    // of them.
    if (state->options.browserPageOnly)
        state->listener->answerOnlyTheBrowsersPage();
    if (state->options.pagesOnlyForItsUser)
        state->listener->keepTheBrowsersPagesToItsUser();
    state->port = state->listener->listen(state->options.port, !state->options.browserPageOnly);
    if (state->port <= 0)
        throw std::runtime_error("the account service could not listen on 127.0.0.1");
}

WireReply AccountService::answerOf(const WireRequest& in)
{
    RecordedRequest request;
    request.method = QByteArray::fromStdString(in.method);
    request.path = QString::fromStdString(in.path).mid(1);
    QUrlQuery query;
    for (const auto& [key, value] : in.params)
        query.addQueryItem(QString::fromStdString(key), QString::fromStdString(value));
    request.query = query;
    // Header names are lowered because HTTP ignores their case, while lookups here use one
    // spelling, such as "authorization".
    for (const auto& [key, value] : in.headers)
        request.headers.insert(QByteArray::fromStdString(key).toLower(), QByteArray::fromStdString(value));
    request.body = QByteArray::fromStdString(in.body);

    const Reply reply = respond(request);
    WireReply out;
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        out.headers.emplace_back(name.toStdString(), value.toStdString());
    out.contentType = reply.contentType.toStdString();
    out.dropConnection = reply.dropConnection;
    out.body = reply.body.toStdString();
    return out;
}

AccountService::Reply AccountService::respond(const RecordedRequest& request)
{
    State* state = m_state.get();
    Reply reply;
    FunctionHandler function;
    {
        std::unique_lock lock(state->mutex);
        // Looked at last thing before the request changes anything: it may have waited long for a thread.
        if (callerHasGone()) {
            reply.status = 499;
            return reply;
        }
        if (state->options.recordRequests)
            state->requests.append(request);
        std::deque<Reply>& queue = state->scripted[request.route()];
        if (!queue.empty()) {
            reply = queue.front();
            queue.pop_front();
        } else {
            try {
                // The state may fill in `function` instead of finishing the reply; the handler is
                // then called below, after the lock is released. A scripted reply leaves it empty
                // and stands as it is.
                reply = state->defaultReply(request, m_anonKey, baseURL(), function);
            } catch (const std::runtime_error& error) {
                qCWarning(logging::account).noquote()
                    << "The account service could not keep its records:" << error.what();
                reply = authError(500, QStringLiteral("The account service could not keep its records."));
            }
        }
        if (reply.hold) {
            ++state->held;
            // A reply held at generation 3 waits until the count moves on, so a stray wake-up
            // sends it back to waiting, and a release made before it was held does not free it.
            // Waiting gives up the mutex, so other requests go on.
            const quint64 generation = state->releaseGeneration;
            state->released.wait(lock, [state, generation] { return state->releaseGeneration != generation; });
            --state->held;
        }
    }
    // The handler runs without the mutex, so a slow one does not block other requests, and it may
    // itself call methods that take the lock.
    if (function) {
        RecordedRequest timed = request;
        // A deadline 70 seconds away makes the answer due in 68, unless answerBy is already
        // earlier. Requests in process have no thread deadline and keep the answerBy they were
        // given.
        if (answeredDeadline != SteadyClock::time_point::max())
            timed.answerBy = std::min(timed.answerBy, answeredDeadline - kAnswerMargin);
        reply = function(timed);
    }
    return reply;
}

void AccountService::answerInProcess(RecordedRequest request, std::function<void(const Reply&)> answered)
{
    const std::optional<RouteTerms> terms =
        routeTermsOf(request.method.toStdString(), '/' + request.path.toStdString());
    const bool function = terms && terms->deadline == RouteDeadline::function;
    // As over a socket, the function's answer is due a while after the request arrives, whatever it waits for.
    if (function)
        request.answerBy =
            SteadyClock::now() + std::chrono::milliseconds(m_state->options.functionDeadlineMs) - kAnswerMargin;
    m_state->listener->answerInProcess(
        function, [this, request = std::move(request), answered = std::move(answered)] { answered(respond(request)); });
}

QUrl AccountService::openBrowserPage(BrowserPage page, QString* failure)
{
    {
        // Whatever asks for the last page from now on finds nothing, before the new one is there.
        std::lock_guard lock(m_state->mutex);
        m_state->openPage.reset();
    }
    int error = 0;
    // The port is opened without holding the mutex. If that fails, the previous page is already
    // gone and the caller gets an empty address.
    const int port = m_state->listener->openPagePort(error);
    if (port <= 0) {
        if (failure)
            *failure = QStringLiteral("Cannot listen on 127.0.0.1: ") + QString::fromLocal8Bit(std::strerror(error));
        return QUrl();
    }
    QUrl entry = baseURL();
    entry.setPort(port);
    std::lock_guard lock(m_state->mutex);
    State::OpenPage open{std::move(page), QString(), QString()};
    // The page lies on the same port as the address that leads to it.
    open.page.page.setPort(port);
    open.link = QUrlQuery(open.page.page).queryItemValue(QStringLiteral("link"));
    // The entry path is a fixed prefix plus 32 random hex digits, so each opening has its own
    // address. It is kept without the leading slash, like request paths; the address gets the
    // slash back.
    open.entryPath =
        QString::fromLatin1(kPageEntryPath.data() + 1, qsizetype(kPageEntryPath.size() - 1)) + randomToken(16);
    entry.setPath(u'/' + open.entryPath);
    // The page is published only when complete, so a request sees either no page or one with its
    // link and path set.
    m_state->openPage = std::move(open);
    return entry;
}

void AccountService::closeBrowserPage()
{
    m_state->listener->closePagePort();
    std::lock_guard lock(m_state->mutex);
    m_state->openPage.reset();
}

bool AccountService::isBrowserPageOpen() const
{
    return m_state->listener->isPagePortOpen();
}

AccountService::~AccountService()
{
    // A held reply ends only through a release. Stopping first would hang if stop() waits for the
    // threads that are answering.
    releaseHeldReplies();
    m_state->listener->stop();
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
        // The count changes under the mutex, so a waiter cannot miss it between its test and
        // falling asleep. The wake-up follows once the lock is free for the woken threads to take.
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
    // requests() locks for itself and returns a copy, so the filtering runs without the mutex.
    for (const RecordedRequest& request : requests()) {
        if (request.route() == route)
            matching.append(request);
    }
    return matching;
}

AccountService::IssuedTokens AccountService::issueSession(const User& user, double expiresIn)
{
    std::lock_guard lock(m_state->mutex);
    // The user goes in before the tokens are issued, because recordsFromJson() refuses a grant
    // whose user is unknown.
    m_state->records.users.insert(user.id, user);
    const IssuedTokens tokens = m_state->issue(user.id, expiresIn);
    m_state->keepRecords();
    return tokens;
}

bool AccountService::acceptsAccessToken(const QString& token) const
{
    std::lock_guard lock(m_state->mutex);
    // A request with nothing but this header puts the token through the state's own bearer check,
    // so there is no second rule to keep in step.
    RecordedRequest request;
    request.headers.insert("authorization", "Bearer " + token.toLatin1());
    return m_state->bearerGrant(request).has_value();
}

// Differs from the stored form: a provider "email" becomes the identity {"provider": "email"}, and
// the metadata is named user_metadata, so this output cannot be read back by userFromJson().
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
