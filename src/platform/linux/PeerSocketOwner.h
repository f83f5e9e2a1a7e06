#pragma once

#include <sys/types.h>

#include <optional>

namespace vesper::platform {

/// The user id that owns the other end of a connected TCP socket, when that end is a socket of this computer: for
/// a connection to a local server, the owner of the listening socket that took it, whether or not the server has
/// accepted it yet. Nothing when the socket is not connected over TCP or its other end is not on this computer (or
/// is gone). Asked of the kernel by the connection's own addresses, so it names the very connection and not the
/// port, which another process may take at any moment.
std::optional<uid_t> peerSocketOwner(int socket);

} // namespace vesper::platform
