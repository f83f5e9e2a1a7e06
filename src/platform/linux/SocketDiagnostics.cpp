/*
 * Exchanges single messages with the kernel's socket diagnostics. The send function opens a socket
 * per request and hands it to the caller, who passes it to the receive function for each answer.
 */
#include "platform/linux/SocketDiagnostics.h"

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <sys/socket.h>

namespace vesper::platform {

FileDescriptor sendSocketDiagnosticsRequest(const void* request, std::size_t size)
{
    const int diagnostics = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diagnostics < 0)
        return FileDescriptor(-1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    // A partly sent request counts as failed. The raw descriptor has no owner yet, so it is closed
    // by hand.
    if (::sendto(diagnostics, request, size, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) !=
        ssize_t(size)) {
        ::close(diagnostics);
        return FileDescriptor(-1);
    }
    return FileDescriptor(diagnostics);
}

std::size_t receiveSocketDiagnosticsAnswer(const FileDescriptor& diagnostics, char* buffer, std::size_t size)
{
    pollfd answered{diagnostics.get(), POLLIN, 0};
    // A time-out, an error and an interrupted wait all give 0.
    if (::poll(&answered, 1, 5000) != 1)
        return 0;
    const ssize_t got = ::recv(diagnostics.get(), buffer, size, 0);
    return got > 0 ? std::size_t(got) : 0;
}

} // namespace vesper::platform
