#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

namespace vesper::platform {

/// The user's secret store: small secrets kept encrypted by the desktop, one item per service and account.
///
/// Operations run in the order they were asked for, so a write followed by a removal leaves no item even when the
/// caller does not wait for the write.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    /// The item's data; nothing when there is no item or it cannot be read (locked store, refused access, no
    /// store at all): callers treat every such case as "no item".
    virtual QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) = 0;
    /// As read(), for what the application looks up by itself: while the store waits for its set-up, or after the
    /// set-up was declined, it is not asked and nothing is found, so that only the user's own steps open the set-up
    /// again.
    virtual QCoro::Task<std::optional<QByteArray>> readIfSetUp(QString service, QString account);
    /// Replaces the item as a whole. False when the store refused it; the item is then unchanged or absent.
    virtual QCoro::Task<bool> write(QString service, QString account, QByteArray data) = 0;
    /// Removes the item; removing a missing item is not an error.
    virtual QCoro::Task<bool> remove(QString service, QString account) = 0;
    /// Whether the store answers at all (running and unlocked); without it nothing written outlives the process.
    virtual QCoro::Task<bool> isReachable() = 0;
    /// Why the store cannot be reached in this run whatever the desktop runs (a program of the application's own is
    /// missing, say), for the user; nothing when it depends on the desktop.
    virtual std::optional<QString> unavailability() const { return std::nullopt; }
    /// Whether the store waits for the user to set it up (KWallet's first-use window, which holds every request
    /// until the first wallet is made): what is asked of it meanwhile waits or fails without there being no store.
    /// False where the desktop does not say.
    virtual bool awaitsSetup() const { return false; }
    /// Whether the user closed the store's set-up without making a keyring (KWallet's first-use window closed
    /// without a wallet): nothing asks any more, and nothing is kept until a keyring is made. Asking the store
    /// something opens the set-up again. False where the desktop does not say.
    virtual bool setupDeclined() const { return false; }
    /// The handler runs on the main thread, for as long as the context lives, when awaitsSetup() or setupDeclined()
    /// changes and when a store comes that was not there (the wallet made, a Secret Service started): the moment to
    /// ask again what it could not do.
    void onChanged(const QObject* context, std::function<void()> handler);

protected:
    /// Runs the handlers of onChanged().
    void announceChange();

private:
    struct ChangeHandler
    {
        QPointer<const QObject> context;
        std::function<void()> handler;
    };
    std::vector<ChangeHandler> m_changeHandlers;
};

} // namespace vesper::platform
