#include "platform/linux/X11ClientProcesses.h"

#include <gtest/gtest.h>

using namespace vesper::platform;

namespace {

/// The X server's listening address, by its path and by its abstract name, and the sockets of a small computer: two
/// of the server's clients (inodes 10 and 20, its ends 11 and 21, one reached by the abstract name and one by the
/// path), a client of another display (30, its server's end 31) and a pair of unnamed sockets (40, 41).
const QByteArray kPath = QByteArrayLiteral("/tmp/.X11-unix/X90");
const QByteArray kAbstract = QByteArray(1, '\0') + kPath;
const QHash<quint32, ConnectedUnixSocket> kSockets{
    {10, {11, {}}},    {11, {10, kAbstract}}, {20, {21, {}}},
    {21, {20, kPath}}, {30, {31, {}}},        {31, {30, QByteArray(1, '\0') + QByteArrayLiteral("/tmp/.X11-unix/X91")}},
    {40, {41, {}}},    {41, {40, {}}},
};

} // namespace

TEST(X11ClientProcesses, TheServersEndsAreTheSocketsBoundToItsAddressInEitherForm)
{
    const QSet<quint32> ends{11, 21};
    EXPECT_EQ(serverEndsOf(10, kSockets), ends);
    EXPECT_EQ(serverEndsOf(20, kSockets), ends);
    EXPECT_EQ(serverEndsOf(30, kSockets), QSet<quint32>{31});
    // A socket whose other end is bound to nothing, and one the kernel did not list, reach no server.
    EXPECT_TRUE(serverEndsOf(40, kSockets).isEmpty());
    EXPECT_TRUE(serverEndsOf(99, kSockets).isEmpty());
}

TEST(X11ClientProcesses, TheClientsAreTheOtherEndsOfTheServersEnds)
{
    // Another display's client and the unnamed pair are no client of this server.
    EXPECT_EQ(clientEndsOf(serverEndsOf(10, kSockets), kSockets), (QSet<quint32>{10, 20}));
    EXPECT_TRUE(clientEndsOf({}, kSockets).isEmpty());
}
