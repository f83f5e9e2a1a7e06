#include "platform/linux/WalletSetupWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

namespace vesper::platform {

namespace {

struct WalletDaemon
{
    QString service;
    QString path;
};

/// KWallet's daemon of Plasma 5 and of Plasma 6.
const WalletDaemon kWalletDaemons[] = {
    {QStringLiteral("org.kde.kwalletd5"), QStringLiteral("/modules/kwalletd5")},
    {QStringLiteral("org.kde.kwalletd6"), QStringLiteral("/modules/kwalletd6")},
};
const QString kWalletInterface = QStringLiteral("org.kde.KWallet");
const QString kSecretService = QStringLiteral("org.freedesktop.secrets");

QString pathOf(const QString& service)
{
    for (const WalletDaemon& daemon : kWalletDaemons) {
        if (daemon.service == service)
            return daemon.path;
    }
    return {};
}

} // namespace

bool desktopKeepsSecretsInKWallet(const QString& currentDesktops)
{
    return currentDesktops.split(u':').contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

WalletSetupWatch::WalletSetupWatch(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    auto* services = new QDBusServiceWatcher(this);
    services->setConnection(m_bus);
    services->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    services->addWatchedService(kSecretService);
    for (const WalletDaemon& daemon : kWalletDaemons) {
        services->addWatchedService(daemon.service);
        // Any of these may mean that the first wallet was made; the wallets are looked at again. The signals come
        // from whoever owns the daemon's name, which the bus checks.
        for (const char* signal : {"walletCreated", "walletListDirty", "walletOpened"}) {
            m_bus.connect(daemon.service, daemon.path, kWalletInterface, QString::fromLatin1(signal), this,
                          SLOT(walletsMayHaveChanged()));
        }
    }
    connect(services, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& service, const QString&, const QString& newOwner) {
                if (service == kSecretService) {
                    if (!newOwner.isEmpty())
                        Q_EMIT changed();
                    return;
                }
                if (newOwner.isEmpty())
                    setWalletless(service, false);
                else
                    lookAtWallets(service);
            });
}

void WalletSetupWatch::noteRequest()
{
    walletsMayHaveChanged();
}

void WalletSetupWatch::walletsMayHaveChanged()
{
    for (const WalletDaemon& daemon : kWalletDaemons)
        lookAtWallets(daemon.service);
}

void WalletSetupWatch::lookAtWallets(const QString& service)
{
    // kwalletd answers these at once, also while its first-use window holds a request for a wallet. A daemon that is
    // not there, or turned off, sets nothing up.
    const QString path = pathOf(service);
    const auto ask = [this, service, path](const QString& method, auto answered) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, kWalletInterface, method);
        // Looking must not start a daemon that is not running.
        call.setAutoStartService(false);
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, answered] {
            watcher->deleteLater();
            answered(*watcher);
        });
    };
    ask(QStringLiteral("isEnabled"), [this, service, ask](const QDBusPendingReply<bool>& enabled) {
        if (!enabled.isValid() || !enabled.value()) {
            setWalletless(service, false);
            return;
        }
        ask(QStringLiteral("wallets"), [this, service](const QDBusPendingReply<QStringList>& wallets) {
            setWalletless(service, wallets.isValid() && wallets.value().isEmpty());
        });
    });
}

void WalletSetupWatch::setWalletless(const QString& service, bool walletless)
{
    const bool awaited = awaitsSetup();
    if (walletless)
        m_walletless.insert(service);
    else
        m_walletless.remove(service);
    if (awaitsSetup() != awaited)
        Q_EMIT changed();
}

} // namespace vesper::platform
