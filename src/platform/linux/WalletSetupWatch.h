#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

namespace vesper::platform {

/// Whether the secret store program (qtkeychain) keeps secrets in KWallet on the desktop of this XDG_CURRENT_DESKTOP:
/// on KDE Plasma.
bool desktopKeepsSecretsInKWallet(const QString& currentDesktops);

/// Follows KWallet's daemon and the Secret Service on the session bus for the secret store. kwalletd answers a
/// request for a wallet, when the user has none yet, by opening its first-use window and holding the request until
/// the wallet is made (a request that waits longer than D-Bus does fails): while it runs without a wallet after
/// the store asked it for one, the store waits for the user to set it up, not for a store that is not there. The
/// watch says when that ends and when a store comes, the moments to ask again.
class WalletSetupWatch final : public QObject
{
    Q_OBJECT

public:
    explicit WalletSetupWatch(QDBusConnection bus, QObject* parent = nullptr);

    /// The store is asked something: whether kwalletd has a wallet is looked at again.
    void noteRequest();
    /// Whether kwalletd, when last looked at after a request, was enabled and had no wallet.
    bool awaitsSetup() const { return !m_walletless.isEmpty(); }

Q_SIGNALS:
    /// awaitsSetup() changed, or a store came that was not there.
    void changed();

private Q_SLOTS:
    void walletsMayHaveChanged();

private:
    /// Asks the daemon of this service whether it is enabled and which wallets it has.
    void lookAtWallets(const QString& service);
    void setWalletless(const QString& service, bool walletless);

    QDBusConnection m_bus;
    /// The kwalletd services found without a wallet.
    QSet<QString> m_walletless;
};

} // namespace vesper::platform
