/*
 * Takes connections from browser bridges on a local socket and carries messages between them and
 * the hub. An accepted connection first passes a same-user check, then gets an id from the hub;
 * from there its bytes run through its own frame reader into the hub, while the hub sends through
 * the callback it was handed. The socket's disconnected signal ends the registration and frees the
 * socket.
 */
#include "browser/BrowserHubServer.h"

#include "browser/BrowserHub.h"
#include "browser/bridge/BridgeSocket.h"
#include "browser/bridge/NativeMessaging.h"
#include "platform/LocalServerKeeper.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

namespace vesper::bridge {

BrowserHubServer::BrowserHubServer(std::shared_ptr<BrowserHub> hub, QObject* parent)
    : QObject(parent), m_hub(std::move(hub)), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &BrowserHubServer::acceptConnections);
}

BrowserHubServer::~BrowserHubServer()
{
    // The open sockets close with the server and tell the hub, which must still be there.
    delete m_server;
}

std::optional<QString> BrowserHubServer::listen(const QString& runtimeFolder)
{
    if (const std::optional<QString> failure = prepareOwnerOnlyFolder(runtimeFolder))
        return failure;
    const QString path = bridgeSocketPath(runtimeFolder);
    QLocalServer::removeServer(path);
    if (!m_server->listen(path))
        return m_server->errorString();
    // Website blocking hears the browsers only through this socket: it must not stay closed after an error.
    delete m_keeper;
    m_keeper = new platform::LocalServerKeeper(*m_server, path, QStringLiteral("browser bridge"));
    return std::nullopt;
}

void BrowserHubServer::close()
{
    // The keeper goes first, so that it cannot open the socket again after the close. The QPointer
    // turns null with the deletion, so a repeated close() or a later listen() deletes nothing
    // twice.
    delete m_keeper;
    m_server->close();
}

bool BrowserHubServer::isListening() const
{
    return m_server->isListening();
}

void BrowserHubServer::acceptConnections()
{
    // Several connections may be waiting by the time the signal is handled, so the queue is
    // emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!isSameUserPeer(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        serve(socket);
    }
}

void BrowserHubServer::serve(QLocalSocket* socket)
{
    // The hub's callback may outlive the socket; the guard turns null once the socket is deleted,
    // and sending then returns false.
    QPointer<QLocalSocket> guarded(socket);
    const quint64 id = m_hub->openConnection([guarded](const QByteArray& message) {
        const std::optional<QByteArray> frame = framedMessage(message);
        if (!guarded || guarded->state() != QLocalSocket::ConnectedState || !frame)
            return false;
        return guarded->write(*frame) == frame->size();
    });
    // Shared by both copies of the lambda, so a message split over several reads is put together
    // in one reader.
    auto frames = std::make_shared<FrameReader>();
    const auto readMessages = [this, socket, id, frames] {
        // Messages completed before the stream failed still reach the hub; the connection is
        // dropped only afterwards.
        for (const QByteArray& message : frames->append(socket->readAll()))
            m_hub->receiveMessage(id, message);
        if (frames->failed())
            socket->abort();
    };
    connect(socket, &QLocalSocket::readyRead, this, readMessages);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, id] {
        m_hub->closeConnection(id);
        socket->deleteLater();
    });
    // Bytes may have come with the connection itself.
    if (socket->bytesAvailable() > 0)
        readMessages();
}

} // namespace vesper::bridge
