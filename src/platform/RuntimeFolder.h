#pragma once

#include <QString>

namespace vesper::platform {

/// The user's folder for sockets and other files of a running session: XDG_RUNTIME_DIR when it is set, else
/// privateRuntimeFallback().
QString userRuntimeFolder();

/// "vesperan-runtime" in the user's cache folder, made (owner-only) when missing: where a session without
/// XDG_RUNTIME_DIR keeps its sockets. Never a name in the shared temporary folder, which another user may have made
/// first. Whoever puts a socket inside still checks that the folder is private.
QString privateRuntimeFallback();

/// "<temporary folder>/<name>-<uid>", not made: a folder short enough for a socket's address when the user's own
/// folders are too deep for one. Another user may have made it first, so whoever uses it makes it and checks that
/// it is private (the user's, 0700, no link) before putting a socket inside.
QString shortRuntimeFallback(const QString& name);

} // namespace vesper::platform
