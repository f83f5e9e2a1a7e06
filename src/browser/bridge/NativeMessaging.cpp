/*
 * Packs a message into a length-prefixed frame and, in the other direction, buffers stream bytes
 * until whole frames can be cut out of them.
 */
#include "browser/bridge/NativeMessaging.h"

#include <cstdint>
#include <cstring>

namespace vesper::bridge {

namespace {
constexpr qsizetype kHeaderSize = sizeof(std::uint32_t);
}

std::optional<QByteArray> framedMessage(const QByteArray& message, qsizetype maximumSize)
{
    if (message.size() > maximumSize)
        return std::nullopt;
    const auto length = static_cast<std::uint32_t>(message.size());
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    std::memcpy(frame.data(), &length, kHeaderSize);
    frame.append(message);
    return frame;
}

QList<QByteArray> FrameReader::append(QByteArrayView bytes)
{
    QList<QByteArray> messages;
    if (m_failed)
        return messages;
    m_buffer.append(bytes);
    qsizetype offset = 0;
    while (m_buffer.size() - offset >= kHeaderSize) {
        std::uint32_t length = 0;
        std::memcpy(&length, m_buffer.constData() + offset, kHeaderSize);
        // Comparing unsigned, before any narrowing, makes an announced 0xFFFFFFFF count as too
        // large and never as -1. Messages already cut in this call are still returned.
        if (length > static_cast<std::uint64_t>(m_maximumSize)) {
            m_failed = true;
            m_buffer.clear();
            return messages;
        }
        const qsizetype frameSize = kHeaderSize + static_cast<qsizetype>(length);
        if (m_buffer.size() - offset < frameSize)
            break;
        messages.append(m_buffer.mid(offset + kHeaderSize, length));
        offset += frameSize;
    }
    // Finished frames go in one removal after the loop; a 7-byte frame followed by 2 bytes leaves
    // those 2 for the next call.
    m_buffer.remove(0, offset);
    return messages;
}

} // namespace vesper::bridge
