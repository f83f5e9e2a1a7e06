#pragma once

#include <sys/types.h>

#include <optional>

namespace vesper::platform {

/// One answer of the kernel's socket diagnostics (inet_diag): an entry's TCP state, uid and inode as reported.
struct SocketDiagnosticsEntry
{
    int state = 0;
    uid_t uid = 0;
    unsigned inode = 0;
};

/// The owner that an entry for the server's end of a connection names, or nothing when its uid is no owner's: a
/// connection waiting in a listener's queue (a server that defers its accepts keeps it there until a byte comes) is
/// reported in state SYN_RECV with uid 0 and no inode, and so is the end that a server closed (uid 0, no inode); both
/// belong to their listener's owner.
std::optional<uid_t> ownerOfServerEnd(const SocketDiagnosticsEntry& entry);

/// The owner that an entry for the client's end of an accepted connection names: only an open socket of its own
/// (with an inode) names one. A client's end that was closed (an orphan, or a time-wait entry of uid 0), a queued
/// connection and a listener name nobody.
std::optional<uid_t> ownerOfClientEnd(const SocketDiagnosticsEntry& entry);

/// The owner that an entry found for a listening socket names, or nothing when it is not one.
std::optional<uid_t> ownerOfListener(const SocketDiagnosticsEntry& entry);

/// Whose socket the other end of a connected TCP socket is, or why that cannot be told.
struct PeerSocketOwner
{
    enum class Unknown {
        /// The socket is not connected over TCP.
        notConnected,
        /// The kernel's socket diagnostics could not be asked, or gave no answer in time.
        unanswered,
        /// The other end is no socket of its own (a queued connection, or none) and nothing listens on its address
        /// and port any more.
        noListener,
    };
    std::optional<uid_t> uid;
    /// Why the uid is missing.
    Unknown unknown = Unknown::notConnected;
};

// Both questions below are asked of the kernel by the connection's own addresses, so they name the very connection
// and not a port, which another process may take at any moment. They are asked on the loopback device, over which
// all traffic between two sockets of this computer runs: a socket bound to it (SO_BINDTODEVICE, open to every user)
// is found only so, and a socket bound to no device is found all the same.

/// The owner of the server that a connected TCP socket of this process reached, when it is a server of this
/// computer: the owner of the socket that took the connection, accepted or not, and for a connection that still waits
/// in its listener's queue, the owner of the listening socket that the kernel hands its address and port to. For a
/// client, which must not send anything to a server of another user.
PeerSocketOwner connectedServerOwner(int socket);

/// The owner of the client at the other end of a connection that this process accepted, when that end is an open
/// socket of this computer; nothing else names one. Never the owner of a listener on the client's address and port:
/// that port is the client's to choose, and another user may take it (its address reused) before the user's own
/// server listens there, then connect from it from a socket that is closed, or bound where the lookup would not find
/// it. For a server that answers only its own user.
std::optional<uid_t> acceptedClientOwner(int socket);

} // namespace vesper::platform
