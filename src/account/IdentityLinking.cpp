/*
 * Links a further provider identity to the signed-in user. The session's linkIdentity gets a valid
 * access token, asks the service for the provider's page and opens it in the browser only if
 * isAllowedProviderURL accepts it. The pending sign-in handed to the browser step carries the
 * user's id, against which redeemSignInCode checks the account that comes back. After both waits
 * the code tests that the session still exists and that the same user is signed in.
 */
#include "account/IdentityLinking.h"

#include "account/AuthErrors.h"
#include "account/AuthReplies.h"
#include "account/AuthSessionManager.h"
#include "account/ServiceTransport.h"
#include "platform/Json.h"

namespace vesper::account {

QList<LoginMethod> linkableMethods(const AuthState& state)
{
    const QList<LoginMethod> linked = state.user ? state.user->linkedMethods : QList<LoginMethod>();
    QList<LoginMethod> methods;
    // The order here is the order of the result: with Google linked only Apple is left, and with
    // both linked the list is empty.
    for (const LoginMethod method : {LoginMethod::google, LoginMethod::apple}) {
        if (!linked.contains(method))
            methods.append(method);
    }
    return methods;
}

bool isAllowedProviderURL(const QUrl& url)
{
    if (url.scheme().isEmpty() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    const bool allowedScheme = scheme == u"https" || (scheme == u"http" && isLocalDevelopmentHost(url.host()));
    return allowedScheme && url.userName().isEmpty() && url.password().isEmpty();
}

QList<LoginMethod> AuthSessionManager::linkableMethods() const
{
    return account::linkableMethods(m_state);
}

QCoro::Task<> AuthSessionManager::linkIdentity(LoginMethod method)
{
    if (method == LoginMethod::email)
        co_return;
    // Without a user and tokens there is nothing to link to, so the request becomes an ordinary
    // sign-in with that provider.
    if (!m_state.isSignedIn() || !m_sessionTokens) {
        signIn(method);
        co_return;
    }
    // Copied before the first wait, because m_state may hold another user or none afterwards.
    const QString userId = m_state.user->id;
    if (!isConfigured())
        co_return;

    setBusy(true);
    // Shared, so it can still be read when this object is gone; once it is false no member may be
    // touched, not even to clear the busy flag.
    const std::shared_ptr<bool> alive = m_alive;
    // Every outcome that writes a text belongs to the user who asked; a sign-out or another user meanwhile is silent.
    const auto sameUser = [this, userId] { return m_state.isSignedIn() && m_state.user->id == userId; };
    const QString failedPrefix = QStringLiteral("Linking ") + displayName(method) + QStringLiteral(" failed: ");

    QString accessToken;
    try {
        accessToken = co_await validAccessToken();
    } catch (const DescribedError& error) {
        if (!*alive)
            co_return;
        if (sameUser())
            setStatusMessage(failedPrefix + error.description());
        setBusy(false);
        co_return;
    }
    if (!*alive)
        co_return;
    // The token was asked for on behalf of the earlier user, so no link is requested once that
    // user has gone.
    if (!sameUser()) {
        setBusy(false);
        co_return;
    }

    // One value serves both steps: the request carries its state and challenge, and the callback
    // is later matched and redeemed with the same state and verifier.
    PendingBrowserSignIn pending = freshBrowserSignIn(method, userId);
    const ServiceRequest request = identityLinkRequest(m_config, rawValue(method), accessToken, pending.binding());
    if (!request.url.isValid()) {
        setStatusMessage(QStringLiteral("Unable to prepare identity linking URL."));
        setBusy(false);
        co_return;
    }

    std::optional<ServiceReply> reply;
    std::optional<QString> failure;
    try {
        reply = co_await m_transport->send(request);
    } catch (const AuthError&) {
        failure = QStringLiteral("Linking failed due to invalid response.");
    } catch (const DescribedError& error) {
        failure = failedPrefix + error.description();
    }
    if (!*alive)
        co_return;
    if (!sameUser()) {
        setBusy(false);
        co_return;
    }
    if (failure) {
        setStatusMessage(*failure);
    } else if (!reply->isSuccess()) {
        setStatusMessage(authErrorMessage(reply->body, reply->statusCode));
    } else {
        try {
            const QUrl url(decodeAuthorizeURLPayload(reply->body).url, QUrl::StrictMode);
            // Unlike signIn, this leaves the state signed in, so a browser that fails to open or
            // is cancelled does not sign the user out.
            if (url.isValid() && isAllowedProviderURL(url))
                startWebAuthenticationSession(url, std::move(pending));
            else
                setStatusMessage(QStringLiteral("Provider linking URL was invalid."));
        } catch (const json::DecodingError& error) {
            setStatusMessage(failedPrefix + error.description());
        }
    }
    setBusy(false);
}

} // namespace vesper::account
