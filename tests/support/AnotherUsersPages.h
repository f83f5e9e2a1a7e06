#pragma once

#include "support/AttackingProcess.h"
#include "support/HttpExchange.h"
#include "support/TimeScale.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesper::test {

/// The answers to pages that another user of the computer (nobody) asks for on 127.0.0.1:port over raw sockets,
/// without the key, each as it came (status line, headers and body); `repeat` asks each that many times and keeps
/// the answers of the last round.
inline QList<QByteArray> pagesAskedForByAnotherUser(int port, const QList<QByteArray>& targets, int repeat = 1)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    // Made before the fork: the child only makes system calls.
    const int replyMilliseconds = scaledMilliseconds(5000);
    std::vector<std::string> requests;
    for (const QByteArray& target : targets)
        requests.push_back("GET " + target.toStdString() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    AttackingProcess attacker([&](const std::function<void()>& ready) -> long long {
        for (int round = 0; round < repeat; ++round) {
            const bool last = round == repeat - 1;
            for (const std::string& request : requests) {
                const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
                if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                    ::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
                    char buffer[4096];
                    pollfd descriptor{socket, POLLIN, 0};
                    while (::poll(&descriptor, 1, replyMilliseconds) == 1) {
                        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
                        if (got <= 0)
                            break;
                        if (last)
                            (void)::write(channel[1], buffer, size_t(got));
                    }
                }
                ::close(socket);
                if (last)
                    (void)::write(channel[1], "", 1);
            }
        }
        ready();
        return 0;
    });
    ::close(channel[1]);
    EXPECT_TRUE(attacker.waitUntilUnderWay());
    QByteArray all;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof(buffer))) > 0)
        all.append(buffer, got);
    ::close(channel[0]);
    EXPECT_EQ(attacker.result(), 0);
    QList<QByteArray> pages = all.split('\0');
    pages.removeLast();
    return pages;
}

/// Where an answer taken apart by hand sends the browser: its Location, or the refresh of its page.
inline QUrl callbackOfAnswer(const QByteArray& answer)
{
    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    for (const QByteArray& line : answer.left(headEnd).split('\n')) {
        if (line.toLower().startsWith("location:"))
            return QUrl(QString::fromUtf8(line.mid(9).trimmed()));
    }
    HttpExchange page;
    page.body = answer.mid(headEnd + 4);
    return page.pageRefreshTarget();
}

/// The path and query of a URL, as a request's target.
inline QByteArray targetOf(const QUrl& url)
{
    return url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
}

} // namespace vesper::test
