#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace vesper::platform {

/// Whether the secret store program (qtkeychain) keeps secrets in KWallet on the desktop of this XDG_CURRENT_DESKTOP:
/// on KDE Plasma.
bool desktopKeepsSecretsInKWallet(const QString& currentDesktops);

/// Starts KWallet's daemon of this Plasma session (KDE_SESSION_VERSION) on the bus, where the desktop keeps secrets
/// in KWallet, and waits until it answers or the bus says it cannot be had. qtkeychain gives a daemon that is not
/// running half a second to start and then keeps the secrets in any other Secret Service (GNOME Keyring, say): at a
/// first request the daemon rarely makes it, and the next run, with the daemon up, would look in KWallet for what was
/// written elsewhere.
void startDesktopWallet(const QDBusConnection& bus);

/// Follows KWallet's daemon and the Secret Service on the session bus for the secret store. kwalletd answers a
/// request for a wallet, when the user has none yet, by opening its first-use window and holding the request until
/// the wallet is made (a request that waits longer than D-Bus does fails, and the window stays): while it runs
/// without a wallet after the store asked it for one and before anything answered the request, the store waits for
/// the user to set it up, not for a store that is not there. Closed without a wallet, the window refuses the request:
/// kwalletd answers the open with -1 and announces it (walletAsyncOpened with the handle -1, also once the caller has
/// stopped waiting), and nothing asks any more until the next request opens the window again. The watch says when
/// each of these begins and ends, and when a store comes, the moments to ask again.
class WalletSetupWatch final : public QObject
{
    Q_OBJECT

public:
    explicit WalletSetupWatch(QDBusConnection bus, QObject* parent = nullptr);

    /// The store is asked something: whether kwalletd has a wallet is looked at again.
    void noteRequest();
    /// KWallet refused to open a wallet for the store: if it still has none, its first-use window was closed without
    /// making one.
    void noteRefusedOpen();
    /// A store answered the request (done, or no such item): nothing holds it, whatever KWallet has.
    void noteAnswered();
    /// Whether KWallet refused the last request, or announced a refused open since: asked again by itself, the store
    /// would open the window the user has just closed.
    bool refusedSinceRequest() const { return m_refusedOpen; }
    /// Whether kwalletd, when last looked at after a request, was enabled and had no wallet.
    bool awaitsSetup() const { return !m_walletless.isEmpty(); }
    /// Whether the first-use window was closed without a wallet, and no request has opened it again.
    bool setupDeclined() const { return !m_declined.isEmpty() && !awaitsSetup(); }
    /// Whether the wallets are being looked at now.
    bool isLooking() const { return !m_looking.isEmpty(); }

Q_SIGNALS:
    /// awaitsSetup() or setupDeclined() changed, or a store came that was not there.
    void changed();

private Q_SLOTS:
    void walletsMayHaveChanged();
    /// kwalletd's answer to an open, announced to all: a negative handle is a refusal.
    void openAnswered(int transaction, int handle);

private:
    /// Asks the daemon of this service whether it is enabled and which wallets it has: one look at a time for each
    /// daemon, and at most one more after it however many changes it signals meanwhile.
    void lookAtWallets(const QString& service);
    /// What a look found: nothing when the daemon did not answer (busy), so that what was known stands.
    void walletsSeen(const QString& service, std::optional<bool> walletless);
    void changeState(const std::function<void()>& change);

    QDBusConnection m_bus;
    /// The kwalletd services found without a wallet, and those whose first-use window was closed without one.
    QSet<QString> m_walletless;
    QSet<QString> m_declined;
    /// A refused open was noted since the last request: a daemon found without a wallet declined it.
    bool m_refusedOpen = false;
    /// A request was made and nothing has answered it yet: a daemon without a wallet may hold it in its window. A
    /// daemon that merely runs without a wallet (started by qtkeychain's look for it, say) asks nobody anything.
    bool m_requestOpen = false;
    QSet<QString> m_looking;
    QSet<QString> m_lookAgain;
};

} // namespace vesper::platform
