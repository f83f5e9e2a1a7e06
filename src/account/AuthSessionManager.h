#pragma once

#include "account/AccountRequests.h"
#include "account/AccountUser.h"
#include "account/AuthConfig.h"
#include "account/SessionTokens.h"
#include "platform/WebAuthSession.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace vesper::platform {
class Clock;
class KeyValueStore;
class SecretStore;
} // namespace vesper::platform

namespace vesper::account {

class ServiceTransport;
class RefreshOperation;

/// The raw reply of a backend function: its status is the caller's to judge.
using FunctionReply = ServiceReply;

/// The one account session of the process: which screen the window shows, a one-line status, the user's tokens
/// (mirrored in the secret store) and every authenticated call of a backend function. Lives on the main thread;
/// its operations report through `state` and `statusMessage` and never throw to the views.
class AuthSessionManager : public QObject
{
    Q_OBJECT

public:
    using Config = AuthConfig;

    static inline const QString kSecretService = QStringLiteral("com.vesper.auth");
    static inline const QString kSecretAccount = QStringLiteral("session.v1");
    /// A boolean in the settings, never a secret: whether the secret store holds a session, so that a start knows
    /// it before the secret store answers.
    static inline const QString kSessionKeptKey = QStringLiteral("vesper.account.session-kept.v1");
    /// Shown when a browser sign-in, which asks for a code, gets tokens in its callback instead.
    static inline const QString kTokensInsteadOfCode =
        QStringLiteral("The sign-in page sent tokens instead of a sign-in code; they were not used.");
    static inline const QString kSignInNotKeptNotice = QStringLiteral(
        "Your sign-in will not be kept after Vesperan quits, because no keyring could be reached. Install or unlock "
        "GNOME Keyring or KWallet to keep it.");
    /// Shown while the secret store waits for the user to set it up: KWallet's window for the first wallet is open.
    static inline const QString kWalletSetupNotice =
        QStringLiteral("KWallet is asking you to set up a wallet. Once it is made, Vesperan keeps your sign-in there.");
    /// Shown once KWallet's window for the first wallet was closed without making one: nothing asks any more.
    static inline const QString kWalletDeclinedNotice = QStringLiteral(
        "Your sign-in will not be kept after Vesperan quits: KWallet's set-up was closed without making a wallet. Make "
        "one in KDE Wallet Manager (File > New Wallet), or sign in again and finish KWallet's set-up, and Vesperan "
        "keeps your sign-in there.");

    /// Without a configuration, the process's own is loaded. Touches neither the network nor the secret store.
    AuthSessionManager(std::optional<Config> config, platform::SecretStore& secrets, const platform::Clock& clock,
                       platform::WebAuthSession& browser, QObject* parent = nullptr);
    ~AuthSessionManager() override;

    const AuthState& state() const { return m_state; }
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    bool isBusy() const { return m_isBusy; }
    const QString& emailInput() const { return m_emailInput; }
    void setEmailInput(const QString& text);
    const Config& config() const { return m_config; }
    bool isConfigured() const { return account::isConfigured(m_config); }
    const std::optional<SessionTokens>& sessionTokens() const { return m_sessionTokens; }
    ServiceTransport& transport() { return *m_transport; }

    /// Where the session keeps its hint that the secret store holds a session; without one, none is kept.
    void setSessionHintStore(platform::KeyValueStore* settings) { m_hints = settings; }
    /// Whether, as far as the settings say, the secret store holds a session: the restore will likely sign in.
    bool hasKeptSessionHint() const;

    /// Restores a stored session, once per run.
    void bootstrap();
    /// Renews the stored session again when its renewal failed for want of the service (no connection, a time-out,
    /// a server error); nothing otherwise. Also runs by itself every kRestoreRetrySeconds while retries are on, and
    /// the application calls it when the network comes back.
    void retryUnreachableRestore();
    /// Whether a renewal that failed for want of the service waits to be tried again; set before the state changes
    /// to signed out for it.
    bool awaitsRestoreRetry() const { return m_restoreRetryAt.has_value(); }
    static constexpr double kRestoreRetrySeconds = 5 * 60;
    /// Whether the renewal is tried again every few minutes: while the window is on screen (the default).
    void setRetriesEveryFewMinutes(bool enabled);
    /// How often a due retry is looked for, in milliseconds; tests look more often.
    void setRetryCheckInterval(int milliseconds);

