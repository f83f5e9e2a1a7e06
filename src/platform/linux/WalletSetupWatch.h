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

/// Follows KWallet's daemon and the Secret Service on the session bus for the secret store. kwalletd answers a
/// request for a wallet, when the user has none yet, by opening its first-use window and holding the request until
/// the wallet is made (a request that waits longer than D-Bus does fails): while it runs without a wallet after
/// the store asked it for one, the store waits for the user to set it up, not for a store that is not there. Closed
/// without a wallet, the window refuses the request (kwalletd answers the open with -1) and nothing asks any more
/// until the next request opens the window again. The watch says when each of these begins and ends, and when a
/// store comes, the moments to ask again.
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
    QSet<QString> m_looking;
    QSet<QString> m_lookAgain;
};

} // namespace vesper::platform
