#include "app/SingleInstance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace vesper::app {

namespace {

constexpr int kTimeoutMilliseconds = 1000;
constexpr int kMaximumMessageBytes = 64 * 1024;

/// Only a process of the same user may talk to this instance.
bool peerIsSameUser(QLocalSocket& socket)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == getuid();
}

} // namespace

SingleInstance::SingleInstance(QString socketFolder, QObject* parent) : QObject(parent), m_folder(std::move(socketFolder))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/vesperan");
    return QDir::tempPath() + QStringLiteral("/vesperan-%1").arg(getuid());
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/instance.sock");
}

bool SingleInstance::claim(const QStringList& arguments)
{
    QDir().mkpath(m_folder);
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QLocalSocket client;
    client.connectToServer(socketPath());
    if (client.waitForConnected(kTimeoutMilliseconds)) {
        QDataStream stream(&client);
        stream << arguments;
        client.waitForBytesWritten(kTimeoutMilliseconds);
        // The running instance answers once it has the arguments.
        client.waitForReadyRead(kTimeoutMilliseconds);
        return false;
    }

    // Nobody answers: a socket left by a process that died goes away.
    QLocalServer::removeServer(socketPath());
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        return true; // run without the guard rather than not at all
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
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
