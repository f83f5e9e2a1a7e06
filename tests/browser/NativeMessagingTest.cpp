/*
 * Checks the framing of bridge messages in both directions: framedMessage puts a length before a
 * message, and FrameReader takes a stream of such frames apart again. The expected frame is put
 * together with header, independently of the code under test. The reader is then fed
 * framedMessage's own output cut into pieces, and handmade headers for lengths at and past the
 * limit.
 */
#include "browser/bridge/NativeMessaging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace vesper::bridge {
namespace {

QByteArray header(std::uint32_t length)
{
    QByteArray bytes(sizeof length, Qt::Uninitialized);
    // Copying the integer's memory keeps the machine's own byte order, which is the order the
    // frames use.
    std::memcpy(bytes.data(), &length, sizeof length);
    return bytes;
}

TEST(NativeMessaging, FrameIsNativeEndianLengthThenBytes)
{
    const QByteArray message = R"({"type":"getFocusedURL"})";
    const std::optional<QByteArray> frame = framedMessage(message);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, header(message.size()) + message);
    // An empty message is still a frame: four zero bytes and no body.
    EXPECT_EQ(framedMessage(QByteArray()), header(0));
}

TEST(NativeMessaging, MessagesLargerThanOneMegabyteAreNotFramed)
{
    EXPECT_EQ(kMaximumMessageSize, 1024 * 1024);
    // The limit counts the message without its header, so the largest frame is 1048576 + 4 bytes
    // long.
    EXPECT_TRUE(framedMessage(QByteArray(kMaximumMessageSize, 'x')));
    EXPECT_FALSE(framedMessage(QByteArray(kMaximumMessageSize + 1, 'x')));
}

TEST(NativeMessaging, ReaderReassemblesFramesFromAnySplit)
{
    // The empty message must come out as an entry of its own, and the 70000-byte one has a length
    // that does not fit in 16 bits.
    const QList<QByteArray> messages{R"({"a":1})", QByteArray(), QByteArray(70000, 'u'), R"({"b":"ü"})"};
    QByteArray stream;
    for (const QByteArray& message : messages)
        stream += *framedMessage(message);

    struct Split
    {
        const char* name;
        qsizetype pieceSize;
    };
    // The stream is 11 + 4 + 70004 + 14 = 70033 bytes, so pieces of 4099 make 17 whole ones and a
    // last one of 350.
    const Split splits[] = {{"one byte at a time", 1},
                            {"three bytes, splitting headers", 3},
                            {"odd pieces", 4099},
                            {"all at once", stream.size()}};
    for (const Split& split : splits) {
        SCOPED_TRACE(split.name);
        FrameReader reader;
        QList<QByteArray> received;
        for (qsizetype offset = 0; offset < stream.size(); offset += split.pieceSize)
            received += reader.append(stream.mid(offset, split.pieceSize));
        EXPECT_EQ(received, messages);
        EXPECT_FALSE(reader.failed());
        EXPECT_FALSE(reader.hasPartialFrame());
    }
}

TEST(NativeMessaging, ReaderWaitsForTheRestOfAFrame)
{
    FrameReader reader;
    const QByteArray frame = *framedMessage(R"({"type":"hello"})");
    EXPECT_TRUE(reader.append(QByteArrayView(frame).first(frame.size() - 1)).isEmpty());
    EXPECT_TRUE(reader.hasPartialFrame());
    EXPECT_EQ(reader.append(QByteArrayView(frame).last(1)), QList<QByteArray>{R"({"type":"hello"})"});
}

TEST(NativeMessaging, OversizeFrameFailsTheReaderForGood)
{
    FrameReader reader;
    const QByteArray before = *framedMessage("{}");
    // The frames before the oversize one still count; nothing after it can be trusted.
    EXPECT_EQ(reader.append(before + header(kMaximumMessageSize + 1) + QByteArray(16, 'x')), QList<QByteArray>{"{}"});
    EXPECT_TRUE(reader.failed());
    // A well-formed frame yields nothing once the reader has failed.
    EXPECT_TRUE(reader.append(*framedMessage("{}")).isEmpty());

    // A length of exactly the limit is accepted; no message comes out because its body has not
    // arrived.
    FrameReader exact;
    EXPECT_TRUE(exact.append(header(kMaximumMessageSize)).isEmpty());
    EXPECT_FALSE(exact.failed());

    FrameReader huge;
    // The largest 32-bit length would be -1 if read as signed, and must fail on the header alone.
    huge.append(header(0xFFFFFFFFu));
    EXPECT_TRUE(huge.failed());
}

} // namespace
} // namespace vesper::bridge
