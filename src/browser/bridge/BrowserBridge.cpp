#include "browser/bridge/BrowserBridge.h"

#include "browser/bridge/BridgeProtocol.h"
#include "browser/bridge/BridgeSocket.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace vesper::bridge {

namespace {
constexpr qsizetype kReadChunk = 64 * 1024;
// Reading the browser stops at this many waiting bytes. One read completes at most the frame waiting in part plus
// the chunk read, so the queue never grows past the bound.
constexpr qint64 kPauseInputBytes = BrowserBridge::kMaximumQueuedBytes - (kMaximumMessageSize + 4) - kReadChunk;
static_assert(kPauseInputBytes > kMaximumMessageSize);
} // namespace

BrowserBridge::BrowserBridge(int inputDescriptor, int outputDescriptor, QString socketPath, QObject* parent)
    : QObject(parent), m_inputDescriptor(inputDescriptor), m_outputDescriptor(outputDescriptor),
      m_socketPath(std::move(socketPath))
{
    m_reconnectTimer.setSingleShot(true);
    m_reconnectTimer.setInterval(kReconnectIntervalMilliseconds);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &BrowserBridge::connectToApplication);
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(kStalledApplicationMilliseconds);
    connect(&m_stallTimer, &QTimer::timeout, this, &BrowserBridge::applicationStalled);
}

BrowserBridge::~BrowserBridge() = default;

void BrowserBridge::start()
{
    m_inputNotifier = new QSocketNotifier(m_inputDescriptor, QSocketNotifier::Read, this);
    connect(m_inputNotifier, &QSocketNotifier::activated, this, &BrowserBridge::readInput);
    connectToApplication();
}

qint64 BrowserBridge::queuedBytes() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void BrowserBridge::readInput()
{
    // The notifier said the pipe is readable, so one read does not block.
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    const ssize_t count = ::read(m_inputDescriptor, chunk.data(), chunk.size());
    if (count < 0) {
        if (errno == EINTR || errno == EAGAIN)
            return;
        finish(1, "reading from the browser failed");
        return;
    }
    if (count == 0) {
        finish(0, nullptr);
        return;
    }
    const QList<QByteArray> messages = m_browserFrames.append(QByteArrayView(chunk.constData(), count));
    for (const QByteArray& message : messages) {
        if (!sendToApplication(message))
            break;
    }
    if (m_browserFrames.failed()) {
        finish(1, "a message from the browser is larger than 1 MB");
        return;
    }
    // A burst faster than the application reads waits in the browser's pipe, not in a queue that would have to be
    // dropped: every message, well formed or not, then costs the application's reading of it and nothing more.
    if (queuedBytes() >= kPauseInputBytes)
        pauseInput();
}

bool BrowserBridge::sendToApplication(const QByteArray& message)
{
    if (!m_applicationReady)
        return false;
    m_socket->write(*framedMessage(message));
    return true;
}

void BrowserBridge::applicationTookBytes()
{
    if (!m_inputPaused)
        return;
    if (queuedBytes() < kPauseInputBytes)
        resumeInput();
    else
        m_stallTimer.start();
}

void BrowserBridge::pauseInput()
{
    if (m_inputPaused)
        return;
    m_inputPaused = true;
    m_inputNotifier->setEnabled(false);
    m_stallTimer.start();
}

void BrowserBridge::resumeInput()
{
    m_stallTimer.stop();
    if (!m_inputPaused || m_finished)
        return;
    m_inputPaused = false;
    m_inputNotifier->setEnabled(true);
}

void BrowserBridge::applicationStalled()
{
    // The application stopped reading: drop it like a lost connection, queue and all, and reach it afresh.
    std::fputs("vesperan-browser-bridge: the application stopped reading; reconnecting\n", stderr);
    if (m_socket)
        m_socket->abort();
}

void BrowserBridge::connectToApplication()
{
    if (m_finished)
        return;
    if (!m_socket) {
        m_socket = new QLocalSocket(this);
        connect(m_socket, &QLocalSocket::connected, this, &BrowserBridge::applicationConnected);
        connect(m_socket, &QLocalSocket::readyRead, this, &BrowserBridge::readApplication);
        connect(m_socket, &QLocalSocket::bytesWritten, this, &BrowserBridge::applicationTookBytes);
        // A lost connection and a failed attempt both end here; errorOccurred comes before the state is final.
        connect(m_socket, &QLocalSocket::stateChanged, this, [this](QLocalSocket::LocalSocketState state) {
            if (state == QLocalSocket::UnconnectedState)
                applicationDisconnected();
        });
    }
    m_socket->connectToServer(m_socketPath);
}

void BrowserBridge::applicationConnected()
{
    // Only the user's own application may steer the user's browser.
    if (!isSameUserPeer(m_socket->socketDescriptor())) {
        m_socket->abort();
        return;
    }
    m_applicationReady = true;
    m_applicationFrames = FrameReader();
    m_socket->write(*framedMessage(helloMessage()));
}

void BrowserBridge::readApplication()
{
    if (!m_applicationReady)
        return;
    for (const QByteArray& message : m_applicationFrames.append(m_socket->readAll())) {
        if (!writeToBrowser(message))
            return;
    }
    if (m_applicationFrames.failed())
        m_socket->abort();
}

void BrowserBridge::applicationDisconnected()
{
    m_applicationReady = false;
    // With no application the browser is read again, and what it says is dropped until one is reached.
    resumeInput();
    if (!m_finished && !m_reconnectTimer.isActive())
        m_reconnectTimer.start();
}

bool BrowserBridge::writeToBrowser(const QByteArray& message)
{
    // Frames from the application are held to the same limit, so every message fits the browser's.
    const QByteArray frame = *framedMessage(message);
    qsizetype written = 0;
    while (written < frame.size()) {
        const ssize_t count = ::write(m_outputDescriptor, frame.constData() + written, frame.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            finish(1, "writing to the browser failed");
            return false;
        }
        written += count;
    }
    return true;
}

void BrowserBridge::finish(int exitCode, const char* reason)
{
    if (m_finished)
        return;
    m_finished = true;
    if (reason)
        std::fprintf(stderr, "vesperan-browser-bridge: %s\n", reason);
    if (m_inputNotifier)
        m_inputNotifier->setEnabled(false);
    m_reconnectTimer.stop();
    m_stallTimer.stop();
    if (m_socket) {
        m_socket->flush();
        m_socket->disconnectFromServer();
    }
    Q_EMIT finished(exitCode);
}

QByteArray BrowserBridge::helloMessage() const
{
    // The browser starts its native-messaging hosts itself, so the parent is the browser; the application tells
    // browsers apart by this process and its program.
    const pid_t browser = ::getppid();
    QJsonObject hello{{QStringLiteral("type"), QLatin1String(kHelloType)},
                      {QStringLiteral("browserPid"), static_cast<qint64>(browser)}};
    const QString executable = QFileInfo(QStringLiteral("/proc/%1/exe").arg(browser)).symLinkTarget();
    if (!executable.isEmpty())
        hello.insert(QStringLiteral("browserExecutable"), executable);
    return QJsonDocument(hello).toJson(QJsonDocument::Compact);
}

} // namespace vesper::bridge
