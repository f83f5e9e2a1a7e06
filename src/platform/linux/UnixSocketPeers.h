#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

namespace vesper::platform {

/// One connected unix stream socket as the kernel's socket diagnostics show it.
struct ConnectedUnixSocket
{
    /// The inode of the socket at the other end.
    quint32 peer = 0;
    /// The address it is bound to; an accepted socket carries its listener's. An abstract name starts with a zero
    /// byte; empty for a socket bound to none.
    QByteArray name;

    bool operator==(const ConnectedUnixSocket&) const = default;
};

/// Every connected unix stream socket of the computer, by inode; nothing when the kernel could not be asked.
std::optional<QHash<quint32, ConnectedUnixSocket>> readConnectedUnixSockets();

/// The inodes of the sockets a process holds open; nothing when its descriptors cannot be read (it is gone, or
/// another user's).
std::optional<QList<quint32>> readHeldSockets(qint32 processIdentifier);

} // namespace vesper::platform
