#pragma once

#include "support/TimeScale.h"

#include <QByteArray>
#include <QHostAddress>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vesper::test {

/// How a ForeignListener listens and answers.
struct ListenerOptions
{
    /// The user it runs as: nobody unless another is named; 0 stays root.
    uid_t user = 65534;
    /// Defers its accepts (TCP_DEFER_ACCEPT) until a connection's first byte, as some servers do: until then the
    /// connection waits in the listener's queue.
    bool defersAccepts = false;
    /// Binds its socket to the loopback device (SO_BINDTODEVICE), as any user may.
    bool boundToLoopback = false;
    /// Answers each request, read whole, with a chat completion that names its user.
    bool answers = false;
    /// The port to listen on; 0 lets the system pick one.
    quint16 port = 0;
};

/// A TCP listener on a loopback address run by another local user (nobody, 65534, unless told another) in a child
/// process: for each connection it takes it reports 'K' for a request that carried a key (an Authorization header),
/// '-' for one over which nothing came, else its first byte; then it closes it. Tests run as root, which may take any
/// user's id.
class ForeignListener
{
public:
    /// On a port the system picks, or on the one its options name, as whoever takes a port the moment it is given
    /// up does (the address reused, whatever closed connections still wait there); port() is 0 when that failed.
    explicit ForeignListener(const QHostAddress& address, ListenerOptions options = {}) : m_options(options)
    {
        // Everything the child needs is made before the fork: it then runs no Qt code.
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            m_family = AF_INET6;
            m_boundSize = sizeof(sockaddr_in6);
            m_bound.v6.sin6_family = AF_INET6;
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&m_bound.v6.sin6_addr, bytes.c, 16);
        } else {
            m_bound.v4.sin_family = AF_INET;
            m_bound.v4.sin_addr.s_addr = htonl(address.toIPv4Address());
        }
        // A wildcard address takes every address of its family; the IPv6 one takes IPv4 connections too, as a server
        // listening on [::] usually does.
        m_dualStack = address == QHostAddress(QHostAddress::AnyIPv6);
        const std::string content = "Answer of user " + std::to_string(options.user);
        const std::string body = R"({"choices":[{"message":{"role":"assistant","content":")" + content + R"("}}]})";
        m_answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        if (m_family == AF_INET6)
            m_bound.v6.sin6_port = htons(options.port);
        else
            m_bound.v4.sin_port = htons(options.port);
        int portPipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(m_report) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            ::close(portPipe[0]);
            ::close(m_report[0]);
            serve(portPipe[1], m_report[1]);
        }
        ::close(portPipe[1]);
        ::close(m_report[1]);
        m_report[1] = -1;
        quint16 bound = 0;
        if (m_child > 0 && waitReadable(portPipe[0]) && ::read(portPipe[0], &bound, sizeof bound) == sizeof bound) {
            m_port = bound;
            if (m_family == AF_INET6)
                m_bound.v6.sin6_port = htons(bound);
            else
                m_bound.v4.sin_port = htons(bound);
        }
        ::close(portPipe[0]);
    }
    ~ForeignListener()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_report[0] >= 0)
            ::close(m_report[0]);
    }
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    /// 0 when the listener could not be started.
    quint16 port() const { return m_port; }

    /// Ends the listener: its port is then free, and a connection that waited in its queue has no listener.
    void stop()
    {
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
            m_child = -1;
        }
    }

    /// What the connections it took before this call brought, one report each: it then connects itself and waits
    /// for its own connection to be reported, so that whatever came earlier is seen.
    QByteArray firstBytesSoFar()
    {
        const int own = ::socket(m_family, SOCK_STREAM, 0);
        if (own < 0 || ::connect(own, reinterpret_cast<const sockaddr*>(&m_bound), m_boundSize) != 0 ||
            ::write(own, "S", 1) != 1 || ::shutdown(own, SHUT_WR) != 0) {
            if (own >= 0)
                ::close(own);
            return "(could not reach the listener)";
        }
        QByteArray before;
        char byte = 0;
        while (waitReadable(m_report[0]) && ::read(m_report[0], &byte, 1) == 1 && byte != 'S')
            before.append(byte);
        ::close(own);
        return before;
    }

private:
    static bool waitReadable(int descriptor)
    {
        pollfd entry{descriptor, POLLIN, 0};
        return ::poll(&entry, 1, scaledMilliseconds(30'000)) == 1;
    }

    /// Reads a request until its head and the body its length announces are in, or the other end stops sending;
    /// the number of bytes read.
    static size_t readRequest(int connection, char* buffer, size_t capacity)
    {
        size_t got = 0;
        while (got + 1 < capacity && waitReadable(connection)) {
            const ssize_t read = ::read(connection, buffer + got, capacity - 1 - got);
            if (read <= 0)
                break;
            got += size_t(read);
            buffer[got] = 0;
            const char* headEnd = std::strstr(buffer, "\r\n\r\n");
            if (!headEnd)
                continue;
            const char* length = ::strcasestr(buffer, "\r\nContent-Length:");
            const size_t bodySize = length && length < headEnd ? std::strtoul(length + 17, nullptr, 10) : 0;
            if (got >= size_t(headEnd + 4 - buffer) + bodySize)
                break;
        }
        buffer[got] = 0;
        return got;
    }

    /// The child: only system calls from here on, since the parent's other threads did not come along.
    [[noreturn]] void serve(int portOut, int reportOut)
    {
        const uid_t user = m_options.user;
        if (user != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(1);
        const int listener = ::socket(m_family, SOCK_STREAM, 0);
        if (m_family == AF_INET6) {
            const int only = m_dualStack ? 0 : 1;
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        }
        if (m_options.boundToLoopback && ::setsockopt(listener, SOL_SOCKET, SO_BINDTODEVICE, "lo", 2) != 0)
            ::_exit(1);
        if (m_options.defersAccepts) {
            const int seconds = 30;
            ::setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
        }
        const int reuse = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        socklen_t size = m_boundSize;
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&m_bound), m_boundSize) != 0 ||
            ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&m_bound), &size) != 0)
            ::_exit(1);
        const quint16 port = ntohs(m_family == AF_INET6 ? m_bound.v6.sin6_port : m_bound.v4.sin_port);
        if (::write(portOut, &port, sizeof port) != sizeof port)
            ::_exit(1);
        static char request[64 * 1024];
        while (true) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            const size_t got = readRequest(connection, request, sizeof request);
            char report = got == 0 ? '-' : request[0];
            if (got > 0 && ::strcasestr(request, "\r\nAuthorization:"))
                report = 'K';
            if (got > 0 && m_options.answers)
                (void)::write(connection, m_answer.data(), m_answer.size());
            if (::write(reportOut, &report, 1) != 1)
                ::_exit(1);
            ::close(connection);
        }
    }

    ListenerOptions m_options;
    int m_family = AF_INET;
    bool m_dualStack = false;
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
    } m_bound{};
    socklen_t m_boundSize = sizeof(sockaddr_in);
    std::string m_answer;
    pid_t m_child = -1;
    int m_report[2] = {-1, -1};
    quint16 m_port = 0;
};

} // namespace vesper::test
