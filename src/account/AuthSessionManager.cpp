#include "account/AuthSessionManager.h"

#include "account/AuthErrors.h"
#include "account/RefreshOperation.h"
#include "account/ServiceTransport.h"
#include "platform/ApplicationInfo.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "platform/Logging.h"
#include "platform/NextEmission.h"
#include "platform/SecretStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace vesper::account {

namespace {

const QString kSessionExpired = QStringLiteral("Session expired. Please sign in again.");
const QString kServiceUnreachable = QStringLiteral("Could not reach the account service. Vesperan will try again.");
/// AuthState::Kind's cases in their order, for the debug lines.
const char* const kStateNames[] = {"signed in", "launching", "signed out", "signing in"};

} // namespace

AuthSessionManager::AuthSessionManager(std::optional<Config> config, platform::SecretStore& secrets,
                                       const platform::Clock& clock, platform::WebAuthSession& browser, QObject* parent)
    : QObject(parent), m_config(config ? std::move(*config) : Config::load()), m_secrets(secrets), m_clock(clock),
      m_browser(browser), m_transport(new ServiceTransport(this)), m_retryTimer(new QTimer(this))
{
    m_retryTimer->setInterval(30 * 1000);
    connect(m_retryTimer, &QTimer::timeout, this, [this] {
        if (m_restoreRetryAt && m_clock.now() >= *m_restoreRetryAt)
            retryUnreachableRestore();
    });
    m_secrets.onChanged(this, [this] { followSecretStore(); });
}

AuthSessionManager::~AuthSessionManager()
{
    *m_alive = false;
    m_browser.cancel();
    if (m_refresh)
        m_refresh->cancel();
    m_transport->abortAll();
}

void AuthSessionManager::setState(AuthState state)
{
    if (m_state == state)
        return;
    qCDebug(logging::account) << "sign-in step:" << kStateNames[int(m_state.kind)] << "->"
                              << kStateNames[int(state.kind)];
    m_state = std::move(state);
    emit stateChanged();
}

void AuthSessionManager::setStatusMessage(std::optional<QString> message)
{
    // The offer to try a sign-in again stands only beside the words that say why.
    setSignInToRetry(std::nullopt);
    if (m_statusMessage == message)
        return;
    qCDebug(logging::account).noquote() << "sign-in step:" << message.value_or(QString());
    m_statusMessage = std::move(message);
    emit statusMessageChanged();
}

void AuthSessionManager::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    emit isBusyChanged();
}

void AuthSessionManager::setAwaitingBrowser(bool awaiting)
{
    if (m_awaitingBrowser == awaiting)
        return;
    m_awaitingBrowser = awaiting;
    // The page was opened for the browser as it was sent there; it closes once no browser is awaited.
    if (!awaiting && m_browserPageSwitch)
        m_browserPageSwitch(std::nullopt);
    emit isAwaitingBrowserChanged();
}

QString AuthSessionManager::signInNotKeptNotice() const
{
    if (const std::optional<QString> reason = m_secrets.unavailability())
        return QStringLiteral("Your sign-in will not be kept after Vesperan quits, because ") + *reason + u'.';
    return kSignInNotKeptNotice;
}

QString AuthSessionManager::storeFailureNotice() const
{
    if (m_secrets.awaitsSetup())
        return kWalletSetupNotice;
    return m_secrets.setupDeclined() ? kWalletDeclinedNotice : signInNotKeptNotice();
}

void AuthSessionManager::followSecretStore()
{
    if (m_secrets.awaitsSetup()) {
        // A request under way waits for the user, not for a store that is not there.
        setSecretStoreNotice(kWalletSetupNotice);
        return;
    }
    // Asked again, KWallet would open the window the user has just closed.
    if (m_secrets.setupDeclined()) {
        setSecretStoreNotice(kWalletDeclinedNotice);
        return;
    }
    if (m_secretStoreNotice && !m_askingSecretStoreAgain)
        askSecretStoreAgain();
}