    /// Opens the provider's sign-in page in the browser (Google or Apple); a sign-in under way is replaced.
    void signIn(LoginMethod method);
    /// Whether a sign-in or link waits for the browser to come back. A desktop browser never says that the user gave
    /// up, so the user can always end the wait with cancelBrowserSignIn().
    bool isAwaitingBrowser() const { return m_awaitingBrowser; }
    /// The service's page that a sign-in or link sends the browser to, and what its callback is bound to.
    struct BrowserPage
    {
        QUrl url;
        QString provider;
        QString codeChallenge;
        /// Safe from any thread, also once the session is gone: ends the wait for the browser of the sign-in or link
        /// that opened the page, if it still waits, with why it can no longer finish (said as the status).
        std::function<void(const QString& why)> lost;
    };
    /// Where the browser is sent for a page.
    struct BrowserPageEntry
    {
        /// The address the browser is to open instead of the page: one that leads to it without showing its state.
        /// Empty when the page could not be opened.
        QUrl address;
        /// Why the page could not be opened.
        QString failure;
    };
    /// Told the page before a sign-in or link sends the browser to it, and nothing once no browser is awaited any
    /// more: a service in this process answers that page alone, and only for that while. A page that cannot be
    /// opened ends the sign-in before the browser is sent anywhere.
    using BrowserPageSwitch = std::function<BrowserPageEntry(const std::optional<BrowserPage>& page)>;
    void setBrowserPageSwitch(BrowserPageSwitch turn) { m_browserPageSwitch = std::move(turn); }
    /// Ends the wait for the browser: a sign-in under way becomes signed out, with "Sign-in cancelled.".
    void cancelBrowserSignIn();
    /// The provider of a browser sign-in that could not finish for want of its page (it could not be opened, or its
    /// address was used up), which the sign-in screen offers to try again while the status says why; nothing
    /// otherwise.
    const std::optional<LoginMethod>& signInToRetry() const { return m_signInToRetry; }
    /// Starts that sign-in again.
    void retrySignIn();
    /// Set once the secret store could not keep the session: the sign-in then lasts only while Vesperan runs.
    const std::optional<QString>& secretStoreNotice() const { return m_secretStoreNotice; }
    /// Whether the URL is this application's sign-in callback (scheme and host; the rest is not looked at).
    bool isAuthCallbackURL(const QUrl& url) const;
    /// Takes on the tokens of a callback URL, or shows why it was refused; the same URL twice is ignored. Returns
    /// at once; the user is then loaded in a task of its own. The URL carries tokens: it is never logged or shown.
    /// Any web page can open a callback URL, so one is only looked at while a sign-in, an identity link or a magic
    /// link that this session started waits for it; any other is dropped with a line in the log.
    void handleAuthCallback(const QUrl& url);
    /// Whether a sign-in started here still waits for its callback.
    bool isAwaitingCallback() const;

    /// How long a started sign-in waits for its callback: the life of the service's e-mailed link, and far longer
    /// than a browser sign-in takes.
    static constexpr double kCallbackWaitSeconds = 60 * 60;

    /// Asks the service to e-mail a sign-in link to the address in `emailInput`.
    QCoro::Task<> sendMagicLink();

    /// Google and Apple, as far as the signed-in user has not linked them yet.
    QList<LoginMethod> linkableMethods() const;
    /// Opens the provider's page that adds its sign-in to the signed-in user; without a user, signs in with it.
    QCoro::Task<> linkIdentity(LoginMethod method);
    /// Drops the session here at once and empties `emailInput`, then tells the service.
    QCoro::Task<> signOut();
    void clearLocalSession();

    /// The access token, renewed first when it expires within 20 s; concurrent callers share one renewal.
    /// Throws AuthError, TransferError or json::DecodingError.
    QCoro::Task<QString> validAccessToken();
    /// One renewal request; stores nothing. A `canceller` emitting `cancelRequested()` aborts it.
    QCoro::Task<SessionTokens> refreshTokens(QString refreshToken, QObject* canceller = nullptr);

