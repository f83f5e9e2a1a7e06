// The browser sign-in of the account session: the provider's page, the end of the browser session and the callback
// URL that carries the tokens.
#include "account/AuthSessionManager.h"

#include "account/AuthCallback.h"
#include "account/AuthErrors.h"
#include "account/AuthReplies.h"
#include "account/ServiceTransport.h"
#include "platform/Clock.h"
#include "platform/CodeChallenge.h"
#include "platform/Json.h"
#include "platform/Logging.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace vesper::account {

namespace {

/// Whether the account that a redeemed code signed in (the "user" of the token reply) has the provider asked for
/// and, for a link, is the user who linked.
bool isAccountAskedFor(const ServiceReply& reply, LoginMethod method, const QString& linkingUserId)
{
    const QJsonValue account = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("user"));
    if (!account.isObject())
        return false;
    try {
        const SupabaseUser user = decodeUser(QJsonDocument(account.toObject()).toJson(QJsonDocument::Compact));
        if (!linkingUserId.isEmpty() && user.id != linkingUserId)
            return false;
        return std::any_of(
            user.identities.cbegin(), user.identities.cend(),
            [&](const SupabaseUser::Identity& identity) { return identity.provider == rawValue(method); });
    } catch (const json::DecodingError&) {
        return false;
    }
}

} // namespace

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
    PendingBrowserSignIn pending = freshBrowserSignIn(method);
    const QUrl url = authorizeURL(m_config, rawValue(method), pending.binding());
    if (!url.isValid()) {
        setStatusMessage(QStringLiteral("Failed to build ") + displayName(method) + QStringLiteral(" sign-in URL."));
        return;
    }
    // Also over a sign-in under way or a signed-in user: the new browser session replaces the old one.
    setState(AuthState::signingIn());
    setStatusMessage(QStringLiteral("Opening ") + displayName(method) + QStringLiteral(" sign-in..."));
    startWebAuthenticationSession(url, std::move(pending));
}

AuthSessionManager::PendingBrowserSignIn AuthSessionManager::freshBrowserSignIn(LoginMethod method,
                                                                                QString linkingUserId)
{
    // 32 random bytes each: a verifier of 43 characters, as short as the challenge's rules allow.
    return {platform::randomUrlSafeText(32), platform::randomUrlSafeText(32), method, std::move(linkingUserId)};
}

BrowserBinding AuthSessionManager::PendingBrowserSignIn::binding() const
{
    return {state, platform::codeChallengeS256(verifier)};
}