QCoro::Task<> AuthSessionManager::askSecretStoreAgain()
{
    const std::shared_ptr<bool> alive = m_alive;
    m_askingSecretStoreAgain = true;
    if (m_sessionTokens) {
        co_await keepTokens(m_sessionTokens->encoded());
        if (*alive)
            m_askingSecretStoreAgain = false;
        co_return;
    }
    const std::optional<SessionTokens> stored = co_await loadStoredTokens();
    if (!*alive)
        co_return;
    // A store that has just come may hold a session: taken on only by a session that has none and is not signing
    // in.
    if (stored && !m_sessionTokens && m_state.kind == AuthState::Kind::signedOut && !m_isBusy && !m_awaitingBrowser) {
        m_askingSecretStoreAgain = false;
        setSecretStoreNotice(std::nullopt);
        setKeptSessionHint(true);
        m_sessionTokens = stored;
        co_await renewAndLoad(*stored);
        co_return;
    }
    const bool reachable = stored || co_await m_secrets.isReachable();
    if (!*alive)
        co_return;
    m_askingSecretStoreAgain = false;
    // A sign-in meanwhile wrote its tokens and said how that went.
    if (!m_sessionTokens)
        setSecretStoreNotice(reachable ? std::nullopt : std::optional<QString>(storeFailureNotice()));
}

void AuthSessionManager::setSecretStoreNotice(std::optional<QString> notice)
{
    if (m_secretStoreNotice == notice)
        return;
    m_secretStoreNotice = std::move(notice);
    emit secretStoreNoticeChanged();
}

void AuthSessionManager::setEmailInput(const QString& text)
{
    if (m_emailInput == text)
        return;
    m_emailInput = text;
    emit emailInputChanged();
}

bool AuthSessionManager::hasKeptSessionHint() const
{
    return m_hints && m_hints->string(kSessionKeptKey) == QStringLiteral("true");
}

void AuthSessionManager::setKeptSessionHint(bool kept)
{
    // Written only when it changes: each write of the settings reaches the disk.
    if (!m_hints || hasKeptSessionHint() == kept)
        return;
    if (!kept) {
        m_hints->remove(kSessionKeptKey);
    } else if (const std::optional<QString> problem = m_hints->setString(kSessionKeptKey, QStringLiteral("true"))) {
        qCWarning(logging::account).noquote() << "The session hint could not be kept:" << *problem;
    }
}

void AuthSessionManager::bootstrap()
{
    if (m_hasBootstrapped)
        return;
    m_hasBootstrapped = true;
    if (!isConfigured()) {
        setState(AuthState::signedOut());
        setStatusMessage(
            QStringLiteral("Set bundled auth config or provide VESPER_AUTH_URL and VESPER_AUTH_ANON_KEY."));
        return;
    }
    // Restored in a task of its own, after the caller has returned.
    QMetaObject::invokeMethod(
        this, [this] { restoreSession(); }, Qt::QueuedConnection);
}

QCoro::Task<> AuthSessionManager::restoreSession()
{
    const std::shared_ptr<bool> alive = m_alive;
    setState(AuthState::launching());
    setStatusMessage(std::nullopt);

    const std::optional<SessionTokens> stored = co_await loadStoredTokens();
    // A sign-in that completed while the store was read is newer than anything stored.
    if (!*alive || m_sessionTokens)
        co_return;
    setKeptSessionHint(stored.has_value());
    if (!stored) {
        // Said before the sign-in: a store that cannot be reached keeps none. One that waits for the user to set
        // it up is not asked again until it can answer.
        const bool reachable =
            !m_secrets.awaitsSetup() && !m_secrets.setupDeclined() && co_await m_secrets.isReachable();
        if (!*alive)
            co_return;
        if (!reachable)
            setSecretStoreNotice(storeFailureNotice());
        if (m_sessionTokens)
            co_return;
        setState(AuthState::signedOut());
        co_return;
    }
    m_sessionTokens = stored;
    co_await renewAndLoad(*stored);
}

