#include "platform/linux/PeerSocketOwner.h"

#include "platform/linux/SocketDiagnostics.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vesper::platform {

namespace {

/// The port and address bytes of one end of a connection, in network order as the kernel's diagnostics take them.
struct End
{
    int family = AF_UNSPEC;
    __be16 port = 0;
    __be32 address[4] = {};
};

std::optional<End> endOf(int socket, int (*lookup)(int, sockaddr*, socklen_t*))
{
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (lookup(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        return std::nullopt;
    End end;
    end.family = storage.ss_family;
    if (storage.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(storage);
        end.port = v4.sin_port;
        std::memcpy(end.address, &v4.sin_addr, 4);
    } else if (storage.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(storage);
        end.port = v6.sin6_port;
        std::memcpy(end.address, &v6.sin6_addr, 16);
    } else {
        return std::nullopt;
    }
    return end;
}

/// An entry the kernel found, with the ports it gives for it (the other one is 0 for a listening socket).
struct Found
{
    SocketDiagnosticsEntry entry;
    __be16 ownPort = 0;
    __be16 otherPort = 0;
};

struct Lookup
{
    /// False when the diagnostics could not be asked or did not answer.
    bool answered = false;
    std::optional<Found> found;
};

/// What the kernel finds for a socket whose own end is `own` and whose other end is `other`: it looks up the
/// connection as a segment from `other` to `own` would be, so with no socket of that connection it gives the
/// listening socket that would take it. The segment comes in over the loopback device, as every segment between two
/// sockets of this computer does: so a socket bound to that device is found too (asked with no device, the kernel
/// skips every socket bound to one).
Lookup lookUp(const End& own, const End& other)
{
    const unsigned loopback = ::if_nametoindex("lo");
    if (loopback == 0)
        return {};
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof(ask);
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = static_cast<__u8>(own.family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = own.port;
    ask.request.id.idiag_dport = other.port;
    ask.request.id.idiag_if = loopback;
    std::memcpy(ask.request.id.idiag_src, own.address, sizeof(own.address));
    std::memcpy(ask.request.id.idiag_dst, other.address, sizeof(other.address));
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const FileDescriptor diagnostics = sendSocketDiagnosticsRequest(&ask, sizeof(ask));
    if (diagnostics.get() < 0)
        return {};
    alignas(nlmsghdr) char buffer[8192];
    const std::size_t got = receiveSocketDiagnosticsAnswer(diagnostics, buffer, sizeof(buffer));
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (got < sizeof(nlmsghdr) || !NLMSG_OK(header, got))
        return {};
    if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // "No such socket" is an answer; any other error is not.
        const auto* error = reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(header));
        return {error->error == -ENOENT, std::nullopt};
    }
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return {};
    const auto* message = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    return {true, Found{{message->idiag_state, uid_t(message->idiag_uid), message->idiag_inode},
                        message->id.idiag_sport,
                        message->id.idiag_dport}};
}

/// The connection's own end and its other end; nothing when the socket is not connected over TCP.
std::optional<std::pair<End, End>> endsOf(int socket)
{
    const std::optional<End> local = endOf(socket, ::getsockname);
    const std::optional<End> peer = endOf(socket, ::getpeername);
    if (!local || !peer || local->family != peer->family)
        return std::nullopt;
    return std::pair{*local, *peer};
}

/// Whether the kernel found the other end of the very connection: the socket whose own end is `peer` and whose other
/// end is `local`. It looked it up by all four; its ports say it is the one asked for, and not the listener the
/// kernel falls back to (its addresses may be given in another family's form, for a server listening on IPv6 that
/// took an IPv4 connection).
bool isOtherEnd(const Found& found, const End& local, const End& peer)
{
    return found.ownPort == peer.port && found.otherPort == local.port;
}

} // namespace

std::optional<uid_t> ownerOfServerEnd(const SocketDiagnosticsEntry& entry)
{
    if (entry.state == TCP_SYN_RECV || (entry.uid == 0 && entry.inode == 0))
        return std::nullopt;
    return entry.uid;
}

std::optional<uid_t> ownerOfClientEnd(const SocketDiagnosticsEntry& entry)
{
    if (entry.inode == 0 || entry.state == TCP_SYN_RECV || entry.state == TCP_TIME_WAIT || entry.state == TCP_LISTEN)
        return std::nullopt;
    return entry.uid;
}

std::optional<uid_t> ownerOfListener(const SocketDiagnosticsEntry& entry)
{
    if (entry.state != TCP_LISTEN)
        return std::nullopt;
    return entry.uid;
}

PeerSocketOwner connectedServerOwner(int socket)
{
    const auto ends = endsOf(socket);
    if (!ends)
        return {std::nullopt, PeerSocketOwner::Unknown::notConnected};
    const auto& [local, peer] = *ends;

    const Lookup connection = lookUp(peer, local);
    if (!connection.answered)
        return {std::nullopt, PeerSocketOwner::Unknown::unanswered};
    if (connection.found && isOtherEnd(*connection.found, local, peer)) {
        if (const std::optional<uid_t> owner = ownerOfServerEnd(connection.found->entry))
            return {owner};
    }

    // Still in its listener's queue, or not there at all: the listening socket that the kernel hands a connection
    // from us to that address and port (a wildcard or dual-stack one included), as it handed ours. No connection has
    // port 0 at its other end, so nothing but a listener is found.
    End anyPort = local;
    anyPort.port = 0;
    const Lookup listening = lookUp(peer, anyPort);
    if (!listening.answered)
        return {std::nullopt, PeerSocketOwner::Unknown::unanswered};
    const std::optional<Found>& listener = listening.found;
    if (listener && listener->ownPort == peer.port) {
        if (const std::optional<uid_t> owner = ownerOfListener(listener->entry))
            return {owner};
    }
    return {std::nullopt, PeerSocketOwner::Unknown::noListener};
}

std::optional<uid_t> acceptedClientOwner(int socket)
{
    const auto ends = endsOf(socket);
    if (!ends)
        return std::nullopt;
    const auto& [local, peer] = *ends;
    // A client's end is always a socket of its own while it is open: no listener stands in for it.
    const Lookup connection = lookUp(peer, local);
    if (!connection.answered || !connection.found || !isOtherEnd(*connection.found, local, peer))
        return std::nullopt;
    return ownerOfClientEnd(connection.found->entry);
}

} // namespace vesper::platform