void AuthSessionManager::startWebAuthenticationSession(const QUrl& url, PendingBrowserSignIn pending)
{
    m_browser.cancel();
    m_pendingBrowser = std::move(pending);
    // The page must be there before the browser asks for it. A service in this process gives an address that leads
    // to it: the browser's command line, which every user can read, then shows neither its state nor its challenge.
    QUrl opened = url;
    std::optional<QString> pageFailure;
    if (m_browserPageSwitch) {
        const BrowserPageEntry entry = m_browserPageSwitch(BrowserPage{
            url, rawValue(m_pendingBrowser->method), m_pendingBrowser->binding().codeChallenge, pageLostReport()});
        if (entry.address.isEmpty())
            pageFailure = entry.failure;
        else
            opened = entry.address;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const bool started =
        !pageFailure &&
        m_browser.start(
            opened, m_config.callbackScheme,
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
    const PendingBrowserSignIn ended = *std::exchange(m_pendingBrowser, std::nullopt);
    if (m_browserPageSwitch)
        m_browserPageSwitch(std::nullopt);
    if (m_state.kind == AuthState::Kind::signingIn)
        setState(AuthState::signedOut());
    // Without its page the browser would be sent to a port that nobody answers on.
    if (pageFailure)
        sayUnfinished(ended, QStringLiteral("The sign-in page could not be opened on this computer (%1).")
                                 .arg(pageFailure->isEmpty() ? QStringLiteral("no reason given") : *pageFailure));
    else
        setStatusMessage(QStringLiteral("The sign-in browser could not be opened."));
}

std::function<void(const QString& why)> AuthSessionManager::pageLostReport()
{
    const quint64 attempt = ++m_browserAttempt;
    const QPointer<AuthSessionManager> self(this);
    // Told on the service's thread: handed to this session's thread, where the session may be gone by then.
    return [self, attempt](const QString& why) {
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application,
                [self, attempt, why] {
                    if (self)
                        self->endBrowserSignInWithoutItsPage(attempt, why);
                },
                Qt::QueuedConnection);
    };
}

void AuthSessionManager::endBrowserSignInWithoutItsPage(quint64 attempt, const QString& why)
{
    if (attempt != m_browserAttempt || !m_awaitingBrowser || !m_pendingBrowser)
        return;
    const PendingBrowserSignIn ended = *std::exchange(m_pendingBrowser, std::nullopt);
    m_browser.cancel();
    setAwaitingBrowser(false);
    // No callback can come back for it any more: its page is out of reach.
    m_callbackAwaitedUntil.reset();
    if (m_state.kind == AuthState::Kind::signingIn)
        setState(AuthState::signedOut());
    sayUnfinished(ended, why);
}

void AuthSessionManager::sayUnfinished(const PendingBrowserSignIn& ended, const QString& why)
{
    setStatusMessage(why);
    // A link is asked for again where it was asked for first; a sign-in from the sign-in screen.
    if (ended.linkingUserId.isEmpty())
        setSignInToRetry(ended.method);
}

void AuthSessionManager::retrySignIn()
{
    if (const std::optional<LoginMethod> method = m_signInToRetry)
        signIn(*method);
}

void AuthSessionManager::setSignInToRetry(std::optional<LoginMethod> method)
{
    if (m_signInToRetry == method)
        return;
    m_signInToRetry = method;
    emit signInToRetryChanged();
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
    m_pendingBrowser.reset();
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
    m_pendingBrowser.reset();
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
        qCInfo(logging::account, "An account callback arrived while no sign-in was waiting for one; it was ignored.");
        return;
    }
    const QHash<QString, QString> parameters = callbackParameters(url);
    // A browser sign-in under way takes only the callback of its own page: any web page can open a callback URL,
    // and a code or tokens of another sign-in must not end this one.
    if (m_pendingBrowser &&
        !platform::sameSecretText(parameters.value(QStringLiteral("state")), m_pendingBrowser->state)) {
        qCInfo(logging::account,
               "An account callback arrived that the sign-in under way did not ask for; it was ignored.");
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
    // The sign-in's own page sends a code, which only the verifier kept here redeems.
    if (const auto code = parameters.constFind(QStringLiteral("code"));
        m_pendingBrowser && code != parameters.constEnd() && !parameters.contains(QStringLiteral("error")) &&
        !parameters.contains(QStringLiteral("error_description"))) {
        if (!isValidTokenText(*code)) {
            reject(QStringLiteral("Auth callback contained an invalid access token."));
            return;
        }
        // The sign-in stays pending until its user is loaded: a code that another page made fails to redeem and
        // leaves the way open for the sign-in's own.
        redeemSignInCode(*code, *m_pendingBrowser);
        return;
    }
    const std::variant<SessionTokens, CallbackRejection> outcome = readCallbackTokens(parameters, m_clock.now());
    if (const auto* rejection = std::get_if<CallbackRejection>(&outcome)) {
        reject(rejection->message);
        return;
    }
    // A sign-in that asked with a challenge takes only a code, which only its verifier redeems: tokens could be
    // anyone's session, handed in to sign the user in as someone else.
    if (m_pendingBrowser) {
        reject(kTokensInsteadOfCode);
        return;
    }
    const SessionTokens& tokens = std::get<SessionTokens>(outcome);
    storeTokens(tokens);
    // The state changes only once the service has confirmed the user.
    const QString accessToken = tokens.accessToken;
    QMetaObject::invokeMethod(
        this, [this, accessToken] { loadCurrentUser(accessToken); }, Qt::QueuedConnection);
}

QCoro::Task<> AuthSessionManager::redeemSignInCode(QString code, PendingBrowserSignIn pending)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<SessionTokens> tokens;
    QString failure;
    try {
        const ServiceReply reply = co_await m_transport->send(codeExchangeRequest(m_config, code, pending.verifier));
        if (!*alive)
            co_return;
        tokens = tokensFromReply(reply);
        // The code is bound to this sign-in's challenge, but not to what was asked on the page: the account must be
        // of the provider the user chose (and, for a link, the user who linked).
        if (!isAccountAskedFor(reply, pending.method, pending.linkingUserId)) {
            tokens.reset();
            failure = QStringLiteral("The sign-in came back with an account other than the %1 one asked for; it was "
                                     "not used.")
                          .arg(displayName(pending.method));
        }
    } catch (const DescribedError& error) {
        failure = error.description();
    }
    if (!*alive)
        co_return;
    if (!tokens) {
        setState(AuthState::signedOut());
        setStatusMessage(failure);
        co_return;
    }
    storeTokens(*tokens);
    loadCurrentUser(tokens->accessToken);
}

} // namespace vesper::account
