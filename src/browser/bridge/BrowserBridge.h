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
/// drops what the browser says meanwhile; the application asks for a fresh report when it connects. When the bytes
/// waiting for the application near a bound, the bridge stops reading the browser until the application has taken
/// them, so a burst from the browser costs time at the application's pace and loses nothing; an application that
/// takes nothing for a while is treated as gone. So the bridge never holds more than the bound. It never looks into
/// the messages it relays, so it never logs what a page is.
class BrowserBridge : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReconnectIntervalMilliseconds = 2000;
    /// The most the bridge holds for the application: room for several of the largest messages.
    static constexpr qint64 kMaximumQueuedBytes = 4 * 1024 * 1024;
    /// An application that takes none of the waiting bytes for this long has stopped reading.
    static constexpr int kStalledApplicationMilliseconds = 5000;

    BrowserBridge(int inputDescriptor, int outputDescriptor, QString socketPath, QObject* parent = nullptr);
    ~BrowserBridge() override;

    void start();
    /// Bytes from the browser waiting to go to the application.
    qint64 queuedBytes() const;

Q_SIGNALS:
    /// The browser closed its end (code 0) or the stream broke (code 1): the host is to exit.
    void finished(int exitCode);

private:
    void readInput();
    /// Queues the message for the application; false when it is not connected.
    bool sendToApplication(const QByteArray& message);
    /// Reads the browser again once the application has taken enough of what waits for it.
    void applicationTookBytes();
    void pauseInput();
    void resumeInput();
    void applicationStalled();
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
    QTimer m_stallTimer;
    FrameReader m_browserFrames;
    FrameReader m_applicationFrames;
    bool m_applicationReady = false;
    bool m_inputPaused = false;
    bool m_finished = false;
};

} // namespace vesper::bridge
