/*
 * Has a process of another user connect to a local server from ports on which this process then
 * listens itself, and collects what the server answers. The constructor ties the two together with
 * three pipes: the other process binds a port per request and reports it, this one listens beside
 * it and gives the start signal, and the other then connects, sends and passes the replies back.
 * answers() reads those replies to their end before it checks how many connections were made.
 * serverLetGoOfThem() looks in the kernel's connection table for what the server still has open
 * with those ports.
 */
#include "support/LoopbackDeviceClients.h"

#include "support/TimeScale.h"

#include <QFile>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesper::test {

namespace {

// Port 0 leaves the choice to the kernel when the address is bound.
sockaddr_in loopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// True only for a full read in one go; a timeout, a closed pipe and a short read all give false.
bool readWithin(int descriptor, void* data, size_t size, int milliseconds)
{
    pollfd waiting{descriptor, POLLIN, 0};
    return ::poll(&waiting, 1, milliseconds) == 1 && ::read(descriptor, data, size) == ssize_t(size);
}

/// A socket listening on 127.0.0.1:port beside sockets bound there that do not listen; -1 when it could not.
int listenBeside(quint16 port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Linux lets two sockets bind one address and port when both set SO_REUSEADDR and neither
    // listens yet; the other process sets it on its sockets too.
    const int yes = 1;
    const sockaddr_in address = loopbackAddress(port);
    if (socket < 0 || ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) != 0 ||
        ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(socket, 16) != 0) {
        if (socket >= 0)
            ::close(socket);
        return -1;
    }
    return socket;
}

} // namespace

LoopbackDeviceClients::LoopbackDeviceClients(quint16 port, std::vector<std::string> requests, Ending ending)
    : m_port(port)
{
    // ports brings the port numbers here, go carries the start signal back, and answers brings the
    // server's replies.
    int ports[2] = {-1, -1};
    int go[2] = {-1, -1};
    int answers[2] = {-1, -1};
    if (::pipe(ports) != 0 || ::pipe(go) != 0 || ::pipe(answers) != 0)
        return;
    // Settled before the fork: the other user's process only makes system calls.
    const int startMilliseconds = scaledMilliseconds(30000);
    const int replyMilliseconds = scaledMilliseconds(5000);
    const sockaddr_in server = loopbackAddress(port);
    // Each side closes the pipe ends it does not use, since a reader sees the end of a pipe only
    // once all its write ends are closed.
    m_attacker = std::make_unique<AttackingProcess>([&](const std::function<void()>& ready) -> long long {
        ::close(ports[0]);
        ::close(go[1]);
        ::close(answers[0]);
        std::vector<int> sockets;
        for (size_t i = 0; i < requests.size(); ++i) {
            const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
            const int yes = 1;
            sockaddr_in bound = loopbackAddress(0);
            socklen_t length = sizeof(bound);
            // Stays 0 when a step fails, which tells the reader that no port was taken.
            quint16 taken = 0;
            if (socket >= 0 && ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes)) == 0 &&
                ::setsockopt(socket, SOL_SOCKET, SO_BINDTODEVICE, "lo", 2) == 0 &&
                ::bind(socket, reinterpret_cast<const sockaddr*>(&bound), sizeof(bound)) == 0 &&
                ::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
                taken = ntohs(bound.sin_port);
            // Kept even when it failed, so that sockets[i] belongs to requests[i].
            sockets.push_back(socket);
            (void)::write(ports[1], &taken, sizeof(taken));
        }
        ::close(ports[1]);
        char start = 0;
        // The sockets stay bound but unconnected until this process has set up its listeners.
        // Without the signal no connection is made.
        if (!readWithin(go[0], &start, 1, startMilliseconds)) {
            ready();
            return 0;
        }
        // Counts connections, not replies. Whatever became of a request, a zero byte ends its part
        // of the pipe: with the second of three unanswered, the pipe holds "A", 0, 0, "B", 0.
        long long made = 0;
        for (size_t i = 0; i < requests.size(); ++i) {
            const int socket = sockets[i];
            const std::string& request = requests[i];
            if (::connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) == 0) {
                ++made;
                if (ending == Ending::closesAtOnce) {
                    // Held back until the close, which sends it with the end of the connection in one segment.
                    (void)::send(socket, request.data(), request.size(), MSG_MORE | MSG_NOSIGNAL);
                } else if (::send(socket, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
                    char buffer[4096];
                    pollfd answered{socket, POLLIN, 0};
                    // Reads until the server closes the connection or stays silent for the limit,
                    // which starts again after each piece.
                    while (::poll(&answered, 1, replyMilliseconds) == 1) {
                        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
                        if (got <= 0)
                            break;
                        (void)::write(answers[1], buffer, size_t(got));
                    }
                }
            }
            ::close(socket);
            (void)::write(answers[1], "", 1);
        }
        ready();
        return made;
    });
    ::close(ports[1]);
    ::close(go[0]);
    ::close(answers[1]);
    m_answers = answers[0];
    m_listening = true;
    for (size_t i = 0; i < requests.size(); ++i) {
        quint16 taken = 0;
        // Stops at the first port that is missing; the start signal is still sent below, so the
        // other process is not left waiting for it.
        if (!readWithin(ports[0], &taken, sizeof(taken), startMilliseconds) || taken == 0) {
            m_listening = false;
            break;
        }
        m_clientPorts.push_back(taken);
        // This process, as the user's own server, listens where the other user took the port first.
        const int listening = listenBeside(taken);
        // One failed listener keeps this false, whatever the later ones do.
        m_listening = m_listening && listening >= 0;
        if (listening >= 0)
            m_listeners.push_back(listening);
    }
    ::close(ports[0]);
    (void)::write(go[1], "g", 1);
    ::close(go[1]);
}

