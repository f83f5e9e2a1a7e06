#pragma once

#include "platform/SecretStore.h"

namespace vesper::platform {

/// The desktop's Secret Service (GNOME Keyring, KWallet) through qtkeychain. Never falls back to a file in the
/// clear: without a Secret Service every read finds nothing and every write fails.
class KeychainSecretStore final : public SecretStore
{
public:
    QCoro::Task<std::optional<QByteArray>> read(QString service, QString account) override;
    QCoro::Task<bool> write(QString service, QString account, QByteArray data) override;
    QCoro::Task<bool> remove(QString service, QString account) override;
    QCoro::Task<bool> isReachable() override;

    /// Whether the store refused access to its keyring in the last operation (KWallet's wallet was not opened).
    bool refusedAccess() const { return m_refusedAccess; }
    /// Whether the store answered the last operation that it has no such item.
    bool foundNoItem() const { return m_foundNoItem; }

private:
    bool m_refusedAccess = false;
    bool m_foundNoItem = false;
};

} // namespace vesper::platform
