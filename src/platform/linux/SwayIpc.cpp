/*
 * Asks a sway compositor for its layout tree over a local socket and flattens the JSON reply into
 * a list of windows. The query connects, sends an encoded request, then reads a fixed-size header
 * whose length field says how many payload bytes to read next. The payload is parsed as JSON and
 * walked recursively. A failed wait, a malformed header or unusable JSON ends the query with
 * nothing, whereas a valid tree without windows gives an empty list.
 */
#include "platform/linux/SwayIpc.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include <cstring>

namespace vesper::platform {

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr qsizetype kMagicLength = sizeof(kMagic) - 1;
// The magic is 6 bytes without its terminating zero, so a header is 6 + 2 * 4 = 14 bytes.
constexpr qsizetype kHeaderLength = kMagicLength + 2 * sizeof(quint32);
/// A tree of thousands of windows stays far below this; a larger reply is no answer of sway's.
constexpr quint32 kMaximumPayload = 32 * 1024 * 1024;

/// The JSON reader refuses documents nested past a limit, which bounds the recursion.
void collectWindows(const QJsonObject& node, QList<SwayWindow>& windows)
{
    const qint32 pid = node.value(QStringLiteral("pid")).toInt(0);
    QString appId = node.value(QStringLiteral("app_id")).toString();
    if (appId.isEmpty())
        appId = node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
    // A missing pid reads as 0, so such a node adds no window, but its children are still visited
    // below.
    if (pid > 0 && !appId.isEmpty()) {
        windows.append({appId, node.value(QStringLiteral("name")).toString(), pid,
                        node.value(QStringLiteral("focused")).toBool()});
    }
    for (const char* children : {"nodes", "floating_nodes"}) {
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            collectWindows(child.toObject(), windows);
    }
}

} // namespace

QByteArray encodeSwayMessage(SwayMessageType type, const QByteArray& payload)
{
    QByteArray message(kMagic, kMagicLength);
    const auto length = static_cast<quint32>(payload.size());
    const auto typeValue = static_cast<quint32>(type);
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&typeValue), sizeof typeValue);
    message.append(payload);
    return message;
}

std::optional<std::pair<quint32, quint32>> decodeSwayHeader(const QByteArray& header)
{
    if (header.size() != kHeaderLength || !header.startsWith(QByteArray(kMagic, kMagicLength)))
        return std::nullopt;
    quint32 length = 0;
    quint32 type = 0;
    // The length starts at offset 6, which is not aligned for a quint32, so it is copied out
    // instead of read through a cast pointer.
    std::memcpy(&length, header.constData() + kMagicLength, sizeof length);
    std::memcpy(&type, header.constData() + kMagicLength + sizeof length, sizeof type);
    if (length > kMaximumPayload)
        return std::nullopt;
    return std::pair{length, type};
}

std::optional<QList<SwayWindow>> parseSwayTreeWindows(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    QList<SwayWindow> windows;
    collectWindows(document.object(), windows);
    return windows;
}

std::optional<QList<SwayWindow>> querySwayWindows(const QString& socketPath, int timeoutMilliseconds)
{
    // One deadline covers connecting and both reads: if connecting takes 300 of 1000 ms, the reads
    // share the remaining 700.
    const QDeadlineTimer deadline(timeoutMilliseconds);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return std::nullopt;
    socket.write(encodeSwayMessage(SwayMessageType::getTree));
    const auto readExactly = [&](qint64 size) -> std::optional<QByteArray> {
        QByteArray bytes;
        while (bytes.size() < size) {
            // Bytes already buffered are taken first, since waiting for new ones could time out
            // although the reply has fully arrived.
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                return std::nullopt;
            // A read may return less than asked: a 14-byte header arriving as 6 and 8 bytes takes
            // two rounds.
            bytes.append(socket.read(size - bytes.size()));
        }
        return bytes;
    };
    const std::optional<QByteArray> header = readExactly(kHeaderLength);
    const auto decoded = header ? decodeSwayHeader(*header) : std::nullopt;
    if (!decoded || decoded->second != static_cast<quint32>(SwayMessageType::getTree))
        return std::nullopt;
    const std::optional<QByteArray> payload = readExactly(decoded->first);
    if (!payload)
        return std::nullopt;
    return parseSwayTreeWindows(*payload);
}

} // namespace vesper::platform
