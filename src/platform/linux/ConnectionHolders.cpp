/*
 * Finds out which processes hold the unix-socket connections to a server, by setting the counts
 * the server names against the sockets the processes hold. readConnectionPicture() gathers one
 * snapshot from the kernel and takes the server's own processes out of it.
 * holdsItsConnectionsAlone() then judges that snapshot without reading anything itself, and a
 * single contradiction anywhere makes it answer false. isConnectedTo() is a separate, simpler test
 * that compares the sockets of two holders.
 */
#include "platform/linux/ConnectionHolders.h"

#include "platform/linux/ProcessIdentity.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>

namespace vesper::platform {

bool holdsItsConnectionsAlone(const ConnectionPicture& picture, qint32 process)
{
    const int named = picture.named.value(process);
    const auto own = picture.held.constFind(process);
    if (named < 1 || own == picture.held.constEnd() || own->size() != named)
        return false;
    QHash<quint32, int> holders;
    for (auto held = picture.held.cbegin(); held != picture.held.cend(); ++held) {
        const int count = static_cast<int>(held->size());
        const int namedFor = picture.named.value(held.key());
        // With 1 connection held and 2 named, a process passes only if it shares at least 1 socket
        // pair with the server. Holding more than it is named for fails regardless of pairs, as
        // the surplus must be named for somebody else.
        if (count > namedFor || namedFor > count + picture.pairedWithServer.value(held.key()))
            return false;
        for (const quint32 connection : *held) {
            // Each process holds a set, so a second count for a connection can only come from a
            // second process.
            if (++holders[connection] > 1)
                return false;
        }
    }
    int namedForUnreadable = 0;
    for (auto namedFor = picture.named.cbegin(); namedFor != picture.named.cend(); ++namedFor) {
        if (picture.unreadable.contains(namedFor.key()))
            namedForUnreadable += namedFor.value();
        else if (namedFor.value() > 0 && !picture.held.contains(namedFor.key()))
            return false;
    }
    int unheld = 0;
    for (const quint32 connection : picture.connections) {
        if (!holders.contains(connection))
            ++unheld;
    }
    // If 2 connections have no readable holder and the unreadable processes are named for 1, one
    // connection is unaccounted for and nobody is shown.
    return unheld <= namedForUnreadable;
}

QSet<quint32> clientEndsOf(const QSet<quint32>& serverEnds, const QHash<quint32, ConnectedUnixSocket>& sockets)
{
    QSet<quint32> clients;
    for (const quint32 end : serverEnds) {
        const auto socket = sockets.constFind(end);
        // An end whose peer is also a server end is passed over, so a connection the server has
        // with itself adds no client.
        if (socket != sockets.constEnd() && socket->peer != 0 && !serverEnds.contains(socket->peer))
            clients.insert(socket->peer);
    }
    return clients;
}

namespace {

/// Every process the kernel lists now.
QList<qint32> runningProcesses()
{
    QList<qint32> processes;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return processes;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // The whole name must be a positive number: for an entry such as "self" strtol() stops at
        // the first character, and the entry is skipped.
        if (end != entry->d_name && *end == '\0' && pid > 0)
            processes.append(static_cast<qint32>(pid));
    }
    ::closedir(proc);
    return processes;
}

bool isUnnamedPair(const ConnectedUnixSocket& socket, const QHash<quint32, ConnectedUnixSocket>& sockets)
{
    const auto peer = sockets.constFind(socket.peer);
    return socket.name.isEmpty() && peer != sockets.constEnd() && peer->name.isEmpty();
}

} // namespace

std::optional<ConnectionPicture> readConnectionPicture(const QHash<qint32, int>& named, const QSet<quint32>& serverEnds,
                                                       const QHash<quint32, ConnectedUnixSocket>& sockets)
{
    if (serverEnds.isEmpty())
        return std::nullopt;
    ConnectionPicture picture;
    picture.named = named;
    picture.connections = clientEndsOf(serverEnds, sockets);
    // Who holds each connected socket, and which processes are the server's own.
    QHash<quint32, QList<qint32>> holdersOf;
    QList<qint32> servers;
    for (const qint32 pid : runningProcesses()) {
        const std::optional<QList<quint32>> held = readHeldSockets(pid);
        if (!held)
            continue;
        // The entry is made even if the set stays empty, because its presence says that the
        // process could be read. That keeps a named process without connections out of the
        // unreadable ones below.
        QSet<quint32>& connections = picture.held[pid];
        bool isServer = false;
        for (const quint32 inode : *held) {
            if (!sockets.contains(inode))
                continue;
            if (picture.connections.contains(inode))
                connections.insert(inode);
            isServer = isServer || serverEnds.contains(inode);
            // Holders are noted for each connected socket, not just the server's connections,
            // since the socket pairs counted at the end are found through their peers. A process
            // with several descriptors for one socket is listed once.
            QList<qint32>& holders = holdersOf[inode];
            if (!holders.contains(pid))
                holders.append(pid);
        }
        // A process named by the server that holds none of its connections is kept, as read.
        if (connections.isEmpty() && !named.contains(pid))
            picture.held.remove(pid);
        if (isServer)
            servers.append(pid);
    }
    // The server names its own process for its own client, which is no connection.
    for (const qint32 server : std::as_const(servers)) {
        // Both entries must go: a server left in the named counts but gone from the held ones
        // would be taken for unreadable in the next step.
        picture.named.remove(server);
        picture.held.remove(server);
    }
    for (auto namedFor = picture.named.cbegin(); namedFor != picture.named.cend(); ++namedFor) {
        // A named process that has no identity any more is not added. It stays named without being
        // held or unreadable, which holdsItsConnectionsAlone() takes as a contradiction.
        if (!picture.held.contains(namedFor.key()) && readProcessIdentity(namedFor.key()))
            picture.unreadable.insert(namedFor.key());
    }
    for (auto holders = holdersOf.cbegin(); holders != holdersOf.cend(); ++holders) {
        const ConnectedUnixSocket& socket = sockets[holders.key()];
        // A pair is counted from the server's end only; seen from the other end it has no server
        // among its holders and is skipped, so it does not count twice.
        if (!isUnnamedPair(socket, sockets) ||
            std::ranges::none_of(*holders, [&](qint32 holder) { return servers.contains(holder); }))
            continue;
        for (const qint32 holder : holdersOf.value(socket.peer)) {
            if (!servers.contains(holder))
                ++picture.pairedWithServer[holder];
        }
    }
    return picture;
}

bool isConnectedTo(const QList<quint32>& held, const QList<quint32>& serverHolds,
                   const QHash<quint32, ConnectedUnixSocket>& sockets)
{
    const QSet<quint32> serverEnds(serverHolds.cbegin(), serverHolds.cend());
    return std::ranges::any_of(held, [&](quint32 inode) {
        const auto socket = sockets.constFind(inode);
        // A socket that is itself one of the server's ends proves nothing, as both processes may
        // hold the same descriptor after a fork.
        return socket != sockets.constEnd() && !serverEnds.contains(inode) && serverEnds.contains(socket->peer);
    });
}

bool holdsAConnectionTo(qint32 process, qint32 server)
{
    const std::optional<QList<quint32>> held = readHeldSockets(process);
    const std::optional<QList<quint32>> serverHolds = readHeldSockets(server);
    const std::optional<QHash<quint32, ConnectedUnixSocket>> sockets = readConnectedUnixSockets();
    return held && serverHolds && sockets && isConnectedTo(*held, *serverHolds, *sockets);
}

} // namespace vesper::platform