QCoro::Task<> AuthSessionManager::renewAndLoad(SessionTokens stored)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (stored.isExpiringSoon(m_clock.now()) && stored.refreshToken) {
        std::optional<SessionTokens> renewed;
        bool rejected = false;
        try {
            renewed = co_await refreshTokens(*stored.refreshToken);
        } catch (const AuthError& error) {
            rejected = error.kind() == AuthError::Kind::rejected;
        } catch (...) {
        }
        // The outcome applies only to the session it renewed: a sign-in or sign-out meanwhile wins.
        if (!*alive || m_sessionTokens != stored)
            co_return;
        if (rejected) {
            clearLocalSession();
            setStatusMessage(kSessionExpired);
            co_return;
        }
        if (!renewed) {
            // No connection, a time-out, a server error, a garbled answer: the service never said no, so the session
            // stays stored (a laptop often starts before its network) and is tried again.
            m_restoreRetryAt = m_clock.now() + kRestoreRetrySeconds;
            if (m_retriesEveryFewMinutes)
                m_retryTimer->start();
            setState(AuthState::signedOut());
            setStatusMessage(kServiceUnreachable);
            co_return;
        }
        storeTokens(*renewed);
    }
    co_await loadCurrentUser(m_sessionTokens->accessToken);
}

void AuthSessionManager::retryUnreachableRestore()
{
    if (!m_restoreRetryAt || !m_sessionTokens || m_state.kind != AuthState::Kind::signedOut)
        return;
    m_restoreRetryAt.reset();
    m_retryTimer->stop();
    renewAndLoad(*m_sessionTokens);
}

void AuthSessionManager::setRetriesEveryFewMinutes(bool enabled)
{
    m_retriesEveryFewMinutes = enabled;
    if (enabled && m_restoreRetryAt)
        m_retryTimer->start();
    else
        m_retryTimer->stop();
}

void AuthSessionManager::setRetryCheckInterval(int milliseconds)
{
    m_retryTimer->setInterval(milliseconds);
}

QCoro::Task<std::optional<SessionTokens>> AuthSessionManager::loadStoredTokens()
{
    const std::optional<QByteArray> data = co_await m_secrets.read(kSecretService, kSecretAccount);
    if (!data)
        co_return std::nullopt;
    co_return SessionTokens::decodeStored(*data);
}

void AuthSessionManager::storeTokens(const SessionTokens& tokens)
{
    m_restoreRetryAt.reset();
    m_retryTimer->stop();
    m_sessionTokens = tokens;
    // The store runs its operations in order, and a refused write leaves the tokens in memory only; the user is
    // told, since the next start will ask for a new sign-in.
    keepTokens(tokens.encoded());
}

QCoro::Task<> AuthSessionManager::keepTokens(QByteArray encoded)
{
    const std::shared_ptr<bool> alive = m_alive;
    const bool kept = co_await m_secrets.write(kSecretService, kSecretAccount, encoded);
    if (!*alive)
        co_return;
    setSecretStoreNotice(kept ? std::nullopt : std::optional<QString>(storeFailureNotice()));
    // A session cleared while the write was out has been removed from the store after it.
    if (!kept || (m_sessionTokens && m_sessionTokens->encoded() == encoded))
        setKeptSessionHint(kept);
}

