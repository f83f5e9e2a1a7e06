#include "platform/linux/PeerSocketOwner.h"

#include "platform/linux/FileDescriptor.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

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

} // namespace

std::optional<uid_t> peerSocketOwner(int socket)
{
    const std::optional<End> local = endOf(socket, ::getsockname);
    const std::optional<End> peer = endOf(socket, ::getpeername);
    if (!local || !peer || local->family != peer->family)
        return std::nullopt;

    // The other end is the socket whose source is our peer and whose destination is us.
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof(ask);
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = static_cast<__u8>(local->family);
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = peer->port;
    ask.request.id.idiag_dport = local->port;
    std::memcpy(ask.request.id.idiag_src, peer->address, sizeof(peer->address));
    std::memcpy(ask.request.id.idiag_dst, local->address, sizeof(local->address));
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const FileDescriptor diagnostics(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (diagnostics.get() < 0)
        return std::nullopt;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diagnostics.get(), &ask, sizeof(ask), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        ssize_t(sizeof(ask)))
        return std::nullopt;
    pollfd answered{diagnostics.get(), POLLIN, 0};
    if (::poll(&answered, 1, 5000) != 1)
        return std::nullopt;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t got = ::recv(diagnostics.get(), buffer, sizeof(buffer), 0);
    const auto* header = reinterpret_cast<const nlmsghdr*>(buffer);
    if (got < ssize_t(sizeof(nlmsghdr)) || !NLMSG_OK(header, size_t(got)) ||
        header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    const auto* found = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // The kernel looked the socket up by all four; its ports say it is the one asked for (its addresses may be given
    // in another family's form, for a server listening on IPv6 that took an IPv4 connection).
    if (found->id.idiag_sport != peer->port || found->id.idiag_dport != local->port)
        return std::nullopt;
    return uid_t(found->idiag_uid);
}

} // namespace vesper::platform
