#include "account/service/GuardedListener.h"

#include "account/service/AccountService.h"
#include "account/service/HttpWire.h"
#include "account/service/RequestHead.h"
#include "platform/linux/PeerSocketOwner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vesper::accountservice {

namespace {

/// What a body may take on the wire with its chunk framing, whatever its framing says.
constexpr size_t kLargestRequestBodyOnTheWire = kLargestRequestBody + 1024 * 1024;
/// The request line and the headers together; a longer head is refused.
constexpr size_t kLargestRequestHead = 32 * 1024;
constexpr int kMostHeaderLines = 100;
/// Connections whose head is still arriving; beyond this the one waiting longest is dropped, so that a new
/// connection always gets in. Fewer where the process may open few files (an eighth of them), so that the
/// application keeps the most for its own files and sockets.
constexpr size_t kMostArrivingConnections = 256;
/// Connections whose head has arrived and that wait for an answering thread; beyond this the oldest is dropped.
constexpr size_t kMostWaitingConnections = 64;
/// How long accepting pauses when the process is out of files or memory, at first and at most; it doubles while
/// the failure lasts, rather than polling a listening socket that stays ready.
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(20);
constexpr auto kLongestAcceptPause = std::chrono::milliseconds(500);
/// Threads that answer requests whose head has arrived whole; a request never holds one while it trickles in.
constexpr int kAnsweringThreads = 8;
/// Threads of their own for the backend functions, which may wait long on another service (a model): the account
/// routes are answered whatever the functions do.
constexpr int kFunctionThreads = 4;
/// A read or a write that waits longer than this ends the connection.
constexpr auto kSilenceLimit = std::chrono::seconds(5);

using SteadyClock = std::chrono::steady_clock;

/// A connection whose request head has fully arrived: the bytes read so far and the socket for the rest.
struct ArrivedRequest
{
    int socket = -1;
    std::string received;
    SteadyClock::time_point deadline;
    /// How long the answer may take to be written once it is ready; the wait for it (a held reply, a backend
    /// function waiting for a model) does not count.
    std::chrono::milliseconds answerTime{0};
    /// A backend function's request, answered by the function threads.
    bool function = false;
    /// A request of this process, handed over without a socket: the thread runs it instead of reading one.
    std::function<void()> inProcess;
};

/// The connection as the HTTP parser reads it: first what the receiving thread read, then the socket, with the
/// body's bytes counted against their limit and every wait bounded by the request's deadline.
class GuardedStream final : public WireStream
{
public:
    explicit GuardedStream(ArrivedRequest& request) : m_request(request) {}

    bool isReadable() const override { return m_offset < m_request.received.size() || waitFor(POLLIN); }
    bool isWritable() const override { return waitFor(POLLOUT); }

    ssize_t read(char* data, size_t size) override
    {
        if (m_offset >= m_request.received.size()) {
            if (m_fromSocket >= kLargestRequestBodyOnTheWire || !waitFor(POLLIN))
                return -1;
            char buffer[4096];
            const size_t wanted = std::min(sizeof(buffer), kLargestRequestBodyOnTheWire - m_fromSocket);
            const ssize_t got = ::recv(m_request.socket, buffer, wanted, 0);
            if (got <= 0)
                return got;
            m_fromSocket += size_t(got);
            m_request.received.assign(buffer, size_t(got));
            m_offset = 0;
        }
        const size_t count = std::min(size, m_request.received.size() - m_offset);
        std::memcpy(data, m_request.received.data() + m_offset, count);
        m_offset += count;
        return ssize_t(count);
    }

