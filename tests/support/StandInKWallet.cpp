/*
 * Plays the wallet daemon for a test from a few members held in memory. A method call on the
 * object's path lands in handleMessage, which counts it and answers from those members straight
 * away. The exception is an open before there is a wallet: it is kept unanswered until makeWallet,
 * failWaitingOpens or closeSetupWithoutAWallet replies to it. These send on the connection that
 * start stores, so start has to come first.
 */
#include "support/StandInKWallet.h"

#include <utility>

namespace vesper::test {

namespace {

const QString kPath = QStringLiteral("/modules/kwalletd5");
const QString kInterface = QStringLiteral("org.kde.KWallet");
const QString kWallet = QStringLiteral("kdewallet");
constexpr int kHandle = 7;
/// KWallet's entry types: none, and a binary stream.
constexpr int kNoEntry = 0;
constexpr int kStreamEntry = 2;

} // namespace

bool StandInKWallet::start(QDBusConnection bus)
{
    m_bus = bus;
    // The object goes up before the name, so a client that sees the name appear already finds
    // something to call.
    return m_bus->registerVirtualObject(kPath, this) && m_bus->registerService(kService);
}

void StandInKWallet::stop()
{
    if (!m_bus)
        return;
    m_bus->unregisterService(kService);
    m_bus->unregisterObject(kPath);
}

void StandInKWallet::makeWallet()
{
    m_walletMade = true;
    announce(QStringLiteral("walletCreated"), {kWallet});
    announce(QStringLiteral("walletListDirty"), {});
    // The list is swapped for an empty one before the replies, so a request is answered once: two
    // waiting opens both get handle 7, and a second call here finds none.
    for (const QDBusMessage& open : std::exchange(m_waitingOpens, {}))
        m_bus->send(open.createReply(kHandle));
}

void StandInKWallet::failWaitingOpens()
{
    // m_walletMade stays as it is, so without a wallet the next open waits again.
    for (const QDBusMessage& open : std::exchange(m_waitingOpens, {}))
        m_bus->send(open.createErrorReply(QDBusError::NoReply, QStringLiteral("Did not receive a reply.")));
}

void StandInKWallet::closeSetupWithoutAWallet()
{
    constexpr int kRefused = -1;
    for (const QDBusMessage& open : std::exchange(m_waitingOpens, {}))
        m_bus->send(open.createReply(kRefused));
    // kwalletd announces the refusal to all, also when the caller has stopped waiting (the transaction of a plain
    // open is 0).
    announce(QStringLiteral("walletAsyncOpened"), {0, kRefused});
}

void StandInKWallet::announceWalletListChanges(int times)
{
    for (int time = 0; time < times; ++time)
        announce(QStringLiteral("walletListDirty"), {});
}

std::optional<QByteArray> StandInKWallet::entry(const QString& folder, const QString& key) const
{
    // Looking the entry up tells a missing one from one stored empty; readEntry below answers both
    // with an empty array.
    const auto found = m_entries.constFind({folder, key});
    return found == m_entries.constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
}

QString StandInKWallet::introspect(const QString&) const
{
    return {};
}

bool StandInKWallet::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString method = message.member();
    ++m_calls[method];
    const QList<QVariant> arguments = message.arguments();
    // Entries are addressed as (handle, folder, key, application).
    const auto entryKey = [&] { return qMakePair(arguments.value(1).toString(), arguments.value(2).toString()); };
    // The C++ type stored here sets the D-Bus type of the reply, so it has to match what callers
    // expect of the method.
    QVariant answer;
    if (method == QLatin1String("isEnabled")) {
        answer = enabled;
    } else if (method == QLatin1String("wallets")) {
        answer = m_walletMade ? QStringList{kWallet} : QStringList();
    } else if (method == QLatin1String("networkWallet") || method == QLatin1String("localWallet")) {
        answer = kWallet;
    } else if (method == QLatin1String("open")) {
        if (!m_walletMade) {
            // Returning true without a reply tells Qt the call is dealt with, so the caller gets
            // no error and keeps waiting.
            m_waitingOpens.append(message);
            return true;
        }
        answer = kHandle;
    } else if (method == QLatin1String("entryType")) {
        answer = m_entries.contains(entryKey()) ? kStreamEntry : kNoEntry;
    } else if (method == QLatin1String("hasEntry")) {
        answer = m_entries.contains(entryKey());
    } else if (method == QLatin1String("readEntry")) {
        answer = m_entries.value(entryKey());
    } else if (method == QLatin1String("writeEntry")) {
        m_entries.insert(entryKey(), arguments.value(3).toByteArray());
        answer = 0;
    } else if (method == QLatin1String("removeEntry")) {
        // Removing an entry that is not there answers 0 as well.
        m_entries.remove(entryKey());
        answer = 0;
    } else {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, method));
        return true;
    }
    connection.send(message.createReply(answer));
    return true;
}

void StandInKWallet::announce(const QString& signal, const QList<QVariant>& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, signal);
    message.setArguments(arguments);
    m_bus->send(message);
}

} // namespace vesper::test
