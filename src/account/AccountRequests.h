#pragma once

#include "account/AuthConfig.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace vesper::account {

/// One request to the account service, before it is sent.
struct ServiceRequest
{
    /// Which time-out applies: 60 s for the auth endpoints, 70 s for backend functions.
    enum class Deadline { request, function };

    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    Deadline deadline = Deadline::request;

    QByteArray header(const QByteArray& name) const;
};

/// What came back: any HTTP status, with its body.
struct ServiceReply
{
    int statusCode = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
};

/// What binds a browser sign-in or identity link to the request that started it: the `state` its callback must
/// carry back (in the callback URL's own query, which the service keeps), and the S256 challenge of the verifier
/// that the starter keeps to redeem the callback's code.
struct BrowserBinding
{
    QString state;
    QString codeChallenge;
};

/// The callback URL the service is to send the browser to, carrying the binding's state.
QString boundCallbackURL(const AuthConfig& config, const BrowserBinding& binding);

// The requests of the account service. Each needs the base URL it names: callers check it first. Query values are
// percent-encoded; tokens go only into headers and bodies, never into a URL.
ServiceRequest currentUserRequest(const AuthConfig& config, const QString& accessToken);
ServiceRequest logoutRequest(const AuthConfig& config, const QString& accessToken);
ServiceRequest refreshRequest(const AuthConfig& config, const QString& refreshToken);
ServiceRequest functionRequest(const AuthConfig& config, const QString& name, const QByteArray& body,
                               const QString& accessToken);
/// Asks the service to e-mail a sign-in link to the address, creating the account when there is none.
ServiceRequest magicLinkRequest(const AuthConfig& config, const QString& email);
/// Asks for the provider's page that links its identity to the signed-in user.
ServiceRequest identityLinkRequest(const AuthConfig& config, const QString& provider, const QString& accessToken,
                                   const BrowserBinding& binding);
/// Redeems the code of a browser sign-in's callback with the verifier of its challenge.
ServiceRequest codeExchangeRequest(const AuthConfig& config, const QString& code, const QString& verifier);

/// The page that signs in with the provider and then sends the browser to the callback URL.
QUrl authorizeURL(const AuthConfig& config, const QString& provider, const BrowserBinding& binding);

} // namespace vesper::account
