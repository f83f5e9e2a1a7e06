#pragma once

#include "platform/linux/FileDescriptor.h"

#include <cstddef>

namespace vesper::platform {

/// A netlink socket to the kernel's socket diagnostics that has sent `request` (a netlink header and what follows
/// it); a negative descriptor when it could not be opened or the request not sent.
FileDescriptor sendSocketDiagnosticsRequest(const void* request, std::size_t size);

/// The kernel's next answer on that socket, read into `buffer`: the bytes read, or 0 when none came within five
/// seconds or it could not be read.
std::size_t receiveSocketDiagnosticsAnswer(const FileDescriptor& diagnostics, char* buffer, std::size_t size);

} // namespace vesper::platform