QCoro::Task<> AuthSessionManager::loadCurrentUser(std::optional<QString> accessToken)
{
    if (!accessToken || !isValidTokenText(*accessToken)) {
        setState(AuthState::signedOut());
        setStatusMessage(QStringLiteral("No active session."));
        co_return;
    }
    if (!m_config.supabaseURL) {
        setState(AuthState::signedOut());
        setStatusMessage(QStringLiteral("Auth URL is missing."));
        co_return;
    }

    const std::shared_ptr<bool> alive = m_alive;
    std::optional<ServiceReply> reply;
    std::optional<QString> failure;
    try {
        reply = co_await m_transport->send(currentUserRequest(m_config, *accessToken));
    } catch (const AuthError&) {
        failure = QStringLiteral("Failed to validate session.");
    } catch (const DescribedError& error) {
        failure = QStringLiteral("Failed to load account: ") + error.description();
    }
    // Dropped when the session was cleared or replaced while the request was out.
    if (!*alive || !m_sessionTokens || m_sessionTokens->accessToken != *accessToken)
        co_return;

    if (!failure && reply->isSuccess()) {
        try {
            const UserRecord user = UserRecord::fromUser(decodeUser(reply->body));
            // The sign-in is complete: a later callback is nobody's.
            m_callbackAwaitedUntil.reset();
            m_pendingBrowser.reset();
            setState(AuthState::signedIn(user));
            setStatusMessage(QStringLiteral("Signed in as ") + user.email + u'.');
            co_return;
        } catch (const json::DecodingError& error) {
            failure = QStringLiteral("Failed to load account: ") + error.description();
        }
    } else if (!failure && reply->statusCode == 401) {
        clearLocalSession();
        setStatusMessage(kSessionExpired);
        co_return;
    } else if (!failure) {
        failure = authErrorMessage(reply->body, reply->statusCode);
    }
    // The tokens are kept, so the next start tries them again.
    m_lastHandledCallbackSignature.reset();
    setState(AuthState::signedOut());
    setStatusMessage(failure);
}

QCoro::Task<> AuthSessionManager::signOut()
{
    m_callbackAwaitedUntil.reset();
    m_pendingBrowser.reset();
    const std::optional<QString> token =
        m_sessionTokens ? std::optional(m_sessionTokens->accessToken) : std::optional<QString>();
    clearLocalSession();
    // Signed out on purpose, the next sign-in starts from an empty field rather than one the next address is typed
    // after. A session that ended by itself keeps the address, to sign in again with.
    setEmailInput(QString());
    if (!isConfigured() || !m_config.supabaseURL || !token)
        co_return;
    try {
        co_await m_transport->send(logoutRequest(m_config, *token));
    } catch (...) {
        // The local sign-out has already happened; the service's answer changes nothing.
    }
}

void AuthSessionManager::clearLocalSession()
{
    if (m_refresh) {
        m_refresh->cancel();
        m_refresh.reset();
    }
    m_sessionTokens.reset();
    m_restoreRetryAt.reset();
    m_retryTimer->stop();
    m_lastHandledCallbackSignature.reset();
    setStatusMessage(std::nullopt);
    m_secrets.remove(kSecretService, kSecretAccount);
    setKeptSessionHint(false);
    setState(AuthState::signedOut());
}

QCoro::Task<QString> AuthSessionManager::validAccessToken()
{
    if (!m_sessionTokens)
        throw AuthError::missingSession();
    // A copy: QCoro moves from a non-const lvalue handed to co_return, which would empty the member.
    if (!m_sessionTokens->isExpiringSoon(m_clock.now()))
        co_return QString(m_sessionTokens->accessToken);
    if (!m_sessionTokens->refreshToken)
        throw AuthError::missingSession();

    if (!m_refresh) {
        m_refresh = std::make_shared<RefreshOperation>(*m_sessionTokens);
        runRefresh(m_refresh);
    }
    const std::shared_ptr<RefreshOperation> operation = m_refresh;
    const std::shared_ptr<bool> alive = m_alive;
    if (!operation->isDone())
        co_await qCoro(operation.get(), &RefreshOperation::finished);
    // Only this renewal is let go: a newer one started meanwhile stays shared. A session that went away meanwhile
    // (its renewal then fails) is not touched.
    if (*alive && m_refresh == operation)
        m_refresh.reset();
    co_return operation->result().accessToken;
}