    ssize_t write(const char* data, size_t size) override
    {
        if (!m_answering) {
            m_answering = true;
            m_request.deadline = std::max(m_request.deadline, SteadyClock::now() + m_request.answerTime);
        }
        if (!waitFor(POLLOUT))
            return -1;
        return ::send(m_request.socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    int socket() const override { return m_request.socket; }

private:
    bool waitFor(short events) const
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_request.deadline - SteadyClock::now());
        if (left.count() <= 0)
            return false;
        pollfd descriptor{m_request.socket, events, 0};
        const int wait = int(std::min<qint64>(left.count(), std::chrono::milliseconds(kSilenceLimit).count()));
        return ::poll(&descriptor, 1, wait) > 0;
    }

    ArrivedRequest& m_request;
    bool m_answering = false;
    size_t m_offset = 0;
    size_t m_fromSocket = 0;
};

/// Whether the two texts are equal, in a time that does not depend on where they differ.
bool sameSecret(const std::string& given, const std::string& expected)
{
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

/// Writes a short refusal and closes the connection.
void refuseAndClose(int socket, int status, const char* reason, const char* message)
{
    refuse(socket, status, reason, message);
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/// Whether the other end of the connection is an open socket of this process's user, as the kernel knows it.
bool isOwnUsersConnection(int socket)
{
    const std::optional<uid_t> owner = platform::acceptedClientOwner(socket);
    return owner && *owner == ::getuid();
}

/// A port of 127.0.0.1 that nothing uses right now; 0 when none was found.
int freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    socklen_t length = sizeof(address);
    const bool found = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (probe >= 0)
        ::close(probe);
    return found ? ntohs(address.sin_port) : 0;
}

} // namespace

/// Writes a short refusal; what the peer still sends is never read.
void refuse(int socket, int status, const char* reason, const char* message)
{
    const std::string body = std::string(R"({"message":")") + message + R"("})";
    const std::string reply =
        "HTTP/1.1 " + std::to_string(status) + ' ' + reason +
        "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    ::send(socket, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

class GuardedListener::Core
{
public:
    /// `answersWithoutKey` names the requests (method, path) that need no key; `functionDeadline` bounds a backend
    /// function's request as a whole, from the arrival of its head.
    Core(RequestAnswerer answerRequest, std::string key, std::chrono::milliseconds requestDeadline,
         std::chrono::milliseconds functionDeadline,
         std::function<bool(std::string_view, std::string_view)> answersWithoutKey)
        : m_answerRequest(std::move(answerRequest)), m_key(std::move(key)), m_requestDeadline(requestDeadline),
          m_functionDeadline(functionDeadline), m_answersWithoutKey(std::move(answersWithoutKey))
    {
    }
    ~Core() { stop(); }

    /// The port bound; 0 when none could be. Listened on at once unless `listenNow` is false: then it stays
    /// bound, and so kept from anyone else, but refuses every connection.
    int listen(int port, bool listenNow)
    {
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return 0;
        // A port named outright keeps its binding while the socket does not listen; one the system picks would be
        // given up. So a free port is looked for first and then bound by its number.
        for (int attempt = 0; attempt < 8 && m_listening < 0; ++attempt) {
            const int chosen = port != 0 ? port : freeLoopbackPort();
            const int candidate = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (port != 0) {
                const int yes = 1;
                ::setsockopt(candidate, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
            }
            const sockaddr_in address = loopbackAddress(chosen);
            if (candidate >= 0 && chosen != 0 &&
                ::bind(candidate, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                m_listening = candidate;
                m_port = chosen;
            } else if (candidate >= 0) {
                ::close(candidate);
            }
            if (port != 0)
                break;
        }
        if (m_listening < 0 || (listenNow && ::listen(m_listening, 128) != 0))
            return 0;
        m_open = listenNow;
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
            m_mostArriving = std::clamp<size_t>(size_t(files.rlim_cur / 8), 16, kMostArrivingConnections);
        m_receiver = std::thread([this] { receive(); });
        for (int i = 0; i < kAnsweringThreads; ++i)
            m_answerers.emplace_back([this] { answer(m_accountQueue); });
        for (int i = 0; i < kFunctionThreads; ++i)
            m_answerers.emplace_back([this] { answer(m_functionQueue); });
        return m_port;
    }

    /// Listens for the browser's page on a port of its own, which the system picks, until closePagePort(); one
    /// opened before is closed. Its number; 0 when none could be opened, with the system's error number in `error`.
    int openPagePort(int& error)
    {
        // A new port each time rather than the last one listened on again: the connections of the last page wait out
        // their closing on that port for a minute, and the system refuses to listen there meanwhile. Picked by the
        // system, it is one that nobody holds.
        const int candidate = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address = loopbackAddress(0);
        socklen_t length = sizeof(address);
        if (candidate < 0 || ::bind(candidate, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(candidate, 128) != 0 ||
            ::getsockname(candidate, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            error = errno;
            if (candidate >= 0)
                ::close(candidate);
            return 0;
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                ::close(candidate);
                error = ECANCELED;
                return 0;
            }
            retirePagePort();
            m_pageListening = candidate;
        }
        (void)::write(m_wake[1], "x", 1);
        return ntohs(address.sin_port);
    }

    /// Stops listening on the page's port: connections are then refused by the system.
    void closePagePort()
    {
        {
            std::lock_guard lock(m_mutex);
            retirePagePort();
        }
        (void)::write(m_wake[1], "x", 1);
    }

    bool isPagePortOpen() const
    {
        std::lock_guard lock(m_mutex);
        return m_pageListening >= 0;
    }

    /// Over the network, only the browser's page is answered from now on.
    void answerOnlyTheBrowsersPage() { m_pageOnly = true; }
    /// The browser's pages are answered only over connections of this process's user from now on.
    void keepTheBrowsersPagesToItsUser() { m_pagesToItsUser = true; }

    /// Hands a request of this process to the threads that answer, as if it had arrived whole.
    void answerInProcess(bool function, std::function<void()> job)
    {
        Queue& queue = function ? m_functionQueue : m_accountQueue;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            if (queue.waiting.size() >= kMostWaitingConnections) {
                if (queue.waiting.front().socket >= 0)
                    ::close(queue.waiting.front().socket);
                queue.waiting.pop_front();
            }
            ArrivedRequest request;
            request.inProcess = std::move(job);
            request.function = function;
            queue.waiting.push_back(std::move(request));
        }
        queue.arrived.notify_one();
    }

    void stop()
    {
        if (m_stopping.exchange(true))
            return;
        if (m_wake[1] >= 0)
            (void)::write(m_wake[1], "x", 1);
        if (m_receiver.joinable())
            m_receiver.join();
        {
            std::lock_guard lock(m_mutex);
        }
        m_accountQueue.arrived.notify_all();
        m_functionQueue.arrived.notify_all();
        for (std::thread& thread : m_answerers)
            thread.join();
        for (const Queue* queue : {&m_accountQueue, &m_functionQueue}) {
            for (const ArrivedRequest& request : queue->waiting) {
                if (request.socket >= 0)
                    ::close(request.socket);
            }
        }
        {
            std::lock_guard lock(m_mutex);
            retirePagePort();
            for (const int descriptor : m_retiredPagePorts)
                ::close(descriptor);
            m_retiredPagePorts.clear();
        }
        for (const int descriptor : {m_listening, m_wake[0], m_wake[1]}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

private:
    /// Where the connections whose head is arriving begin among the polled descriptors: after the wake-up pipe,
    /// the service's port and the page's.
    static constexpr size_t kFirstArriving = 3;

    struct Arriving
    {
        int socket;
        std::string received;
        SteadyClock::time_point deadline;
    };

    /// Stops listening on the page's port at once; the receiving thread, which may be polling it, closes it. Called
    /// with the mutex held.
    void retirePagePort()
    {
        if (m_pageListening < 0)
            return;
        ::shutdown(m_pageListening, SHUT_RDWR);
        m_retiredPagePorts.push_back(m_pageListening);
        m_pageListening = -1;
    }

    void receive()
    {
        std::list<Arriving> arriving;
        std::vector<pollfd> descriptors;
        auto acceptPause = std::chrono::milliseconds(0);
        SteadyClock::time_point acceptAgainAt;
        while (!m_stopping) {
            const bool accepting = SteadyClock::now() >= acceptAgainAt;
            int pageListening = -1;
            {
                std::lock_guard lock(m_mutex);
                for (const int retired : m_retiredPagePorts)
                    ::close(retired);
                m_retiredPagePorts.clear();
                pageListening = m_pageListening;
            }
            // A socket that does not listen is not polled: it would report a hang-up at once, again and again.
            const short listeningEvents = accepting ? POLLIN : 0;
            descriptors.assign({{m_wake[0], POLLIN, 0},
                                {m_open ? m_listening : -1, listeningEvents, 0},
                                {pageListening, listeningEvents, 0}});
            // With nothing due (no connection arriving, no function at work, accepting), the thread sleeps until
            // a connection or the stop comes: an idle service wakes nobody.
            auto nextDeadline = earliestFunctionDeadline();
            if (!accepting)
                nextDeadline = std::min(nextDeadline, acceptAgainAt);
            for (const Arriving& connection : arriving) {
                descriptors.push_back({connection.socket, POLLIN, 0});
                nextDeadline = std::min(nextDeadline, connection.deadline);
            }
            int timeout = -1;
            if (nextDeadline != SteadyClock::time_point::max()) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - SteadyClock::now()).count();
                timeout = int(std::max<qint64>(wait, 0) + 1);
            }
            if (::poll(descriptors.data(), descriptors.size(), timeout) < 0 && errno != EINTR)
                break;
            if (m_stopping)
                break;
            if (descriptors[0].revents != 0) {
                char drained[16];
                while (::read(m_wake[0], drained, sizeof(drained)) > 0) {
                }
            }

            endLateFunctions();
            // The heads first, in the order polled; then the deadlines; then new connections.
            size_t index = kFirstArriving;
            const auto now = SteadyClock::now();
            for (auto connection = arriving.begin(); connection != arriving.end(); ++index) {
                const short events = descriptors[index].revents;
                bool done = false;
                if (events != 0)
                    done = readHeadPart(*connection);
                else if (now >= connection->deadline) {
                    refuseAndClose(connection->socket, 408, "Request Timeout", "The request took too long.");
                    done = true;
                }
                connection = done ? arriving.erase(connection) : std::next(connection);
            }
            for (size_t listening = 1; listening < kFirstArriving; ++listening) {
                if (descriptors[listening].revents == 0)
                    continue;
                while (true) {
                    const int socket =
                        ::accept4(descriptors[listening].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (socket < 0) {
                        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                            // Out of files: the oldest connection still arriving makes room, and accepting waits
                            // a while instead of spinning on a socket that stays ready.
                            if (!arriving.empty()) {
                                ::close(arriving.front().socket);
                                arriving.pop_front();
                            }
                            acceptPause = std::clamp(acceptPause * 2, kFirstAcceptPause, kLongestAcceptPause);
                            acceptAgainAt = SteadyClock::now() + acceptPause;
                        } else if (errno == ECONNABORTED || errno == EINTR) {
                            continue;
                        }
                        break;
                    }
                    acceptPause = std::chrono::milliseconds(0);
                    if (arriving.size() >= m_mostArriving) {
                        ::close(arriving.front().socket);
                        arriving.pop_front();
                    }
                    arriving.push_back({socket, std::string(), SteadyClock::now() + m_requestDeadline});
                }
            }
        }
        for (const Arriving& connection : arriving)
            ::close(connection.socket);
    }

    /// Reads what has come of the head; true when the connection has left the arriving ones.
    bool readHeadPart(Arriving& connection)
    {
        char buffer[4096];
        const ssize_t got = ::recv(connection.socket, buffer, sizeof(buffer), 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ::close(connection.socket);
            return true;
        }
        if (got < 0)
            return false;
        connection.received.append(buffer, size_t(got));
        const size_t end = connection.received.find("\r\n\r\n");
        const size_t head = end == std::string::npos ? connection.received.size() : end + 4;
        const std::string_view headText(connection.received.data(), std::min(head, connection.received.size()));
        const auto lines = std::count(headText.begin(), headText.end(), '\n');
        if (head > kLargestRequestHead || lines > kMostHeaderLines + 2) {
            refuseAndClose(connection.socket, 431, "Request Header Fields Too Large", "The request head is too large.");
            return true;
        }
        if (end == std::string::npos)
            return false;
        // Judged here as the parser will read it, and only the holder of the key reaches an answering thread: the
        // browser's page (and a test's scripted route) alone are answered without it, and never read a body.
        const auto judged = readRequestHead(std::string_view(connection.received).substr(0, head));
        if (const auto* refusal = std::get_if<HeadRefusal>(&judged)) {
            refuseAndClose(connection.socket, refusal->status, refusal->reason, refusal->message);
            return true;
        }
        const RequestHead& facts = std::get<RequestHead>(judged);
        const bool browserPage = !facts.hasBody && isBrowsersPage(facts.method, facts.path());
        // Another user's connection uses up no one-time address and makes no code: it finds nothing there.
        if ((m_pageOnly && !browserPage) ||
            (browserPage && m_pagesToItsUser && !isOwnUsersConnection(connection.socket))) {
            refuseAndClose(connection.socket, 404, "Not Found", "Not found");
            return true;
        }
        if (!sameSecret(facts.key, m_key) && (facts.hasBody || !m_answersWithoutKey(facts.method, facts.path()))) {
            refuseAndClose(connection.socket, 401, "Unauthorized", "Invalid API key");
            return true;
        }
        const int flags = ::fcntl(connection.socket, F_GETFL);
        ::fcntl(connection.socket, F_SETFL, flags & ~O_NONBLOCK);
        const std::optional<RouteTerms> terms = AccountService::routeTermsOf(facts.method, facts.path());
        const bool function = terms && terms->deadline == RouteDeadline::function;
        Queue& queue = function ? m_functionQueue : m_accountQueue;
        {
            std::lock_guard lock(m_mutex);
            if (queue.waiting.size() >= kMostWaitingConnections) {
                ::close(queue.waiting.front().socket);
                queue.waiting.pop_front();
            }
            ArrivedRequest request;
            request.socket = connection.socket;
            request.received = std::move(connection.received);
            request.deadline = connection.deadline;
            request.function = function;
            // The whole request, from now on, however long the function waits.
            if (function)
                request.deadline = SteadyClock::now() + m_functionDeadline;
            queue.waiting.push_back(std::move(request));
        }
        queue.arrived.notify_one();
        return true;
    }

    struct Queue
    {
        std::condition_variable arrived;
        std::deque<ArrivedRequest> waiting;
    };

    void answer(Queue& queue)
    {
        while (true) {
            ArrivedRequest request;
            {
                std::unique_lock lock(m_mutex);
                queue.arrived.wait(lock, [&] { return m_stopping || !queue.waiting.empty(); });
                if (m_stopping)
                    return;
                request = std::move(queue.waiting.front());
                queue.waiting.pop_front();
            }
            if (request.inProcess) {
                request.inProcess();
                continue;
            }
            if (request.function) {
                // Its deadline holds for the whole request: past it, it is not begun, and told so.
                if (SteadyClock::now() >= request.deadline) {
                    refuseAndClose(request.socket, 504, "Gateway Timeout",
                                   "The request waited too long for its turn; try again.");
                    continue;
                }
                std::lock_guard lock(m_mutex);
                m_functionsUnderWay.emplace(request.socket, request.deadline);
            } else {
                // The answer itself may take its time (a held reply); only reading and writing are bounded by the
                // deadline, which is renewed for the answer once the head is in.
                request.deadline = std::max(request.deadline, SteadyClock::now() + m_requestDeadline);
                request.answerTime = m_requestDeadline;
            }
            GuardedStream stream(request);
            m_answerRequest(stream, request.deadline, request.function);
            if (request.function) {
                std::lock_guard lock(m_mutex);
                m_functionsUnderWay.erase(request.socket);
            }
            ::shutdown(request.socket, SHUT_RDWR);
            ::close(request.socket);
        }
    }

    /// The soonest deadline of the functions waiting for a thread or at work (the receiver queued them, so it knows
    /// of each before it sleeps again); none: the end of time.
    SteadyClock::time_point earliestFunctionDeadline()
    {
        std::lock_guard lock(m_mutex);
        auto soonest = SteadyClock::time_point::max();
        for (const ArrivedRequest& request : m_functionQueue.waiting)
            soonest = std::min(soonest, request.deadline);
        for (const auto& [socket, deadline] : m_functionsUnderWay)
            soonest = std::min(soonest, deadline);
        return soonest;
    }

    /// Ends the connections of the functions still at work past their deadline; their threads close them once the
    /// function returns.
    void endLateFunctions()
    {
        const auto now = SteadyClock::now();
        std::lock_guard lock(m_mutex);
        for (auto& [socket, deadline] : m_functionsUnderWay) {
            if (now >= deadline) {
                ::shutdown(socket, SHUT_RDWR);
                deadline = SteadyClock::time_point::max();
            }
        }
    }

    const RequestAnswerer m_answerRequest;
    const std::string m_key;
    const std::chrono::milliseconds m_requestDeadline;
    const std::chrono::milliseconds m_functionDeadline;
    const std::function<bool(std::string_view, std::string_view)> m_answersWithoutKey;
    size_t m_mostArriving = kMostArrivingConnections;
    int m_listening = -1;
    int m_port = 0;
    std::atomic<bool> m_open = false;
    std::atomic<bool> m_pageOnly = false;
    std::atomic<bool> m_pagesToItsUser = false;
    /// The page's port while it listens (guarded by the mutex), and those closed since, which the receiving thread
    /// closes: it may be polling them.
    int m_pageListening = -1;
    std::vector<int> m_retiredPagePorts;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping = false;
    std::thread m_receiver;
    std::vector<std::thread> m_answerers;
    mutable std::mutex m_mutex;
    Queue m_accountQueue;
    Queue m_functionQueue;
    /// The sockets of the functions being answered, with their deadlines.
    std::map<int, SteadyClock::time_point> m_functionsUnderWay;
};

GuardedListener::GuardedListener(RequestAnswerer answerRequest, std::string key,
                                 std::chrono::milliseconds requestDeadline, std::chrono::milliseconds functionDeadline,
                                 std::function<bool(std::string_view, std::string_view)> answersWithoutKey)
    : m_core(std::make_unique<Core>(std::move(answerRequest), std::move(key), requestDeadline, functionDeadline,
                                    std::move(answersWithoutKey)))
{
}

GuardedListener::~GuardedListener() = default;

int GuardedListener::listen(int port, bool listenNow)
{
    return m_core->listen(port, listenNow);
}

int GuardedListener::openPagePort(int& error)
{
    return m_core->openPagePort(error);
}

void GuardedListener::closePagePort()
{
    m_core->closePagePort();
}

bool GuardedListener::isPagePortOpen() const
{
    return m_core->isPagePortOpen();
}

void GuardedListener::answerOnlyTheBrowsersPage()
{
    m_core->answerOnlyTheBrowsersPage();
}

void GuardedListener::keepTheBrowsersPagesToItsUser()
{
    m_core->keepTheBrowsersPagesToItsUser();
}

void GuardedListener::answerInProcess(bool function, std::function<void()> job)
{
    m_core->answerInProcess(function, std::move(job));
}

void GuardedListener::stop()
{
    m_core->stop();
}

} // namespace vesper::accountservice
