#include "app/SingleInstance.h"

#include "platform/LocalServerKeeper.h"
#include "platform/RuntimeFolder.h"
#include "platform/linux/PrivateFolder.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesper::app {

namespace {

constexpr int kTimeoutMilliseconds = 1000;
constexpr int kMaximumMessageBytes = 64 * 1024;
/// The longest path a socket address holds, without its terminating zero.
constexpr qsizetype kMaximumSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

/// Only a process of the same user may talk to this instance.
bool peerIsSameUser(QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

QString socketPathIn(const QString& folder)
{
    return folder + QStringLiteral("/instance.sock");
}

bool fitsSocketAddress(const QString& path)
{
    return QFile::encodeName(path).size() <= kMaximumSocketPathBytes;
}

} // namespace

SingleInstance::SingleInstance(QStringList socketFolders, QObject* parent)
    : QObject(parent), m_folders(std::move(socketFolders))
{
}

SingleInstance::~SingleInstance() = default;

QStringList SingleInstance::defaultSocketFolders()
{
    // The runtime folder, and a folder of the user's own for a session without one or with one too deep for a
    // socket's address; when the home folder is too deep for that too, a short one in the temporary folder, used
    // only once it is checked to be the user's alone.
    QStringList folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        folders.append(QDir::cleanPath(runtime) + QStringLiteral("/vesperan"));
    folders.append(platform::privateRuntimeFallback() + QStringLiteral("/vesperan"));
    folders.append(platform::shortRuntimeFallback(QStringLiteral("vesperan")));
    return folders;
}

QString SingleInstance::socketPath() const
{
    return m_server ? m_server->fullServerName() : QString();
}

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments, HandOver handOver)
{
    m_refusal.clear();
    if (handOverToRunningInstance(arguments, handOver))
        return Claim::anotherInstanceRuns;
    const QStringList problems = listenInFirstUsableFolder();
    if (m_server)
        return Claim::becameInstance;
    m_refusal = QStringLiteral("Vesperan found no private folder for the socket that keeps it to one instance. ") +
                problems.join(u' ');
    return Claim::refused;
}

bool SingleInstance::handOverToRunningInstance(const QStringList& arguments, HandOver handOver) const
{
    for (const QString& folder : m_folders) {
        // Only a folder that is ours can hold our instance; whatever listens anywhere else hears nothing.
        const QString path = socketPathIn(folder);
        if (!fitsSocketAddress(path) || platform::privateFolderProblem(folder, ::geteuid()))
            continue;
        QLocalSocket client;
        client.connectToServer(path);
        if (!client.waitForConnected(kTimeoutMilliseconds))
            continue;
        if (handOver == HandOver::arguments) {
            QDataStream stream(&client);
            stream << arguments;
            client.waitForBytesWritten(kTimeoutMilliseconds);
            // The running instance answers once it has the arguments.
            client.waitForReadyRead(kTimeoutMilliseconds);
        }
        return true;
    }
    return false;
}

QStringList SingleInstance::listenInFirstUsableFolder()
{
    QStringList problems;
    for (const QString& folder : m_folders) {
        const QString path = socketPathIn(folder);
        if (!fitsSocketAddress(path)) {
            problems.append(QStringLiteral("The socket path %1 is longer than the %2 bytes a socket address holds.")
                                .arg(path)
                                .arg(kMaximumSocketPathBytes));
            continue;
        }
        if (const std::optional<QString> problem = platform::preparePrivateFolder(folder, ::geteuid())) {
            problems.append(*problem);
            continue;
        }
        // Nobody answered here: a socket left by a process that died goes away.
        QLocalServer::removeServer(path);
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!server->listen(path)) {
            problems.append(QStringLiteral("Cannot listen on %1: %2").arg(path, server->errorString()));
            continue;
        }
        m_server = std::move(server);
        connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
        // A second launch finds this instance only here: the socket must not stay closed after an error.
        new platform::LocalServerKeeper(*m_server, path, QStringLiteral("single-instance"));
        break;
    }
    return problems;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        if (!peerIsSameUser(*socket)) {
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            QDataStream stream(socket);
            stream.startTransaction();
            QStringList arguments;
            stream >> arguments;
            if (!stream.commitTransaction()) {
                if (socket->bytesAvailable() > kMaximumMessageBytes)
                    socket->abort();
                return; // the rest is still on its way
            }
            socket->write("1");
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT activationRequested(arguments);
        });
    }
}

} // namespace vesper::app