LoopbackDeviceClients::~LoopbackDeviceClients()
{
    // The process goes first, while the pipe it writes to still has a reader.
    m_attacker.reset();
    for (const int listening : m_listeners)
        ::close(listening);
    if (m_answers >= 0)
        ::close(m_answers);
}

// Gives one entry per request, empty where no reply was read, and nothing when a connection
// failed. Reading uses up the pipe, so the answers can be fetched once.
std::optional<QList<QByteArray>> LoopbackDeviceClients::answers()
{
    if (!m_attacker || m_answers < 0)
        return std::nullopt;
    // Read to the end first: the other user writes them all before it says it is done.
    QByteArray all;
    char buffer[4096];
    ssize_t got = 0;
    pollfd readable{m_answers, POLLIN, 0};
    while (::poll(&readable, 1, scaledMilliseconds(60000)) == 1 &&
           (got = ::read(m_answers, buffer, sizeof(buffer))) > 0)
        all.append(buffer, got);
    if (!m_attacker->waitUntilUnderWay() || m_attacker->result() != (long long)m_clientPorts.size())
        return std::nullopt;
    // "A", 0, "B", 0 splits into "A", "B" and an empty rest after the last zero byte, which is
    // dropped. An answer must hold no zero byte itself.
    QList<QByteArray> answers = all.split('\0');
    answers.removeLast();
    return answers;
}

// Looks at the server's side: a row with its port as local and a client's port as remote counts in
// whatever state it is. An unreadable table gives false.
bool LoopbackDeviceClients::serverLetGoOfThem() const
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // "sl local_address rem_address st ...", each address as hexadecimal "ADDRESS:PORT".
    const auto portOf = [](const QByteArray& address) {
        // "0100007F:1F90" gives 0x1F90, which is 8080.
        return quint16(address.mid(address.indexOf(':') + 1).toUInt(nullptr, 16));
    };
    // Skips the line of column titles.
    table.readLine();
    while (!table.atEnd()) {
        const QList<QByteArray> fields = table.readLine().simplified().split(' ');
        if (fields.size() < 3 || portOf(fields[1]) != m_port)
            continue;
        // The server's own listening row has remote port 0, which never matches because a port of
        // 0 is not stored.
        if (std::find(m_clientPorts.cbegin(), m_clientPorts.cend(), portOf(fields[2])) != m_clientPorts.cend())
            return false;
    }
    return true;
}

} // namespace vesper::test
