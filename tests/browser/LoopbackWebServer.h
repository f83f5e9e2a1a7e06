#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace vesper::test {

/// A loopback web server that answers every request with a small page. It is the browsers' proxy too: a page asked
/// of it by its whole address is served the same, and a tunnel is refused, so that nothing a browser asks leaves the
/// machine. It remembers each request's first line ("GET http://host/path", "CONNECT host:443") and the host (without
/// port) and path of each page it served.
class LoopbackWebServer
{
public:
    LoopbackWebServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    /// Each request's method and target, as the browser sent them.
    const QStringList& requests() const { return m_requests; }
    bool served(const QString& hostAndPath) const { return m_served.contains(hostAndPath); }
    const QStringList& servedPages() const { return m_served; }

private:
    void answer(QTcpSocket* socket)
    {
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> lines = request.split('\n');
        m_pending.remove(socket);
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        m_requests.append(QString::fromLatin1(requestLine.value(0) + ' ' + requestLine.value(1)));
        if (requestLine.value(0) == "CONNECT") {
            socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        QByteArray path = requestLine.value(1);
        if (path.startsWith("http://"))
            path = QUrl(QString::fromLatin1(path)).path(QUrl::FullyEncoded).toLatin1();
        QByteArray host;
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("host:"))
                host = line.mid(5).trimmed().split(':').value(0);
        }
        m_served.append(QString::fromLatin1(host + path));
        const QByteArray body = "<!doctype html><title>page</title><p>" + host + path + "</p>";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_pending;
    QStringList m_requests;
    QStringList m_served;
};

} // namespace vesper::test
