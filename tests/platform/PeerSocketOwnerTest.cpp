#include "platform/linux/PeerSocketOwner.h"

#include "support/ForeignListener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vesper::platform;

namespace {

/// A socket connected to the address (an IPv4 one in IPv6 form when so written) and port; -1 when it could not be.
int connectedTo(const char* address, quint16 port)
{
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    const bool isV6 = ::inet_pton(AF_INET6, address, &v6.sin6_addr) == 1;
    if (!isV6 && ::inet_pton(AF_INET, address, &v4.sin_addr) != 1)
        return -1;
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    const int socket = ::socket(isV6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int connected = isV6 ? ::connect(socket, reinterpret_cast<sockaddr*>(&v6), sizeof(v6))
                               : ::connect(socket, reinterpret_cast<sockaddr*>(&v4), sizeof(v4));
    if (connected != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

// What the kernel's socket diagnostics report: a full socket names its owner, accepted (with an inode) or still in
// the accept queue (without one); a connection that waits in the queue of a listener that defers its accepts, and the
// end its server closed, are entries with uid 0 and no inode, which name nobody.
TEST(PeerSocketOwner, ReadsAnOwnerOnlyFromAnEntryThatIsASocket)
{
    const struct
    {
        const char* name;
        SocketDiagnosticsEntry entry;
        std::optional<uid_t> connectionEndOwner;
        std::optional<uid_t> listenerOwner;
    } cases[] = {
        {"a connection waiting in the queue of a deferring listener", {TCP_SYN_RECV, 0, 0}, std::nullopt, std::nullopt},
        {"a connection taken, not yet accepted", {TCP_ESTABLISHED, 65534, 0}, 65534, std::nullopt},
        {"a connection accepted", {TCP_ESTABLISHED, 65534, 4242}, 65534, std::nullopt},
        {"a connection of root's, accepted", {TCP_ESTABLISHED, 0, 4242}, 0, std::nullopt},
        {"a connection its server closed", {TCP_FIN_WAIT2, 0, 0}, std::nullopt, std::nullopt},
        {"a connection its server closed, waiting", {TCP_TIME_WAIT, 0, 0}, std::nullopt, std::nullopt},
        {"a listening socket", {TCP_LISTEN, 65534, 4242}, 65534, 65534},
        {"a listening socket of root's", {TCP_LISTEN, 0, 4242}, 0, 0},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ownerOfConnectionEnd(testCase.entry), testCase.connectionEndOwner) << testCase.name;
        EXPECT_EQ(ownerOfListener(testCase.entry), testCase.listenerOwner) << testCase.name;
    }
}

// The owner of a connection's other end is the owner of the socket that took it, whether or not the listener defers
// its accepts (the connection then waits in its queue until a byte comes), whatever address it listens on: a
// wildcard one, or IPv6's that takes IPv4 connections too.
TEST(PeerSocketOwner, AConnectionHasTheOwnerOfTheListenerThatTookItAcceptedOrNot)
{
    const QHostAddress ipv4(QHostAddress::LocalHost);
    const QHostAddress ipv6(QHostAddress::LocalHostIPv6);
    const QHostAddress anyIPv4(QHostAddress::AnyIPv4);
    const QHostAddress anyIPv6(QHostAddress::AnyIPv6);
    const struct
    {
        const char* name;
        QHostAddress listenOn;
        const char* connectTo;
        uid_t owner;
        bool defers;
    } cases[] = {
        {"nobody's, on 127.0.0.1", ipv4, "127.0.0.1", 65534, false},
        {"nobody's, on 127.0.0.1, deferring", ipv4, "127.0.0.1", 65534, true},
        {"nobody's, on [::1], deferring", ipv6, "::1", 65534, true},
        {"nobody's, on 127.0.0.1 reached as IPv6, deferring", ipv4, "::ffff:127.0.0.1", 65534, true},
        {"nobody's, on every IPv4 address, deferring", anyIPv4, "127.1.2.3", 65534, true},
        {"nobody's, on every address, reached over IPv4, deferring", anyIPv6, "127.0.0.1", 65534, true},
        {"nobody's, on every address, reached as IPv6, deferring", anyIPv6, "::ffff:127.0.0.2", 65534, true},
        {"another user's, deferring", ipv4, "127.0.0.1", 61000, true},
        {"root's, deferring", ipv4, "127.0.0.1", 0, true},
        {"root's", ipv4, "127.0.0.1", 0, false},
    };
    for (const auto& testCase : cases) {
        vesper::test::ForeignListener listener(testCase.listenOn,
                                               {.user = testCase.owner, .defersAccepts = testCase.defers});
        ASSERT_NE(listener.port(), 0) << testCase.name;
        const int socket = connectedTo(testCase.connectTo, listener.port());
        ASSERT_GE(socket, 0) << testCase.name;
        const PeerSocketOwner owner = peerSocketOwner(socket);
        EXPECT_EQ(owner.uid, std::optional(testCase.owner)) << testCase.name;
        ::close(socket);
    }
}

// A connection whose listener is gone (it waited in its queue) has no owner to tell: the reading says why.
TEST(PeerSocketOwner, AQueuedConnectionWhoseListenerIsGoneHasNoOwner)
{
    vesper::test::ForeignListener listener(QHostAddress(QHostAddress::LocalHost), {.defersAccepts = true});
    ASSERT_NE(listener.port(), 0);
    const int socket = connectedTo("127.0.0.1", listener.port());
    ASSERT_GE(socket, 0);
    listener.stop();
    const PeerSocketOwner owner = peerSocketOwner(socket);
    EXPECT_EQ(owner.uid, std::nullopt);
    EXPECT_EQ(owner.unknown, PeerSocketOwner::Unknown::noListener);
    ::close(socket);

    // A socket that is not connected has no other end.
    const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const PeerSocketOwner none = peerSocketOwner(unconnected);
    EXPECT_EQ(none.uid, std::nullopt);
    EXPECT_EQ(none.unknown, PeerSocketOwner::Unknown::notConnected);
    ::close(unconnected);
}
