#include "platform/linux/WalletSetupWatch.h"

#include "platform/linux/BusNameOwner.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <optional>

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

/// Whether a failed call says that nobody serves the name, rather than that the daemon was too busy to answer.
bool nobodyServes(const QDBusError& error)
{
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

bool desktopKeepsSecretsInKWallet(const QString& currentDesktops)
{
    return currentDesktops.split(u':').contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
}

void startDesktopWallet(const QDBusConnection& bus)
{
    if (!desktopKeepsSecretsInKWallet(qEnvironmentVariable("XDG_CURRENT_DESKTOP")))
        return;
    // The daemon qtkeychain looks for: Plasma 6's on Plasma 6, else Plasma 5's.
    const WalletDaemon& daemon =
        qEnvironmentVariable("KDE_SESSION_VERSION") == QLatin1String("6") ? kWalletDaemons[1] : kWalletDaemons[0];
    // The bus starts the daemon for the call; one that cannot start is answered at once.
    constexpr int kStartMilliseconds = 10000;
    bus.call(QDBusMessage::createMethodCall(daemon.service, daemon.path, kWalletInterface, QStringLiteral("isEnabled")),
             QDBus::Block, kStartMilliseconds);
}

WalletSetupWatch::WalletSetupWatch(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    // Only a store that comes counts: one there already was there when the store was asked.
    auto* secrets = new BusNameOwner(m_bus, kSecretService, this, BusNameOwner::FirstOwner::notAsked);
    connect(secrets, &BusNameOwner::ownerChanged, this, [this](const QString& owner) {
        if (!owner.isEmpty())
            Q_EMIT changed();
    });
    for (const WalletDaemon& daemon : kWalletDaemons) {
        auto* owner = new BusNameOwner(m_bus, daemon.service, this, BusNameOwner::FirstOwner::notAsked);
        connect(owner, &BusNameOwner::ownerChanged, this, [this, service = daemon.service](const QString& owner) {
            if (owner.isEmpty())
                walletsSeen(service, false);
            else
                lookAtWallets(service);
        });
        // Any of these may mean that the first wallet was made; the wallets are looked at again. The signals come
        // from whoever owns the daemon's name, which the bus checks.
        for (const char* signal : {"walletCreated", "walletListDirty", "walletOpened"}) {
            m_bus.connect(daemon.service, daemon.path, kWalletInterface, QString::fromLatin1(signal), this,
                          SLOT(walletsMayHaveChanged()));
        }
        m_bus.connect(daemon.service, daemon.path, kWalletInterface, QStringLiteral("walletAsyncOpened"), this,
                      SLOT(openAnswered(int, int)));
    }
}

void WalletSetupWatch::noteRequest()
{
    // The request opens the first-use window again, where there is no wallet; the set-up stays declined until a look
    // says which: an instant of neither would read as a store that came.
    m_refusedOpen = false;
    m_requestOpen = true;
    walletsMayHaveChanged();
}

void WalletSetupWatch::noteRefusedOpen()
{
    m_refusedOpen = true;
    m_requestOpen = false;
    // The window that held the request has closed: it was declined, unless a look finds a wallet after all.
    changeState([this] {
        m_declined.unite(m_walletless);
        m_walletless.clear();
    });
    walletsMayHaveChanged();
}

void WalletSetupWatch::noteAnswered()
{
    m_requestOpen = false;
    changeState([this] { m_walletless.clear(); });
}

void WalletSetupWatch::openAnswered(int, int handle)
{
    // A refusal that the store may never hear of: its request ran out of time while the window stood.
    if (handle < 0 && m_requestOpen)
        noteRefusedOpen();
}

void WalletSetupWatch::walletsMayHaveChanged()
{
    for (const WalletDaemon& daemon : kWalletDaemons)
        lookAtWallets(daemon.service);
}

void WalletSetupWatch::lookAtWallets(const QString& service)
{
    if (m_looking.contains(service)) {
        m_lookAgain.insert(service);
        return;
    }
    m_looking.insert(service);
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
    const auto seen = [this, service](std::optional<bool> walletless) {
        m_looking.remove(service);
        walletsSeen(service, walletless);
        if (m_lookAgain.remove(service))
            lookAtWallets(service);
    };
    ask(QStringLiteral("isEnabled"), [ask, seen](const QDBusPendingReply<bool>& enabled) {
        if (enabled.isError()) {
            seen(nobodyServes(enabled.error()) ? std::optional<bool>(false) : std::nullopt);
            return;
        }
        if (!enabled.value()) {
            seen(false);
            return;
        }
        ask(QStringLiteral("wallets"), [seen](const QDBusPendingReply<QStringList>& wallets) {
            if (wallets.isError())
                seen(nobodyServes(wallets.error()) ? std::optional<bool>(false) : std::nullopt);
            else
                seen(wallets.value().isEmpty());
        });
    });
}

void WalletSetupWatch::walletsSeen(const QString& service, std::optional<bool> walletless)
{
    if (!walletless)
        return;
    changeState([&] {
        if (!*walletless) {
            m_walletless.remove(service);
            m_declined.remove(service);
        } else if (m_refusedOpen) {
            // Nothing holds a request any more: the window was closed without a wallet.
            m_walletless.remove(service);
            m_declined.insert(service);
        } else if (m_requestOpen) {
            m_walletless.insert(service);
            m_declined.remove(service);
        }
    });
}

void WalletSetupWatch::changeState(const std::function<void()>& change)
{
    const bool awaited = awaitsSetup();
    const bool declined = setupDeclined();
    change();
    if (awaitsSetup() != awaited || setupDeclined() != declined)
        Q_EMIT changed();
}

} // namespace vesper::platform
