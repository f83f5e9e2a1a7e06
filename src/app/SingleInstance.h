#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <memory>

namespace vesper::app {

/// One Vesperan per user: the first process listens on a per-user local socket (an owner-only folder in
/// $XDG_RUNTIME_DIR); a later launch hands its arguments to it and exits.
class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    /// The socket lives in this folder, created owner-only when missing.
    explicit SingleInstance(QString socketFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// The folder of the socket: $XDG_RUNTIME_DIR/vesperan, or a per-user folder in the temporary folder.
    static QString defaultSocketFolder();

    /// Tries to become the one instance. False when another instance runs; the arguments were then handed to it
    /// (when it answered within the time-out).
    bool claim(const QStringList& arguments);

Q_SIGNALS:
    /// Another launch asked this instance to come forward, with its arguments.
    void activationRequested(const QStringList& arguments);

private:
    void acceptConnections();
    QString socketPath() const;

    QString m_folder;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace vesper::app
