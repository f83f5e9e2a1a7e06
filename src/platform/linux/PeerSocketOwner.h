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

/// The owner that an entry for a connection's other end names, or nothing when its uid is no owner's: a connection
/// waiting in a listener's queue (a server that defers its accepts keeps it there until a byte comes) is reported in
/// state SYN_RECV with uid 0 and no inode, and so is the end that a server closed (uid 0, no inode); both belong to
/// their listener's owner.
std::optional<uid_t> ownerOfConnectionEnd(const SocketDiagnosticsEntry& entry);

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

/// The owner of the other end of a connected TCP socket, when that end is a socket of this computer: for a
/// connection to a local server, the owner of the socket that took it, accepted or not, and for one that still waits
/// in its listener's queue, the owner of the listening socket that the kernel hands its address and port to. Asked of
/// the kernel by the connection's own addresses, so it names the very connection and not the port, which another
/// process may take at any moment.
PeerSocketOwner peerSocketOwner(int socket);

} // namespace vesper::platform
