/*
 * Builds the requests of the account service as plain values; nothing is sent here. Each request
 * builder joins a path to a base URL of the configuration, lets makeRequest set the method and the
 * "apikey" header, and then adds the bearer token or JSON body its endpoint takes. A browser
 * sign-in spans several calls: authorizeURL or identityLinkRequest puts the state and challenge of
 * one BrowserBinding into the page's query, and codeExchangeRequest later sends the verifier
 * behind that challenge. No state is kept in between, so the caller must hold on to the state and
 * the verifier until the callback arrives.
 */
#include "account/AccountRequests.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace vesper::account {

namespace {

// Leaves the body empty and the deadline at Deadline::request, which functionRequest alone
// changes.
ServiceRequest makeRequest(const QByteArray& method, const QUrl& url, const AuthConfig& config)
{
    ServiceRequest request;
    request.method = method;
    request.url = url;
    request.headers.append(qMakePair(QByteArray("apikey"), config.anonKey.toUtf8()));
    return request;
}

// Appends without looking for an earlier Authorization header, so call it once per request.
void addBearer(ServiceRequest& request, const QString& accessToken)
{
    request.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + accessToken.toUtf8()));
}

void addJsonBody(ServiceRequest& request, const QJsonObject& body)
{
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QUrl authURL(const AuthConfig& config, const QString& path)
{
    // An absent base URL becomes an empty one: the result is then a bare path such as
    // "/auth/v1/user", without scheme or host, and no error is raised.
    return endpointURL(config.supabaseURL.value_or(QUrl()), path);
}

/// The endpoint with exactly these query items, in this order.
QUrl authURL(const AuthConfig& config, const QString& path, const QList<QPair<QString, QString>>& items)
{
    QUrl url = authURL(config, path);
    QUrlQuery query;
    for (const auto& [name, value] : items)
        query.addQueryItem(name, value);
    // Replaces the whole query, so nothing of a query in the base URL would survive here.
    url.setQuery(query);
    return url;
}

/// The query items that bind a provider's page to its starter, after the provider.
QList<QPair<QString, QString>> providerPageItems(const AuthConfig& config, const QString& provider,
                                                 const BrowserBinding& binding)
{
    return {{QStringLiteral("provider"), provider},
            // Its own query escaped: a second "?" in a request's target is more than some services read.
            {QStringLiteral("redirect_to"),
             QString::fromLatin1(QUrl::toPercentEncoding(boundCallbackURL(config, binding), ":/"))},
            {QStringLiteral("code_challenge"), binding.codeChallenge},
            {QStringLiteral("code_challenge_method"), QStringLiteral("s256")}};
}

} // namespace

QString boundCallbackURL(const AuthConfig& config, const BrowserBinding& binding)
{
    // The state is joined on unescaped, so it must consist of characters that may stand in a query
    // value: a "&" would end it early. The "?" is right only because a valid callback has no query
    // of its own.
    return config.callbackURLText() + QStringLiteral("?state=") + binding.state;
}

// The first match wins, in any letter case, as HTTP header names are case-insensitive. An absent
// header and an empty one both give an empty array.
QByteArray ServiceRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

ServiceRequest currentUserRequest(const AuthConfig& config, const QString& accessToken)
{
    ServiceRequest request = makeRequest("GET", authURL(config, QStringLiteral("auth/v1/user")), config);
    addBearer(request, accessToken);
    return request;
}

ServiceRequest logoutRequest(const AuthConfig& config, const QString& accessToken)
{
    ServiceRequest request = makeRequest("POST", authURL(config, QStringLiteral("auth/v1/logout")), config);
    addBearer(request, accessToken);
    return request;
}

// Needs no bearer token: the refresh token in the body is the credential, so the request still
// works once the access token has expired. It shares its path with codeExchangeRequest, and the
// grant_type tells the two apart.
ServiceRequest refreshRequest(const AuthConfig& config, const QString& refreshToken)
{
    QUrl url = authURL(config, QStringLiteral("auth/v1/token"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    url.setQuery(query);
    ServiceRequest request = makeRequest("POST", url, config);
    addJsonBody(request, {{QStringLiteral("refresh_token"), refreshToken}});
    return request;
}

ServiceRequest functionRequest(const AuthConfig& config, const QString& name, const QByteArray& body,
                               const QString& accessToken)
{
    // The name becomes part of the path, and the body is sent as given under a JSON content type,
    // so the caller must pass JSON that is already serialized.
    ServiceRequest request = makeRequest(
        "POST", endpointURL(config.functionsURL.value_or(QUrl()), QStringLiteral("functions/v1/") + name), config);
    request.deadline = ServiceRequest::Deadline::function;
    request.headers.prepend(qMakePair(QByteArray("Accept"), QByteArray("application/json")));
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    addBearer(request, accessToken);
    request.body = body;
    return request;
}

ServiceRequest magicLinkRequest(const AuthConfig& config, const QString& email)
{
    // One string feeds both the query and the body, so the two redirects cannot differ. It is the
    // plain callback text, without the state that boundCallbackURL adds.
    const QString redirect = config.callbackURLText();
    ServiceRequest request = makeRequest(
        "POST", authURL(config, QStringLiteral("auth/v1/magiclink"), {{QStringLiteral("redirect_to"), redirect}}),
        config);
    addJsonBody(request, {{QStringLiteral("email"), email},
                          {QStringLiteral("create_user"), true},
                          {QStringLiteral("redirect_to"), redirect}});
    return request;
}

// The bearer token tells the service whose account the identity joins. A header cannot travel in a
// plain link, so this is a request, whereas authorizeURL is only an address.
ServiceRequest identityLinkRequest(const AuthConfig& config, const QString& provider, const QString& accessToken,
                                   const BrowserBinding& binding)
{
    ServiceRequest request = makeRequest("GET",
                                         authURL(config, QStringLiteral("auth/v1/user/identities/authorize"),
                                                 providerPageItems(config, provider, binding)),
                                         config);
    addBearer(request, accessToken);
    return request;
}

// The verifier must be the one whose challenge went out with the provider's page; one from another
// attempt does not match the code.
ServiceRequest codeExchangeRequest(const AuthConfig& config, const QString& code, const QString& verifier)
{
    ServiceRequest request = makeRequest(
        "POST",
        authURL(config, QStringLiteral("auth/v1/token"), {{QStringLiteral("grant_type"), QStringLiteral("pkce")}}),
        config);
    addJsonBody(request, {{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), verifier}});
    return request;
}

QUrl authorizeURL(const AuthConfig& config, const QString& provider, const BrowserBinding& binding)
{
    return authURL(config, QStringLiteral("auth/v1/authorize"), providerPageItems(config, provider, binding));
}

} // namespace vesper::account
