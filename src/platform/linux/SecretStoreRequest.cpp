/*
 * Packs a secret store request into one block of bytes and unpacks it again; both functions must
 * keep the same field order and stream version.
 */
#include "platform/linux/SecretStoreRequest.h"

#include <QDataStream>
#include <QIODevice>

namespace vesper::platform {

namespace {

constexpr quint32 kRequestMagic = 0x56535331; // "VSS1"

} // namespace

QByteArray encodeSecretStoreRequest(const QString& operation, const QString& service, const QString& account,
                                    const QByteArray& data)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The fixed version keeps the format the same whatever Qt release runs on either side.
    stream.setVersion(QDataStream::Qt_6_0);
    stream << kRequestMagic << operation << service << account << data;
    return bytes;
}

std::optional<SecretStoreRequest> decodeSecretStoreRequest(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    SecretStoreRequest request;
    stream >> magic >> request.operation >> request.service >> request.account >> request.data;
    // Input that is cut short, starts with another number or has bytes left over is refused whole.
    if (stream.status() != QDataStream::Ok || magic != kRequestMagic || !stream.atEnd())
        return std::nullopt;
    return request;
}

} // namespace vesper::platform
