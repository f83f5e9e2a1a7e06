#pragma once

#include "browser/bridge/NativeMessaging.h"

#include <QObject>
#include <QTimer>

class QLocalSocket;
class QSocketNotifier;

namespace vesper::bridge {

/// The native-messaging host's work: it reads the browser's messages from one descriptor (standard input),
/// hands them to the application over its local socket, and writes the application's commands to the browser on
/// another descriptor (standard output). While the application is not there it keeps trying to reach it and
/// drops what the browser says meanwhile; the application asks for a fresh report when it connects. It never
/// looks into the messages it relays, so it never logs what a page is.
class BrowserBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReconnectIntervalMilliseconds = 2000;

    BrowserBridge(int inputDescriptor, int outputDescriptor, QString socketPath, QObject* parent = nullptr);
    ~BrowserBridge() override;

    void start();

Q_SIGNALS:
    /// The browser closed its end (code 0) or the stream broke (code 1): the host is to exit.
    void finished(int exitCode);

private:
    void readInput();
    void connectToApplication();
    void applicationConnected();
    void readApplication();
    void applicationDisconnected();
    bool writeToBrowser(const QByteArray& message);
    void finish(int exitCode, const char* reason);
    QByteArray helloMessage() const;

    int m_inputDescriptor;
    int m_outputDescriptor;
    QString m_socketPath;
    QSocketNotifier* m_inputNotifier = nullptr;
    QLocalSocket* m_socket = nullptr;
    QTimer m_reconnectTimer;
    FrameReader m_browserFrames;
    FrameReader m_applicationFrames;
    bool m_applicationReady = false;
    bool m_finished = false;
};

} // namespace vesper::bridge
