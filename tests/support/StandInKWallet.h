#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace vesper::test {

/// A stand-in for KWallet's daemon (kwalletd5) on a bus of the test's own, answering what qtkeychain and the secret
/// store ask of it. Until the test makes the wallet it behaves as kwalletd with its first-use window open: every
/// request to open a wallet waits, until the wallet is made or the test fails it as the caller's D-Bus time-out
/// would.
class StandInKWallet final : public QDBusVirtualObject
{
public:
    static inline const QString kService = QStringLiteral("org.kde.kwalletd5");

    /// Serves the daemon on this bus under its well-known name; false when the bus refused either.
    bool start(QDBusConnection bus);
    /// Leaves the bus, as a daemon that quits does.
    void stop();

    /// Whether the daemon says it is turned on.
    bool enabled = true;
    /// The requests to open a wallet that wait for it.
    qsizetype waitingOpens() const { return m_waitingOpens.size(); }
    /// As the user finishing the first-use window: the wallet is made and announced, and the waiting requests open
    /// it.
    void makeWallet();
    /// The waiting requests fail, as D-Bus fails a call it waited too long for; the window stays open (and still
    /// answers when closed).
    void failWaitingOpens();
    /// As the user closing the first-use window without making a wallet: kwalletd answers the waiting requests with
    /// the handle -1, announces the refusal and has no wallet; the next request opens the window again.
    void closeSetupWithoutAWallet();
    /// Signals that the list of wallets changed this many times at once, as a daemon gone wild might.
    void announceWalletListChanges(int times);
    /// How many times this method was called.
    int calls(const QString& method) const { return m_calls.value(method); }
    /// The entry in the wallet's folder; nothing when there is none.
    std::optional<QByteArray> entry(const QString& folder, const QString& key) const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void announce(const QString& signal, const QList<QVariant>& arguments);

    std::optional<QDBusConnection> m_bus;
    bool m_walletMade = false;
    QList<QDBusMessage> m_waitingOpens;
    QHash<QPair<QString, QString>, QByteArray> m_entries;
    QHash<QString, int> m_calls;
};

} // namespace vesper::test
