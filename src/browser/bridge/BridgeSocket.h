#pragma once

#include <QString>

#include <optional>

namespace vesper::bridge {

// Where the bridge and the application meet: a local socket in an owner-only folder of the user's runtime
// folder. Both ends check that the other runs as the same user.

/// "<runtime folder>/vesperan" (platform::userRuntimeFolder(): a private folder in the user's cache when
/// XDG_RUNTIME_DIR is unset). When the socket's path there would be too long for a socket address,
/// "<temporary folder>/vesperan-bridge-<uid>".
std::optional<QString> bridgeRuntimeFolder();
/// "<folder>/browser.sock".
QString bridgeSocketPath(const QString& runtimeFolder);

/// Creates the folder when missing and makes sure that it is a real folder (not a link) of this user that no one
/// else may enter. Returns the failure's description, or nothing.
std::optional<QString> prepareOwnerOnlyFolder(const QString& path);

struct PeerCredentials
{
    qint64 processIdentifier = 0;
    quint32 userIdentifier = 0;

    bool operator==(const PeerCredentials&) const = default;
};

/// The process and user at the other end of a connected local socket; nothing when the system does not say.
std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor);
/// The other end of the connected local socket runs as this process's user.
bool isSameUserPeer(qintptr socketDescriptor);

} // namespace vesper::bridge
