#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesper::platform {

/// The request as the secret store program reads it from its standard input.
QByteArray encodeSecretStoreRequest(const QString& operation, const QString& service, const QString& account,
                                    const QByteArray& data);
struct SecretStoreRequest
{
    QString operation;
    QString service;
    QString account;
    QByteArray data;
};
std::optional<SecretStoreRequest> decodeSecretStoreRequest(const QByteArray& bytes);

/// The program's exit codes.
enum SecretStoreProgramExit : int {
    /// Done; for a read, the data is on standard output.
    secretStoreDone = 0,
    /// Refused, or for a read, an item that could not be read; or the store did not answer in time.
    secretStoreRefused = 1,
    /// The request could not be read.
    secretStoreBadRequest = 2,
    /// The store refused to open: KWallet's first-use window was closed without a wallet, or the user said no.
    secretStoreOpenRefused = 3,
    /// The store answered that there is no such item (a read).
    secretStoreNoItem = 4,
};

} // namespace vesper::platform
