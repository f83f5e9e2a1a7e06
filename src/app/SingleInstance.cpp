#include "app/SingleInstance.h"

#include "platform/LocalServerKeeper.h"
#include "platform/RuntimeFolder.h"
#include "platform/linux/PrivateFolder.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <memory>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vesper::app {

namespace {

constexpr int kTimeoutMilliseconds = 1000;
constexpr int kMaximumMessageBytes = 64 * 1024;
// A launch sends its arguments first, as every Vesperan has. The running instance answers kAskActivation when it
// takes the launch's activation as well, and the launch sends it; an instance that does not answers kDone at once,
// and a launch that does not know the question ends as before, which the instance takes for an empty activation.
// The instance answers kDone once it has all, and comes forward then.
constexpr char kDone = '1';
constexpr char kAskActivation = 'a';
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

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments, HandOver handOver,
                                            const LaunchActivation& activation)
{
    m_refusal.clear();
    if (handOverToRunningInstance(arguments, handOver, activation))
        return Claim::anotherInstanceRuns;
    const QStringList problems = listenInFirstUsableFolder();
    if (m_server)
        return Claim::becameInstance;
    m_refusal = QStringLiteral("Vesperan found no private folder for the socket that keeps it to one instance. ") +
                problems.join(u' ');
    return Claim::refused;
}

bool SingleInstance::handOverToRunningInstance(const QStringList& arguments, HandOver handOver,
                                               const LaunchActivation& activation) const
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
            // The running instance answers once it has the arguments, or asks for the activation first.
            if (client.waitForReadyRead(kTimeoutMilliseconds) && client.read(1) == QByteArray(1, kAskActivation)) {
                stream << activation.toFields();
                client.waitForBytesWritten(kTimeoutMilliseconds);
                client.waitForReadyRead(kTimeoutMilliseconds);
            }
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
        receiveLaunch(socket);
    }
}

void SingleInstance::receiveLaunch(QLocalSocket* socket)
{
    struct Launch
    {
        std::optional<QStringList> arguments;
        bool answered = false;
    };
    auto launch = std::make_shared<Launch>();
    const auto comeForward = [this, socket, launch](const LaunchActivation& activation) {
        if (launch->answered)
            return;
        launch->answered = true;
        socket->write(QByteArray(1, kDone));
        socket->flush();
        socket->disconnectFromServer();
        Q_EMIT activationRequested(*launch->arguments, activation);
    };
    // A launch that knows no activation ends once it has its answer; one that never sends it is not waited for long.
    connect(socket, &QLocalSocket::disconnected, this, [launch, comeForward] {
        if (launch->arguments)
            comeForward({});
    });
    connect(socket, &QLocalSocket::readyRead, this, [socket, launch, comeForward] {
        QDataStream stream(socket);
        stream.startTransaction();
        if (!launch->arguments) {
            QStringList arguments;
            stream >> arguments;
            if (!stream.commitTransaction()) {
                if (socket->bytesAvailable() > kMaximumMessageBytes)
                    socket->abort();
                return; // the rest is still on its way
            }
            launch->arguments = arguments;
            socket->write(QByteArray(1, kAskActivation));
            socket->flush();
            QTimer::singleShot(kTimeoutMilliseconds, socket, [comeForward] { comeForward({}); });
            if (socket->bytesAvailable() == 0)
                return;
            stream.startTransaction();
        }
        QMap<QString, QString> fields;
        stream >> fields;
        if (!stream.commitTransaction()) {
            if (socket->bytesAvailable() > kMaximumMessageBytes)
                socket->abort();
            return;
        }
        comeForward(LaunchActivation::fromFields(fields));
    });
}

} // namespace vesper::app
