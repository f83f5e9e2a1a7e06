#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QPair>

#include <memory>

class QTimer;

namespace vesper::platform::doubles {

/// A secret store in memory that can be told to fail, and counts what it was asked.
class InMemorySecretStore final : public SecretStore
{
public:
    InMemorySecretStore();
    ~InMemorySecretStore() override;

    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<bool> remove(QString service, QString account) override;
    /// False while both reads and writes fail, as without any store.
    QCoro::Task<bool> isReachable() override;
    std::optional<QString> unavailability() const override { return unavailable; }
    bool awaitsSetup() const override { return m_awaitsSetup; }

    /// As the desktop's store beginning or ending its setup by the user; tells the handler.
    void setAwaitsSetup(bool awaits);
    /// As a store coming that was not there; tells the handler.
    void announceArrival();

    std::optional<QByteArray> item(const QString& service, const QString& account) const;
    void setItem(const QString& service, const QString& account, const QByteArray& data);

    /// Reads find nothing (as a locked store) while set.
    bool failReads = false;
    /// Writes are refused while set.
    bool failWrites = false;
    /// What unavailability() answers.
    std::optional<QString> unavailable;
    /// Reads wait, as a keyring slow to answer, from holdReads() until releaseReads() (then at the next turn of
    /// the event loop).
    void holdReads() { m_readsHeld = true; }
    void releaseReads();
    /// Reads that have answered so far.
    int answeredReads = 0;
    int writeCount = 0;
    int removeCount = 0;

private:
    bool m_readsHeld = false;
    bool m_awaitsSetup = false;
    std::unique_ptr<QTimer> m_readGate;
    QHash<QPair<QString, QString>, QByteArray> m_items;
};

} // namespace vesper::platform::doubles
