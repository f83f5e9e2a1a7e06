#include "platform/linux/PeerSocketOwner.h"

#include "support/ForeignListener.h"
#include "support/LoopbackDeviceClients.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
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
// end its server closed, are entries with uid 0 and no inode, which name nobody. A client's end names its owner only
// while it is open: closed, it has no inode, whatever uid it still shows.
TEST(PeerSocketOwner, ReadsAnOwnerOnlyFromAnEntryThatIsASocket)
{
    const struct
    {
        const char* name;
        SocketDiagnosticsEntry entry;
        std::optional<uid_t> serverEndOwner;
        std::optional<uid_t> clientEndOwner;
        std::optional<uid_t> listenerOwner;
    } cases[] = {
        {"a connection waiting in the queue of a deferring listener",
         {TCP_SYN_RECV, 0, 0},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"a connection taken, not yet accepted", {TCP_ESTABLISHED, 65534, 0}, 65534, std::nullopt, std::nullopt},
        {"a connection accepted", {TCP_ESTABLISHED, 65534, 4242}, 65534, 65534, std::nullopt},
        {"a connection of root's, accepted", {TCP_ESTABLISHED, 0, 4242}, 0, 0, std::nullopt},
        {"a connection whose other end closed, still open", {TCP_CLOSE_WAIT, 65534, 4242}, 65534, 65534, std::nullopt},
        {"a connection its process closed, still sending",
         {TCP_FIN_WAIT1, 65534, 0},
         65534,
         std::nullopt,
         std::nullopt},
        {"a connection its server closed", {TCP_FIN_WAIT2, 0, 0}, std::nullopt, std::nullopt, std::nullopt},
        {"a connection its server closed, waiting", {TCP_TIME_WAIT, 0, 0}, std::nullopt, std::nullopt, std::nullopt},
        {"a listening socket", {TCP_LISTEN, 65534, 4242}, 65534, std::nullopt, 65534},
        {"a listening socket of root's", {TCP_LISTEN, 0, 4242}, 0, std::nullopt, 0},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ownerOfServerEnd(testCase.entry), testCase.serverEndOwner) << testCase.name;
        EXPECT_EQ(ownerOfClientEnd(testCase.entry), testCase.clientEndOwner) << testCase.name;
        EXPECT_EQ(ownerOfListener(testCase.entry), testCase.listenerOwner) << testCase.name;
    }
}

// The owner of a connection's other end is the owner of the socket that took it, whether or not the listener defers
// its accepts (the connection then waits in its queue until a byte comes), whatever address it listens on: a
// wildcard one, or IPv6's that takes IPv4 connections too; and whether or not it is bound to the loopback device.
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
        bool boundToLoopback = false;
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
        {"nobody's, on 127.0.0.1 and the loopback device", ipv4, "127.0.0.1", 65534, false, true},
        {"nobody's, on 127.0.0.1 and the loopback device, deferring", ipv4, "127.0.0.1", 65534, true, true},
        {"nobody's, on [::1] and the loopback device", ipv6, "::1", 65534, false, true},
        {"root's, on every IPv4 address of the loopback device", anyIPv4, "127.0.0.1", 0, false, true},
    };
    for (const auto& testCase : cases) {
        vesper::test::ForeignListener listener(
            testCase.listenOn,
            {.user = testCase.owner, .defersAccepts = testCase.defers, .boundToLoopback = testCase.boundToLoopback});
        ASSERT_NE(listener.port(), 0) << testCase.name;
        const int socket = connectedTo(testCase.connectTo, listener.port());
        ASSERT_GE(socket, 0) << testCase.name;
        const PeerSocketOwner owner = connectedServerOwner(socket);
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
    const PeerSocketOwner owner = connectedServerOwner(socket);
    EXPECT_EQ(owner.uid, std::nullopt);
    EXPECT_EQ(owner.unknown, PeerSocketOwner::Unknown::noListener);
    ::close(socket);

    // A socket that is not connected has no other end.
    const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const PeerSocketOwner none = connectedServerOwner(unconnected);
    EXPECT_EQ(acceptedClientOwner(unconnected), std::nullopt);
    EXPECT_EQ(none.uid, std::nullopt);
    EXPECT_EQ(none.unknown, PeerSocketOwner::Unknown::notConnected);
    ::close(unconnected);
}

namespace {

/// A socket listening on a port of 127.0.0.1 that the system picks, and that port.
std::pair<int, quint16> listeningOnLoopback()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(socket, 16) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket);
        return {-1, 0};
    }
    return {socket, ntohs(address.sin_port)};
}

/// The next connection on the listening socket; -1 when none came in time.
int acceptedFrom(int listening)
{
    pollfd waiting{listening, POLLIN, 0};
    if (::poll(&waiting, 1, vesper::test::scaledMilliseconds(10000)) != 1)
        return -1;
    return ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
}

/// Reads what the connection brings until its other end closes it; false when it did not in time.
bool readUntilClosed(int connection)
{
    char buffer[256];
    pollfd readable{connection, POLLIN, 0};
    while (::poll(&readable, 1, vesper::test::scaledMilliseconds(10000)) == 1) {
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got == 0)
            return true;
        if (got < 0)
            return false;
    }
    return false;
}

} // namespace

// The client at the other end of an accepted connection is named only as an open socket of its own, found by the
// connection's addresses, also when it is bound to the loopback device. Another user who connects from a port that
// the user listens on too (it took the port first) is never taken for the user: its socket is named as its own, and
// once closed, nobody is named, however the listener on its address and port is the user's.
TEST(PeerSocketOwner, TheClientOfAnAcceptedConnectionIsNamedOnlyAsAnOpenSocketOfItsOwn)
{
    using Ending = vesper::test::LoopbackDeviceClients::Ending;
    const struct
    {
        const char* name;
        Ending ending;
        std::optional<uid_t> owner;
    } cases[] = {
        {"nobody's, open", Ending::readsTheAnswer, 65534},
        {"nobody's, closed once it sent its request", Ending::closesAtOnce, std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto [listening, port] = listeningOnLoopback();
        ASSERT_GE(listening, 0) << testCase.name;
        vesper::test::LoopbackDeviceClients clients(port, {"x"}, testCase.ending);
        ASSERT_TRUE(clients.fromPortsListenedOn()) << testCase.name;
        const int connection = acceptedFrom(listening);
        ASSERT_GE(connection, 0) << testCase.name;
        if (testCase.ending == Ending::closesAtOnce) {
            ASSERT_TRUE(readUntilClosed(connection)) << testCase.name;
        }
        EXPECT_EQ(acceptedClientOwner(connection), testCase.owner) << testCase.name;
        ::close(connection);
        EXPECT_TRUE(clients.answers()) << testCase.name;
        ::close(listening);
    }

    // The user's own client bound to the loopback device, on a port where nothing listens, is the user's.
    const auto [listening, port] = listeningOnLoopback();
    ASSERT_GE(listening, 0);
    const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::setsockopt(own, SOL_SOCKET, SO_BINDTODEVICE, "lo", 2), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(own, reinterpret_cast<sockaddr*>(&server), sizeof(server)), 0);
    const int connection = acceptedFrom(listening);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(acceptedClientOwner(connection), std::optional(::getuid()));
    ::close(connection);
    ::close(own);
    ::close(listening);
}
