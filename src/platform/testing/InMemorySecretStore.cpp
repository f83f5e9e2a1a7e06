/*
 * Keeps secrets in a hash under service and account, and answers the store's coroutines from it.
 * Tests steer it through public flags, and a single-shot timer is the gate at which held reads
 * wait.
 */
#include "platform/testing/InMemorySecretStore.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace vesper::platform::doubles {

InMemorySecretStore::InMemorySecretStore() : m_readGate(std::make_unique<QTimer>())
{
    m_readGate->setSingleShot(true);
    m_readGate->setInterval(0);
}

InMemorySecretStore::~InMemorySecretStore() = default;

void InMemorySecretStore::releaseReads()
{
    // Reads that begin from now on no longer wait. Those already waiting resume when the
    // zero-interval timer fires, so not within this call.
    m_readsHeld = false;
    m_readGate->start();
}

void InMemorySecretStore::setAwaitsSetup(bool awaits)
{
    m_awaitsSetup = awaits;
    announceArrival();
}

void InMemorySecretStore::announceArrival()
{
    announceChange();
}

QCoro::Task<std::optional<QByteArray>> InMemorySecretStore::read(QString service, QString account)
{
    // The failure flag and the item are looked at after the wait, so a held read answers with what
    // is set at its release.
    if (m_readsHeld)
        co_await qCoro(m_readGate.get(), &QTimer::timeout);
    ++answeredReads;
    if (failReads)
        co_return std::nullopt;
    co_return item(service, account);
}

QCoro::Task<bool> InMemorySecretStore::write(QString service, QString account, QByteArray data)
{
    ++writeCount;
    if (failWrites)
        co_return false;
    m_items.insert({service, account}, data);
    co_return true;
}

QCoro::Task<bool> InMemorySecretStore::remove(QString service, QString account)
{
    ++removeCount;
    m_items.remove({service, account});
    co_return true;
}

QCoro::Task<bool> InMemorySecretStore::isReachable()
{
    co_return !(failReads && failWrites);
}

std::optional<QByteArray> InMemorySecretStore::item(const QString& service, const QString& account) const
{
    const auto found = m_items.constFind({service, account});
    if (found == m_items.constEnd())
        return std::nullopt;
    return *found;
}

void InMemorySecretStore::setItem(const QString& service, const QString& account, const QByteArray& data)
{
    // Stores directly: writeCount stays as it is and failWrites does not apply.
    m_items.insert({service, account}, data);
}

} // namespace vesper::platform::doubles
