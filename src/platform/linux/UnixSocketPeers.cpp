/*
 * Shows which unix sockets are connected to each other and which of them a process holds. One
 * function has the kernel dump the connected sockets over netlink, the other reads the links in
 * the process's /proc descriptor folder. Both identify a socket by its inode, so the results of
 * one can be looked up in the other. A dump that breaks off gives nothing rather than the part
 * already gathered.
 */
#include "platform/linux/UnixSocketPeers.h"

#include "platform/linux/SocketDiagnostics.h"

#include <QString>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vesper::platform {

namespace {

/// Reads one connected socket's message of the kernel's dump into `sockets`.
void readSocketMessage(const nlmsghdr* header, QHash<quint32, ConnectedUnixSocket>& sockets)
{
    // A shorter message lacks part of the fixed fields that the inode is read from.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return;
    const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    ConnectedUnixSocket socket;
    // Signed, because RTA_NEXT takes off padded sizes and may bring it below zero, which RTA_OK
    // must see as the end.
    auto length = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(unix_diag_msg)));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(message + 1); RTA_OK(attribute, length);
         attribute = RTA_NEXT(attribute, length)) {
        const auto* data = static_cast<const char*>(RTA_DATA(attribute));
        const auto size = static_cast<qsizetype>(RTA_PAYLOAD(attribute));
        // The name is built with its size, since it may contain zero bytes. A peer attribute that
        // is too short leaves the peer at 0.
        if (attribute->rta_type == UNIX_DIAG_NAME)
            socket.name = QByteArray(data, size);
        else if (attribute->rta_type == UNIX_DIAG_PEER && size >= qsizetype(sizeof(quint32)))
            std::memcpy(&socket.peer, data, sizeof(quint32));
    }
    sockets.insert(message->udiag_ino, socket);
}

} // namespace

std::optional<QHash<quint32, ConnectedUnixSocket>> readConnectedUnixSockets()
{
    struct
    {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof(ask);
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    // A bit mask by state number: TCP_ESTABLISHED is 1, so this sets bit 1 and leaves listening
    // sockets out.
    ask.request.udiag_states = 1u << TCP_ESTABLISHED;
    ask.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_PEER;

    const FileDescriptor diagnostics = sendSocketDiagnosticsRequest(&ask, sizeof(ask));
    if (diagnostics.get() < 0)
        return std::nullopt;
    QHash<quint32, ConnectedUnixSocket> sockets;
    // Each thread has its own buffer, kept off the stack and aligned because message headers are
    // read in place.
    alignas(nlmsghdr) static thread_local char buffer[32 * 1024];
    // The dump may take several receives; only the kernel's closing message ends it with success.
    for (;;) {
        const std::size_t got = receiveSocketDiagnosticsAnswer(diagnostics, buffer, sizeof(buffer));
        if (got == 0)
            return std::nullopt;
        auto left = static_cast<unsigned>(got);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE)
                return sockets;
            if (header->nlmsg_type == NLMSG_ERROR)
                return std::nullopt;
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY)
                readSocketMessage(header, sockets);
        }
    }
}

std::optional<QList<quint32>> readHeldSockets(qint32 processIdentifier)
{
    if (processIdentifier < 1)
        return std::nullopt;
    const QByteArray folder = QStringLiteral("/proc/%1/fd").arg(processIdentifier).toLatin1();
    DIR* descriptors = ::opendir(folder.constData());
    if (!descriptors)
        return std::nullopt;
    static constexpr char kSocket[] = "socket:[";
    QList<quint32> held;
    while (const dirent* entry = ::readdir(descriptors)) {
        // readlinkat cuts a longer target and adds no terminating zero, hence the explicit length
        // below. A socket's link fits: with a ten-digit inode it has 19 characters.
        char target[64];
        const ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof(target) - 1);
        // Also passes over "." and "..", which are no links, and descriptors closed meanwhile.
        if (length <= 0)
            continue;
        const QByteArray link(target, length);
        if (!link.startsWith(kSocket) || !link.endsWith(']'))
            continue;
        bool isNumber = false;
        // The array's size counts its terminating zero, so 8 characters are skipped:
        // "socket:[12345]" becomes "12345]", then "12345".
        const quint32 inode = link.mid(sizeof(kSocket) - 1).chopped(1).toUInt(&isNumber);
        if (isNumber)
            held.append(inode);
    }
    ::closedir(descriptors);
    // Empty for a process that holds no sockets, unlike the nothing returned when its folder
    // cannot be opened.
    return held;
}

} // namespace vesper::platform
