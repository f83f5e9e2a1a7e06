#include "platform/linux/ListeningSockets.h"

#include <QFile>
#include <QtEndian>

#include <cstring>
#include <optional>

namespace vesper::platform {

namespace {

/// The state column's value for a listening socket.
constexpr int kListenState = 0x0A;

/// The address of a table row ("0100007F" or 32 hex digits): the kernel prints each 32-bit word in host order.
std::optional<QHostAddress> tableAddress(const QByteArray& hex, bool ipv6)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    if (raw.size() != (ipv6 ? 16 : 4) || hex.size() != raw.size() * 2)
        return std::nullopt;
    quint8 bytes[16] = {};
    for (qsizetype word = 0; word < raw.size() / 4; ++word) {
        // The hex text reads the word most significant byte first; the memory held it in host order.
        const quint32 value = qFromBigEndian<quint32>(raw.constData() + word * 4);
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (!ipv6) {
        quint32 network = 0;
        std::memcpy(&network, bytes, 4);
        return QHostAddress(qFromBigEndian(network));
    }
    return QHostAddress(bytes);
}

/// Whether a socket bound to `bound` takes a connection made to `target`.
bool takesConnectionsTo(const QHostAddress& bound, const QHostAddress& target)
{
    if (bound == target)
        return true;
    bool mapped = false;
    const quint32 mappedV4 = bound.toIPv4Address(&mapped);
    if (bound.protocol() == QAbstractSocket::IPv6Protocol && mapped &&
        target.protocol() == QAbstractSocket::IPv4Protocol)
        return mappedV4 == 0 || mappedV4 == target.toIPv4Address();
    if (bound == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    return bound == QHostAddress(QHostAddress::AnyIPv4) && target.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

QList<uint> listenerOwnersInTable(const QByteArray& table, bool ipv6, const QHostAddress& address, quint16 port)
{
    QList<uint> owners;
    const QList<QByteArray> lines = table.split('\n');
    // The first line names the columns.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        if (fields.size() < 8)
            continue;
        bool stateRead = false;
        if (fields[3].toInt(&stateRead, 16) != kListenState || !stateRead)
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        if (local.size() != 2)
            continue;
        bool portRead = false;
        bool ownerRead = false;
        const uint localPort = local[1].toUInt(&portRead, 16);
        const uint owner = fields[7].toUInt(&ownerRead, 10);
        const std::optional<QHostAddress> bound = tableAddress(local[0], ipv6);
        if (portRead && ownerRead && bound && localPort == port && takesConnectionsTo(*bound, address))
            owners.append(owner);
    }
    return owners;
}

QList<uint> listenerOwners(const QHostAddress& address, quint16 port)
{
    QList<uint> owners;
    for (const bool ipv6 : {false, true}) {
        QFile file(ipv6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        // These files are read by a generator that stops at the first short read; readAll goes on to the end.
        if (file.open(QIODevice::ReadOnly))
            owners += listenerOwnersInTable(file.readAll(), ipv6, address, port);
    }
    return owners;
}

} // namespace vesper::platform
