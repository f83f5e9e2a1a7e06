#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace vesper::bridge {

/// Browsers refuse larger messages from a host, and our extension never sends one this large.
inline constexpr qsizetype kMaximumMessageSize = 1024 * 1024;

/// The native-messaging frame of a message: its length as a 32-bit number in the machine's byte order, then
/// its bytes. Nothing when the message is larger than the maximum. The same frames travel on the bridge's
/// socket to the application.
std::optional<QByteArray> framedMessage(const QByteArray& message, qsizetype maximumSize = kMaximumMessageSize);

/// Takes a byte stream in whatever pieces it arrives and gives back the whole messages in it. A frame that
/// announces more than the maximum cannot be skipped safely, so the reader then fails for good.
class FrameReader
{
public:
    explicit FrameReader(qsizetype maximumSize = kMaximumMessageSize) : m_maximumSize(maximumSize) {}

    /// Adds bytes and returns the messages they complete, in order. Nothing more once failed.
    QList<QByteArray> append(QByteArrayView bytes);
    /// A frame announced more than the maximum size.
    bool failed() const { return m_failed; }
    /// Bytes of an unfinished frame are waiting.
    bool hasPartialFrame() const { return !m_buffer.isEmpty(); }

private:
    qsizetype m_maximumSize;
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace vesper::bridge