    /// Posts the body to the named backend function for the signed-in user and returns the reply, whatever its
    /// status.
    QCoro::Task<FunctionReply> invokeFunction(QString name, QByteArray body);
    QCoro::Task<> submitFeedback(QString category, QString message, bool includeEmail);

signals:
    void stateChanged();
    void statusMessageChanged();
    void isBusyChanged();
    void emailInputChanged();
    void isAwaitingBrowserChanged();
    void secretStoreNoticeChanged();
    void signInToRetryChanged();

private:
    void setState(AuthState state);
    void setStatusMessage(std::optional<QString> message);
    void setBusy(bool busy);
    void setAwaitingBrowser(bool awaiting);
    void setSecretStoreNotice(std::optional<QString> notice);
    /// What the user is told when the sign-in cannot be kept: why, when the store knows it, else how to keep it.
    QString signInNotKeptNotice() const;
    /// What the user is told when the store did not do what was asked: that it waits to be set up, while it does;
    /// else that the sign-in cannot be kept.
    QString storeFailureNotice() const;
    /// Follows the secret store: says so while it waits to be set up, and asks it again once it can answer.
    void followSecretStore();
    /// Asks the store again what it could not do: keep the session held in memory, or find a stored one; the
    /// notice goes once it answers.
    QCoro::Task<> askSecretStoreAgain();
    /// The secrets of a browser sign-in or link under way: the state its callback must carry and the verifier
    /// that redeems its code. Only their challenge and the state leave the process.
    struct PendingBrowserSignIn
    {
        QString state;
        QString verifier;
        /// The provider asked for, which the account that comes back must have.
        LoginMethod method = LoginMethod::google;
        /// For a link: the user it adds the provider to, who must be the one that comes back.
        QString linkingUserId;
        BrowserBinding binding() const;
    };
    static PendingBrowserSignIn freshBrowserSignIn(LoginMethod method, QString linkingUserId = QString());
    /// Opens the page in the browser; from now on only a callback carrying the pending state is looked at.
    void startWebAuthenticationSession(const QUrl& url, PendingBrowserSignIn pending);
    /// What the page of the browser sign-in or link starting now reports when it can no longer finish it.
    std::function<void(const QString& why)> pageLostReport();
    /// Ends the wait for the browser of that attempt, if it still waits, and says why.
    void endBrowserSignInWithoutItsPage(quint64 attempt, const QString& why);
    /// Says why a browser sign-in or link ended unfinished; a sign-in is offered to try again.
    void sayUnfinished(const PendingBrowserSignIn& ended, const QString& why);
    void setSignInToRetry(std::optional<LoginMethod> method);
    /// Redeems the code of the pending sign-in's callback, then keeps the tokens and loads the user.
    QCoro::Task<> redeemSignInCode(QString code, PendingBrowserSignIn pending);
    /// The tokens of a token reply (a renewal or a redeemed code); throws AuthError when there are none.
    SessionTokens tokensFromReply(const ServiceReply& reply) const;
    void handleWebAuthenticationResult(std::optional<QUrl> callbackURL,
                                       std::optional<platform::WebAuthSession::Error> error);
    void endMagicLinkAttempt();
    /// From now on, for kCallbackWaitSeconds, a callback is taken on.
    void awaitCallback();
    /// Keeps the tokens in memory and writes them to the secret store (a failed write keeps them in memory only).
    void storeTokens(const SessionTokens& tokens);
    QCoro::Task<> keepTokens(QByteArray encoded);
    /// Follows what the secret store holds: a session or none.
    void setKeptSessionHint(bool kept);
    QCoro::Task<> loadCurrentUser(std::optional<QString> accessToken);

    QCoro::Task<> restoreSession();
    /// Renews the stored tokens when they expire soon, then loads the user.
    QCoro::Task<> renewAndLoad(SessionTokens stored);
    QCoro::Task<std::optional<SessionTokens>> loadStoredTokens();
    QCoro::Task<> runRefresh(std::shared_ptr<RefreshOperation> operation);

    Config m_config;
    platform::SecretStore& m_secrets;
    const platform::Clock& m_clock;
    platform::WebAuthSession& m_browser;
    platform::KeyValueStore* m_hints = nullptr;
    ServiceTransport* m_transport;

    AuthState m_state = AuthState::launching();
    QString m_emailInput;
    std::optional<QString> m_statusMessage;
    bool m_isBusy = false;
    bool m_awaitingBrowser = false;
    std::optional<QString> m_secretStoreNotice;
    bool m_askingSecretStoreAgain = false;
    std::optional<SessionTokens> m_sessionTokens;
    std::shared_ptr<RefreshOperation> m_refresh;
    bool m_hasBootstrapped = false;
    /// When the next renewal of a session that could not reach the service is due; nothing when none is.
    std::optional<Date> m_restoreRetryAt;
    QTimer* m_retryTimer;
    bool m_retriesEveryFewMinutes = true;
    /// Until when a sign-in started here waits for its callback; nothing when none does.
    std::optional<Date> m_callbackAwaitedUntil;
    /// The browser sign-in or link whose callback is awaited; nothing when none is.
    std::optional<PendingBrowserSignIn> m_pendingBrowser;
    BrowserPageSwitch m_browserPageSwitch;
    /// Counts the browser sign-ins and links started, so that a page's late report finds only its own.
    quint64 m_browserAttempt = 0;
    std::optional<LoginMethod> m_signInToRetry;
    /// The whole text of the last callback URL taken on, so that a repeat changes nothing.
    std::optional<QString> m_lastHandledCallbackSignature;
    /// Cleared when the session object goes away, so that coroutines resuming late write nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// The version sent with feedback: "<version> (<build>)", each "Unknown" when the application info lacks it.
QString feedbackAppVersion(const AuthConfig::InfoLookup& info);
/// The feedback function's body.
QByteArray feedbackRequestBody(const QString& category, const QString& message, bool includeEmail,
                               const QString& appVersion);

} // namespace vesper::account
