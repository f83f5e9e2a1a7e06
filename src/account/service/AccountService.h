#pragma once

#include "account/service/AccountRecords.h"
#include "account/service/ServiceRoutes.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace vesper::accountservice {

struct WireReply;
struct WireRequest;

/// An account service on 127.0.0.1 over real HTTP: the auth endpoints (token refresh, user, logout, authorize,
/// magic link, identity linking) and backend functions, with its own users and tokens. Every request but the
/// browser's authorize page must carry the public key, and tokens only ever go to the one callback URL. Tests can
/// also queue scripted replies per route, hold replies until released, drop connections, and read back every request.
class AccountService
{
public:
    struct RecordedRequest
    {
        QByteArray method;
        /// Without the leading slash, e.g. "auth/v1/token".
        QString path;
        QUrlQuery query;
        /// Header names lower-cased.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;

        /// For a backend function: by when its answer must be ready, a little before the service gives up on the
        /// request (which counts from its arrival, the wait for a free thread included); the end of time otherwise.
        std::chrono::steady_clock::time_point answerBy = std::chrono::steady_clock::time_point::max();
        /// For a backend function: the user its bearer token belongs to, as the service's records have them. Set by
        /// the service, never taken from what the request says.
        std::optional<ServiceUser> caller;

        /// "<METHOD> <path>", the key of the scripted replies.
        QString route() const { return QString::fromLatin1(method) + u' ' + path; }
        QJsonObject jsonBody() const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        /// Extra headers, e.g. a Location.
        QList<QPair<QByteArray, QByteArray>> headers;
        /// Sends the status and headers, then closes the connection before the body.
        bool dropConnection = false;
        /// Waits until releaseHeldReplies() before answering.
        bool hold = false;

        static Reply json(int status, const QJsonObject& body);
    };

    using User = ServiceUser;

    struct IssuedTokens
    {
        QString accessToken;
        QString refreshToken;
        double expiresIn = 0;
    };

    using FunctionHandler = std::function<Reply(const RecordedRequest&)>;

    struct Options
    {
        /// The key, users and tokens to start with; a random key when they have none.
        AccountRecords records;
        /// A free port when 0.
        int port = 0;
        /// Given the records after every change, to keep them; it may throw std::runtime_error.
        std::function<void(const AccountRecords&)> persist;
        /// Hands a magic link to the user; without it a magic-link request is only acknowledged.
        std::function<void(const QString& email, const QUrl& link)> deliverMagicLink;
        /// The one callback URL that sign-ins end at.
        QString callbackURL = QStringLiteral("vesper://auth-callback");
        /// Seconds for which a token issued by a sign-in or a refresh is accepted.
        int tokenLifetime = 3600;
        /// Keeps every request for requests(); a long-running service has no use for them.
        bool recordRequests = true;
        /// Milliseconds within which a request's head must have arrived, and within which, once its answer is
        /// ready, the rest must be read and the answer written; a connection still at it is closed.
        int requestDeadlineMs = 10 * 1000;
        /// Milliseconds within which a backend function's request must be answered as a whole, from the arrival of
        /// its head; a connection still waiting then is closed. Functions run on threads of their own.
        int functionDeadlineMs = 65 * 1000;
        /// The application reaches the service in its own process (answerInProcess()): over the network only the
        /// browser's sign-in page is answered, and only on a port of its own while openBrowserPage() holds.
        bool browserPageOnly = false;
        /// The browser's pages are answered only over connections of the service's own user (the kernel names the
        /// owner of each connection's other end): another user of the computer neither uses up a sign-in's one-time
        /// address nor makes codes, and gets "not found". For a service of this computer's user.
        bool pagesOnlyForItsUser = false;
    };

    /// Listens on a free port of 127.0.0.1; a random public key unless one is given.
    explicit AccountService(QString anonKey = QString(), int port = 0);
    explicit AccountService(Options options);
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    /// "http://127.0.0.1:<port>".
    QUrl baseURL() const;
    int port() const;
    const QString& anonKey() const { return m_anonKey; }

    /// What the route that takes a request asks of it (the method, and the path from its "/" without the query),
    /// as the route table gives it; nothing when no route takes the request.
    static std::optional<RouteTerms> routeTermsOf(std::string_view method, std::string_view path);

    /// The next request to the route ("POST auth/v1/token", "POST functions/v1/feedback") gets this reply.
    void enqueue(const QString& route, Reply reply);
    /// Answers the named backend function while no scripted reply waits; the default is 404.
    void setFunctionHandler(const QString& name, FunctionHandler handler);
    void releaseHeldReplies();
    /// How many requests are being held right now.
    int heldCount() const;

    /// Answers a request of this process without a socket, on the service's own threads (the backend functions on
    /// theirs); `answered` runs there with the reply. Requests beyond the waiting bound are dropped unanswered.
    void answerInProcess(RecordedRequest request, std::function<void(const Reply&)> answered);

    /// The browser's page of the one sign-in or link that the application waits for, and what its callback is
    /// bound to.
    struct BrowserPage
    {
        /// The page on this service ("/auth/v1/authorize?...") that the sign-in sends the browser to.
        QUrl page;
        QString provider;
        QString codeChallenge;
        /// Told why, in the user's words, when the sign-in can no longer finish through the page (its one-time
        /// address was asked for again once used). Called on a thread of the service with its lock held: it only
        /// hands the news on.
        std::function<void(const QString& why)> lost;
    };
    /// With `browserPageOnly`: listens for this sign-in's page alone, on a new port that the system picks. A request
    /// of the page for another provider, challenge or link is refused before a code is made, and the codes made for
    /// this sign-in are never dropped for others. Returns a one-time address on that port that sends the browser on
    /// to the page, so that the page's state and challenge need not be given to the browser where every user can
    /// read them; an empty URL when no port could be opened, with why in `failure`.
    QUrl openBrowserPage(BrowserPage page, QString* failure = nullptr);
    /// Stops listening for the browser (its port is closed, and connections are refused); codes already made can
    /// still be redeemed in process.
    void closeBrowserPage();
    bool isBrowserPageOpen() const;

    QList<RecordedRequest> requests() const;
    QList<RecordedRequest> requests(const QString& route) const;

    /// Adds the user and issues a session for them, valid for the given seconds.
    IssuedTokens issueSession(const User& user, double expiresIn = 3600);
    /// Access tokens the service still accepts.
    bool acceptsAccessToken(const QString& token) const;
    /// A user object in the service's JSON form.
    static QJsonObject userJson(const User& user);

private:
    /// What the service answers to a request, however it came.
    Reply respond(const RecordedRequest& request);
    /// The same for a request that came over a socket, as the HTTP parser read it.
    WireReply answerOf(const WireRequest& in);

    struct State;
    QString m_anonKey;
    std::unique_ptr<State> m_state;
};

} // namespace vesper::accountservice
