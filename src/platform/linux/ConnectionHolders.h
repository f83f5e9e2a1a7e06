#pragma once

#include "platform/linux/UnixSocketPeers.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace vesper::platform {

/// What a server (an X server) and the kernel say of the server's local connections at one moment. The server names
/// each connection by the process that connected, as the kernel told it then; that process may have ended since, or
/// handed the connection on (a fork, a dup()ed or inherited descriptor, one sent over a socket), and its number may be
/// another program's now. Nothing tells which connection is which client, so a holder is shown by the whole picture
/// agreeing: see holdsItsConnectionsAlone().
struct ConnectionPicture
{
    /// How many of its clients the server names each process for.
    QHash<qint32, int> named;
    /// The clients' ends of the unix sockets connected to the server.
    QSet<quint32> connections;
    /// The connections each process holds, for every process whose descriptors could be read; a connection held
    /// through several descriptors counts once.
    QHash<qint32, QSet<quint32>> held;
    /// Processes named by the server that run but whose descriptors cannot be read (another user's, or one the kernel
    /// keeps from inspection).
    QSet<qint32> unreadable;
    /// How many socket pairs each process shares with the server's own process: a compositor's connection to the
    /// Xwayland it started, which the server names it for but which is bound to no address.
    QHash<qint32, int> pairedWithServer;

    bool operator==(const ConnectionPicture&) const = default;
};

/// Whether the process is shown to hold every connection the server names it for, and only those, alone: it holds as
/// many connections as the server names it for (one at the least), none held by another process as well, and the
/// picture agrees everywhere, so that none of its connections can be one named for somebody else. It agrees when every
/// process that can be read holds as many connections as it is named for (a compositor up to its socket pairs with the
/// server fewer), every process named runs, no connection is held by two processes, and the connections that no
/// readable process holds are no more than the unreadable ones are named for. A connection whose connecting process
/// ended or handed it on shows as a count that does not agree, and then nobody is shown.
bool holdsItsConnectionsAlone(const ConnectionPicture& picture, qint32 process);

/// The clients' ends of the sockets connected to one of the server's ends.
QSet<quint32> clientEndsOf(const QSet<quint32>& serverEnds, const QHash<quint32, ConnectedUnixSocket>& sockets);

/// Reads who holds the connections to a server now, with the counts the server named: every process of /proc is
/// looked at once. `serverEnds` are the server's ends of the connections bound to its address; a process that holds
/// one of them is the server's own: what the server names it for is its own client, and the unnamed socket pairs it
/// holds are counted for the holders of their other ends. Nothing when the kernel could not be asked.
std::optional<ConnectionPicture> readConnectionPicture(const QHash<qint32, int>& named, const QSet<quint32>& serverEnds,
                                                       const QHash<quint32, ConnectedUnixSocket>& sockets);

/// Whether a socket of `held` is connected to one of `serverHolds`: a client holds a connection to the server
/// process that holds the other end (a Wayland client's to its compositor, which accepted it).
bool isConnectedTo(const QList<quint32>& held, const QList<quint32>& serverHolds,
                   const QHash<quint32, ConnectedUnixSocket>& sockets);
/// The same for two running processes, read now; false when the kernel could not be asked or either cannot be read.
bool holdsAConnectionTo(qint32 process, qint32 server);

} // namespace vesper::platform
