/*
 * Turns SIGINT and SIGTERM into an ordinary quit of the event loop: the handler writes one byte
 * into a socket pair, and a notifier on the other end has the loop call quit().
 */
#include "account/service/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace vesper::accountservice {

namespace {

// std::signal takes a plain function, so the handler can capture nothing and finds its socket
// here.
int g_signalSocket = -1;

} // namespace

void quitOnTerminationSignals(QCoreApplication& application)
{
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        return;
    g_signalSocket = sockets[0];
    auto* notifier = new QSocketNotifier(sockets[1], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, &QCoreApplication::quit);
    const auto handler = [](int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(g_signalSocket, &byte, 1);
    };
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

} // namespace vesper::accountservice
