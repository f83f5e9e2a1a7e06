#pragma once

#include "support/TimeScale.h"

#include <QByteArray>
#include <QHostAddress>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace vesper::test {

/// A TCP listener on a loopback address run by another local user (nobody, 65534) in a child process: it reports
/// the first byte of each connection it takes, then closes it. Tests run as root, which may take that user's id.
class ForeignListener
{
public:
    /// On a port the system picks, or on this one, as whoever takes a port the moment it is given up does (the
    /// address reused, whatever closed connections still wait there); port() is 0 when that failed.
    explicit ForeignListener(const QHostAddress& address, quint16 port = 0)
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
        if (m_family == AF_INET6)
            m_bound.v6.sin6_port = htons(port);
        else
            m_bound.v4.sin_port = htons(port);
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

    /// The first bytes of the connections it took before this call: it then connects itself and waits for its own
    /// connection to be reported, so that whatever came earlier is seen.
    QByteArray firstBytesSoFar()
    {
        const int own = ::socket(m_family, SOCK_STREAM, 0);
        if (own < 0 || ::connect(own, reinterpret_cast<const sockaddr*>(&m_bound), m_boundSize) != 0 ||
            ::write(own, "S", 1) != 1) {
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

    /// The child: only system calls from here on, since the parent's other threads did not come along.
    [[noreturn]] void serve(int portOut, int reportOut)
    {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const int listener = ::socket(m_family, SOCK_STREAM, 0);
        if (m_family == AF_INET6) {
            const int only = 1;
            ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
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
        while (true) {
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                continue;
            char first = '?';
            if (::read(connection, &first, 1) != 1)
                first = '-';
            if (::write(reportOut, &first, 1) != 1)
                ::_exit(1);
            ::close(connection);
        }
    }

    int m_family = AF_INET;
    union {
        sockaddr_in v4;
        sockaddr_in6 v6;
    } m_bound{};
    socklen_t m_boundSize = sizeof(sockaddr_in);
    pid_t m_child = -1;
    int m_report[2] = {-1, -1};
    quint16 m_port = 0;
};

} // namespace vesper::test
