// The browser sign-in of the account session: the provider's page, the end of the browser session and the callback
// URL that carries the tokens.
#include "account/AuthSessionManager.h"

#include "account/AuthCallback.h"
#include "platform/Clock.h"

#include <QMetaObject>
#include <QtDebug>

namespace vesper::account {

void AuthSessionManager::signIn(LoginMethod method)
{
    if (!isConfigured() || method == LoginMethod::email) {
        setStatusMessage(QStringLiteral("Auth is not configured."));
        return;
    }
    if (!m_config.supabaseURL || !QUrl(m_config.callbackURLText(), QUrl::StrictMode).isValid()) {
        setStatusMessage(QStringLiteral("Auth URL is missing."));
        return;
    }
    const QUrl url = authorizeURL(m_config, rawValue(method));
    if (!url.isValid()) {
        setStatusMessage(QStringLiteral("Failed to build ") + displayName(method) + QStringLiteral(" sign-in URL."));
        return;
    }
    // Also over a sign-in under way or a signed-in user: the new browser session replaces the old one.
    setState(AuthState::signingIn());
    setStatusMessage(QStringLiteral("Opening ") + displayName(method) + QStringLiteral(" sign-in..."));
    startWebAuthenticationSession(url);
}

void AuthSessionManager::startWebAuthenticationSession(const QUrl& url)
{
    m_browser.cancel();
    const std::shared_ptr<bool> alive = m_alive;
    const bool started = m_browser.start(
        url, m_config.callbackScheme,
        [this, alive](std::optional<QUrl> callbackURL, std::optional<platform::WebAuthSession::Error> error) {
            if (!*alive)
                return;
            // Handled in a turn of its own on the main thread, whatever the browser's thread was.
            QMetaObject::invokeMethod(
                this, [this, callbackURL, error] { handleWebAuthenticationResult(callbackURL, error); },
                Qt::QueuedConnection);
        });
    setAwaitingBrowser(started);
    if (started) {
        awaitCallback();
        return;
    }
    if (m_state.kind == AuthState::Kind::signingIn)
        setState(AuthState::signedOut());
    setStatusMessage(QStringLiteral("The sign-in browser could not be opened."));
}

void AuthSessionManager::handleWebAuthenticationResult(std::optional<QUrl> callbackURL,
                                                       std::optional<platform::WebAuthSession::Error> error)
{
    setAwaitingBrowser(false);
    if (callbackURL) {
        if (isAuthCallbackURL(*callbackURL))
            handleAuthCallback(*callbackURL);
        return;
    }
    // The browser says the sign-in is over: no callback belongs to it any more.
    m_callbackAwaitedUntil.reset();
    if (m_state.kind == AuthState::Kind::signingIn)
        setState(AuthState::signedOut());
    if (error == platform::WebAuthSession::Error::cancelledLogin)
        setStatusMessage(QStringLiteral("Sign-in cancelled."));
    else if (error == platform::WebAuthSession::Error::browserUnavailable)
        setStatusMessage(QStringLiteral("The sign-in browser could not be opened."));
    else
        setStatusMessage(QStringLiteral("Sign-in failed."));
}

void AuthSessionManager::cancelBrowserSignIn()
{
    if (!m_awaitingBrowser)
        return;
    m_browser.cancel();
    setAwaitingBrowser(false);
    // What the abandoned page might still send back belongs to no sign-in any more.
    m_callbackAwaitedUntil.reset();
    if (m_state.kind == AuthState::Kind::signingIn)
        setState(AuthState::signedOut());
    setStatusMessage(QStringLiteral("Sign-in cancelled."));
}

bool AuthSessionManager::isAuthCallbackURL(const QUrl& url) const
{
    return account::isAuthCallbackURL(m_config, url);
}

void AuthSessionManager::awaitCallback()
{
    m_callbackAwaitedUntil = m_clock.now() + kCallbackWaitSeconds;
}

bool AuthSessionManager::isAwaitingCallback() const
{
    return m_callbackAwaitedUntil && m_clock.now() <= *m_callbackAwaitedUntil;
}

void AuthSessionManager::handleAuthCallback(const QUrl& url)
{
    if (!isAuthCallbackURL(url))
        return;
    if (!isAwaitingCallback()) {
        // Never the URL itself: it may carry tokens.
        qInfo("An account callback arrived while no sign-in was waiting for one; it was ignored.");
        return;
    }
    const QString signature = url.toString(QUrl::FullyEncoded);
    if (m_lastHandledCallbackSignature == signature)
        return;
    // Recorded before any test, so that a refused callback is not looked at twice either.
    m_lastHandledCallbackSignature = signature;
    // The browser has come back: its session is over, whatever the desktop's opener does later.
    if (m_awaitingBrowser) {
        m_browser.cancel();
        setAwaitingBrowser(false);
    }

    // A rejection leaves any tokens held before as they were.
    const auto reject = [this](const QString& message) {
        setState(AuthState::signedOut());
        setStatusMessage(message);
    };
    if (!url.isValid()) {
        reject(QStringLiteral("Invalid auth callback URL."));
        return;
    }
    const std::variant<SessionTokens, CallbackRejection> outcome =
        readCallbackTokens(callbackParameters(url), m_clock.now());
    if (const auto* rejection = std::get_if<CallbackRejection>(&outcome)) {
        reject(rejection->message);
        return;
    }
    const SessionTokens& tokens = std::get<SessionTokens>(outcome);
    storeTokens(tokens);
    // The state changes only once the service has confirmed the user.
    const QString accessToken = tokens.accessToken;
    QMetaObject::invokeMethod(
        this, [this, accessToken] { loadCurrentUser(accessToken); }, Qt::QueuedConnection);
}

} // namespace vesper::account
