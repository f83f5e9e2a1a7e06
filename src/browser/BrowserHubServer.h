#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace vesper {
class BrowserHub;
}

namespace vesper::platform {
class LocalServerKeeper;
}

namespace vesper::bridge {

/// Listens on the bridges' local socket and feeds each connection to the hub. Connections from another user are
/// closed unread.
class BrowserHubServer : public QObject
{
    Q_OBJECT

public:
    BrowserHubServer(std::shared_ptr<BrowserHub> hub, QObject* parent = nullptr);
    ~BrowserHubServer() override;

    /// Listens at the socket in the folder, which is made owner-only first; a socket left behind by an earlier
    /// run is replaced. After an error it listens there again until close(). Returns the failure's description, or
    /// nothing.
    std::optional<QString> listen(const QString& runtimeFolder);
    void close();
    bool isListening() const;

private:
    void acceptConnections();
    void serve(QLocalSocket* socket);

    std::shared_ptr<BrowserHub> m_hub;
    QLocalServer* m_server;
    QPointer<platform::LocalServerKeeper> m_keeper;
};

} // namespace vesper::bridge
