#pragma once

#include "account/service/AccountRecords.h"
#include "account/service/AccountService.h"
#include "account/service/GuardedListener.h"
#include "account/service/HttpWire.h"

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QTimeZone>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace vesper::accountservice {

/// An error answer with the service's message.
AccountService::Reply authError(int status, const QString& message);

/// The service's users, tokens and sign-ins under way, and what answers its routes; one mutex guards it all. The
/// routes are State's functions, each group defined in a file of its own (TokenRoutes.cpp, UserRoutes.cpp,
/// MagicLinkRoutes.cpp, SignInPageRoutes.cpp, FunctionRoutes.cpp); ServiceRoutes.cpp holds the table that leads
/// a request to its route.
struct AccountService::State
{
    explicit State(Options givenOptions) : options(std::move(givenOptions)), records(options.records) {}

    Options options;
    /// The HTTP parser, made with the first request that comes over a socket.
    std::once_flag serverMade;
    std::unique_ptr<WireServer> server;
    std::unique_ptr<GuardedListener> listener;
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
    /// A sign-in that the provider's page finished, waiting to be redeemed once by whoever holds the verifier of
    /// its challenge. It makes no record until then.
    struct PendingCode
    {
        QString challenge;
        /// The user signing in, or the user adding the provider at the end of a link.
        QString userId;
        QString provider;
        QDateTime at;
    };
    QDateTime lastIssuedAt = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());
    /// By the digest of the code; in memory only, young and few.
    QHash<QString, PendingCode> pendingCodes;
    /// The sign-in whose page alone is answered while the application waits for it (browserPageOnly), with the
    /// link its page carries (empty for a sign-in); nothing when none waits.
    struct OpenPage
    {
        BrowserPage page;
        QString link;
        /// The path of its one-time address, and whether it was followed: it leads to the page once.
        QString entryPath;
        bool entryUsed = false;
    };
    std::optional<OpenPage> openPage;
    static constexpr qint64 kCodeLifetime = 5 * 60;
    static constexpr qsizetype kMostPendingCodes = 64;
    /// Seconds during which a refresh token already used renews again to the same pair.
    static constexpr qint64 kReuseGrace = 60;
    struct Rotation
    {
        IssuedTokens tokens;
        QDateTime at;
    };
    /// The pairs that refresh tokens renewed to lately, by the digest of the token used: in memory only.
    QHash<QString, Rotation> recentRotations;

    /// Issues tokens for the user; a new sign-in unless the session of a refresh is given.
    IssuedTokens issue(const QString& userId, double expiresIn, QString sessionId = QString())
    {
        if (sessionId.isEmpty())
            sessionId = randomToken(8);
        IssuedTokens tokens{randomToken(32), randomToken(16), expiresIn};
        const QDateTime expiresAt =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + qint64(expiresIn), QTimeZone::utc());
        records.accessTokens.insert(tokenDigest(tokens.accessToken), {userId, sessionId, expiresAt});
        // Strictly in the order of issue, so that the session cap always ends the older of two.
        lastIssuedAt = std::max(QDateTime::currentDateTimeUtc(), lastIssuedAt.addMSecs(1));
        records.refreshTokens.insert(tokenDigest(tokens.refreshToken), {userId, sessionId, lastIssuedAt});
        capSessionsOfUser(records, userId);
        return tokens;
    }

    /// Hands the records to whoever keeps them; called with the mutex held after every change.
    void keepRecords()
    {
        dropExpiredTokens(records, QDateTime::currentDateTimeUtc());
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

    /// The callback URL, with the query its starter gave it (the value that binds the callback to its sign-in)
    /// and nothing else.
    bool isAllowedCallbackWithQuery(const QString& redirect) const
    {
        const qsizetype query = redirect.indexOf(u'?');
        return isAllowedCallback(redirect.left(query)) && !redirect.contains(u'#');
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

    /// What a route is given besides its request: the service's address, and where a backend function's route
    /// hands the function back, to run once the mutex is released (it may wait on another service for long).
    struct RouteCall
    {
        const RecordedRequest& request;
        const QUrl& base;
        FunctionHandler& function;
    };
    using Route = Reply (State::*)(const RouteCall& call);

    /// One row of the route table: the requests it takes (a method, and a path from its "/"; a path that ends in
    /// "/*" takes every path below that folder), what it asks of them, and the route that answers them.
    struct RouteRow
    {
        std::string_view method;
        std::string_view path;
        RouteTerms terms;
        Route answer = nullptr;
    };
    /// The row that takes the request (ServiceRoutes.cpp): the row of its own path, else the row of the nearest
    /// folder above it; null when none does.
    static const RouteRow* rowOf(std::string_view method, std::string_view path);
    /// What the service itself answers; called with the mutex held. The request goes to its route in the table
    /// (ServiceRoutes.cpp), after its key is checked unless its route needs none.
    Reply defaultReply(const RecordedRequest& request, const QString& anonKey, const QUrl& base,
                       FunctionHandler& function);

    // Token routes (TokenRoutes.cpp).
    Reply tokenRoute(const RouteCall& call);
    /// Redeems a code of the provider's page with the verifier of its challenge: the user (made now, or given the
    /// provider) and a new sign-in. A code is tried once, whatever the outcome.
    Reply redeemCode(const RecordedRequest& request);
    Reply renewTokens(const RecordedRequest& request);

    // User routes (UserRoutes.cpp).
    Reply userRoute(const RouteCall& call);
    Reply logoutRoute(const RouteCall& call);

    // The e-mailed link (MagicLinkRoutes.cpp).
    Reply magicLinkRoute(const RouteCall& call);
    /// The user with this address, made when there is none yet; the address now signs them in by e-mail.
    QString userWithEmail(const QString& email);

    // The browser's pages and identity links (SignInPageRoutes.cpp).
    Reply authorizeRoute(const RouteCall& call);
    Reply pageEntryRoute(const RouteCall& call);
    Reply identityLinkRoute(const RouteCall& call);
    /// Drops the oldest code while there are too many, but never one of the sign-in whose page is open: false when
    /// only those are left, so that no code is made.
    bool makeRoomForACode();

    // Backend functions (FunctionRoutes.cpp).
    Reply functionRoute(const RouteCall& call);
};

} // namespace vesper::accountservice