QCoro::Task<> AuthSessionManager::runRefresh(std::shared_ptr<RefreshOperation> operation)
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const SessionTokens renewed = co_await refreshTokens(*operation->startedFrom().refreshToken, operation.get());
        // Written back only into the session it renewed; a sign-out or a newer sign-in meanwhile wins.
        if (!*alive || !m_sessionTokens || m_sessionTokens->accessToken != operation->startedFrom().accessToken)
            throw AuthError::missingSession();
        storeTokens(renewed);
        operation->succeed(renewed);
    } catch (...) {
        operation->fail(std::current_exception());
    }
}

QCoro::Task<SessionTokens> AuthSessionManager::refreshTokens(QString refreshToken, QObject* canceller)
{
    if (!m_config.supabaseURL)
        throw AuthError::missingConfiguration();
    const std::shared_ptr<bool> alive = m_alive;
    const ServiceReply reply = co_await m_transport->send(refreshRequest(m_config, refreshToken), canceller);
    if (!*alive)
        throw AuthError::missingSession();
    co_return tokensFromReply(reply);
}

SessionTokens AuthSessionManager::tokensFromReply(const ServiceReply& reply) const
{
    if (reply.statusCode == 400 || reply.statusCode == 401)
        throw AuthError::rejected(authErrorMessage(reply.body, reply.statusCode));
    if (!reply.isSuccess())
        throw AuthError::remote(authErrorMessage(reply.body, reply.statusCode));

    const SupabaseTokenResponse response = decodeTokenResponse(reply.body);
    if (!isValidTokenText(response.accessToken))
        throw AuthError::invalidResponse();
    if (response.refreshToken && !isValidTokenText(*response.refreshToken))
        throw AuthError::invalidResponse();
    std::optional<Date> expiresAt;
    if (response.expiresIn) {
        if (!std::isfinite(*response.expiresIn) || *response.expiresIn <= 0)
            throw AuthError::invalidResponse();
        expiresAt = m_clock.now() + *response.expiresIn;
    }
    return SessionTokens{response.accessToken, response.refreshToken, expiresAt};
}

QCoro::Task<FunctionReply> AuthSessionManager::invokeFunction(QString name, QByteArray body)
{
    const std::shared_ptr<bool> alive = m_alive;
    // The window shows a kept session's content while the restore runs (the keyring and one round trip): a call made
    // then waits for the restore's end instead of failing as if nobody were signed in.
    while (m_hasBootstrapped && m_state.kind == AuthState::Kind::launching) {
        co_await platform::nextEmission(this, &AuthSessionManager::stateChanged);
        if (!*alive)
            throw AuthError::missingSession();
    }
    if (!m_state.isSignedIn())
        throw AuthError::missingSession();
    if (!m_config.functionsURL)
        throw AuthError::missingConfiguration();
    const QString accessToken = co_await validAccessToken();
    if (!*alive)
        throw AuthError::missingSession();
    co_return co_await m_transport->send(functionRequest(m_config, name, body, accessToken));
}

QCoro::Task<> AuthSessionManager::submitFeedback(QString category, QString message, bool includeEmail)
{
    const QByteArray body =
        feedbackRequestBody(category, message, includeEmail, feedbackAppVersion(platform::applicationInfoValue));
    const FunctionReply reply = co_await invokeFunction(QStringLiteral("feedback"), body);
    if (!reply.isSuccess())
        throw AuthError::remote(authErrorMessage(reply.body, reply.statusCode));
}

QString feedbackAppVersion(const AuthConfig::InfoLookup& info)
{
    const QString unknown = QStringLiteral("Unknown");
    return info(QStringLiteral("CFBundleShortVersionString")).value_or(unknown) + QStringLiteral(" (") +
           info(QStringLiteral("CFBundleVersion")).value_or(unknown) + u')';
}

QByteArray feedbackRequestBody(const QString& category, const QString& message, bool includeEmail,
                               const QString& appVersion)
{
    const QJsonObject body{{QStringLiteral("category"), category},
                           {QStringLiteral("message"), message},
                           {QStringLiteral("include_email"), includeEmail},
                           {QStringLiteral("app_version"), appVersion}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace vesper::account
