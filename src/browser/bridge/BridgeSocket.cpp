#include "browser/bridge/BridgeSocket.h"

#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesper::bridge {

namespace {

/// The longest path a socket address holds, without its terminating zero.
constexpr qsizetype kMaximumSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

} // namespace

std::optional<QString> bridgeRuntimeFolder()
{
    // Without XDG_RUNTIME_DIR, a folder of the user's own rather than a name in the shared temporary folder.
    const QString runtime = platform::userRuntimeFolder();
    const QString folder = runtime + QStringLiteral("/vesperan");
    // A socket path past the address's limit cannot listen: both ends then meet in a short folder of this user
    // in the temporary folder, which prepareOwnerOnlyFolder() refuses when another user made it.
    if (QFile::encodeName(bridgeSocketPath(folder)).size() > kMaximumSocketPathBytes)
        return platform::shortRuntimeFallback(QStringLiteral("vesperan-bridge"));
    return folder;
}

QString bridgeSocketPath(const QString& runtimeFolder)
{
    return runtimeFolder + QStringLiteral("/browser.sock");
}

std::optional<QString> prepareOwnerOnlyFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status = {};
    if (::lstat(native.constData(), &status) != 0)
        return QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder.").arg(path);
    if (status.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user.").arg(path);
    if ((status.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QStringLiteral("Cannot restrict %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return std::nullopt;
}

std::optional<PeerCredentials> peerCredentials(qintptr socketDescriptor)
{
    struct ucred credentials = {};
    socklen_t length = sizeof credentials;
    if (socketDescriptor < 0 ||
        ::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid};
}

bool isSameUserPeer(qintptr socketDescriptor)
{
    const std::optional<PeerCredentials> peer = peerCredentials(socketDescriptor);
    return peer && peer->userIdentifier == ::geteuid();
}

} // namespace vesper::bridge
