#include "account/service/AccountService.h"

#include "account/service/HttpWire.h"
#include "account/service/RequestHead.h"
#include "platform/CodeChallenge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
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

/// Far above any request the application sends; a larger body is refused before it is read.
constexpr size_t kLargestRequestBody = 16 * 1024 * 1024;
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
/// How long before the service gives up on a backend function's request the function's answer is due: time to write
/// it, so that the request ends with the function's own message rather than a closed connection.
constexpr auto kAnswerMargin = std::chrono::seconds(2);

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

/// The socket of the request that this thread answers.
thread_local int answeredSocket = -1;
/// When the service gives up on the request that this thread answers.
thread_local SteadyClock::time_point answeredDeadline = SteadyClock::time_point::max();

/// Whether the one who sent the request this thread answers has closed the connection: an answer would go nowhere,
/// and what it changes (a refresh token used up) would be lost to them.
bool callerHasGone()
{
    if (answeredSocket < 0)
        return false;
    pollfd descriptor{answeredSocket, POLLRDHUP, 0};
    return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

/// Reads a request that came over a socket and answers it; the caller closes the socket.
using RequestAnswerer = std::function<void(ArrivedRequest&)>;

/// Where a sign-in's one-time address lies on the port: it sends the browser on to the sign-in's page.
constexpr std::string_view kPageEntryPath = "/auth/v1/sign-in/";

/// The requests of the browser's pages: the provider's page and the one-time address that leads to it. They carry
/// no key.
bool isBrowsersPage(std::string_view method, std::string_view path)
{
    return method == "GET" &&
           (path == "/auth/v1/authorize" || (path.starts_with(kPageEntryPath) && path.size() > kPageEntryPath.size()));
}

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

/// Listens on 127.0.0.1, where every local user can reach it. One thread receives the heads of all connections at
/// once, each within its deadline and limits, and refuses a body without the key before reading it; only a request
/// whose head has arrived whole reaches the answering threads. So slow, huge or keyless requests of another user
/// hold no thread that the application's own requests need.
class GuardedListener
{
public:
    /// `answersWithoutKey` names the requests (method, path) that need no key; `functionDeadline` bounds a backend
    /// function's request as a whole, from the arrival of its head.
    GuardedListener(RequestAnswerer answerRequest, std::string key, std::chrono::milliseconds requestDeadline,
                    std::chrono::milliseconds functionDeadline,
                    std::function<bool(std::string_view, std::string_view)> answersWithoutKey)
        : m_answerRequest(std::move(answerRequest)), m_key(std::move(key)), m_requestDeadline(requestDeadline),
          m_functionDeadline(functionDeadline), m_answersWithoutKey(std::move(answersWithoutKey))
    {
    }
    ~GuardedListener() { stop(); }

    /// The port bound; 0 when none could be. Listened on at once unless `listenNow` is false: then it stays
    /// bound, and so kept from anyone else, but refuses every connection until setListening(true).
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

    /// Listens again, or stops listening while keeping the port: connections are then refused by the system.
    void setListening(bool listening)
    {
        std::lock_guard lock(m_mutex);
        if (m_listening < 0 || listening == m_open)
            return;
        if (listening) {
            m_open = ::listen(m_listening, 128) == 0;
        } else {
            sockaddr none{};
            none.sa_family = AF_UNSPEC;
            ::connect(m_listening, &none, sizeof(none));
            m_open = false;
        }
        (void)::write(m_wake[1], "x", 1);
    }

    bool isListening() const { return m_open; }
    /// Over the network, only the browser's page is answered from now on.
    void answerOnlyTheBrowsersPage() { m_pageOnly = true; }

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
        for (const int descriptor : {m_listening, m_wake[0], m_wake[1]}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

private:
    struct Arriving
    {
        int socket;
        std::string received;
        SteadyClock::time_point deadline;
    };

    void receive()
    {
        std::list<Arriving> arriving;
        std::vector<pollfd> descriptors;
        auto acceptPause = std::chrono::milliseconds(0);
        SteadyClock::time_point acceptAgainAt;
        while (!m_stopping) {
            const bool accepting = SteadyClock::now() >= acceptAgainAt;
            // A socket that does not listen is not polled: it would report a hang-up at once, again and again.
            descriptors.assign({{m_wake[0], POLLIN, 0}, {m_open ? m_listening : -1, short(accepting ? POLLIN : 0), 0}});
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
            size_t index = 2;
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
            if (descriptors[1].revents != 0) {
                while (true) {
                    const int socket = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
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
        if (m_pageOnly && !browserPage) {
            refuseAndClose(connection.socket, 404, "Not Found", "Not found");
            return true;
        }
        if (!sameSecret(facts.key, m_key) && (facts.hasBody || !m_answersWithoutKey(facts.method, facts.path()))) {
            refuseAndClose(connection.socket, 401, "Unauthorized", "Invalid API key");
            return true;
        }
        const int flags = ::fcntl(connection.socket, F_GETFL);
        ::fcntl(connection.socket, F_SETFL, flags & ~O_NONBLOCK);
        const bool function = facts.path().starts_with("/functions/v1/");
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
            m_answerRequest(request);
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
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stopping = false;
    std::thread m_receiver;
    std::vector<std::thread> m_answerers;
    std::mutex m_mutex;
    Queue m_accountQueue;
    Queue m_functionQueue;
    /// The sockets of the functions being answered, with their deadlines.
    std::map<int, SteadyClock::time_point> m_functionsUnderWay;
};

AccountService::Reply authError(int status, const QString& message)
{
    return AccountService::Reply::json(status, {{QStringLiteral("message"), message}});
}

/// What a user may give as an address: printable ASCII with one "@" inside, since it is shown on the terminal.
bool isPlainEmailAddress(const QString& email)
{
    if (email.size() > 254 || email.count(u'@') != 1 || email.startsWith(u'@') || email.endsWith(u'@'))
        return false;
    for (const QChar c : email) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

/// The form of an S256 code challenge: 43 characters of the URL-safe base64 alphabet.
bool isS256Challenge(const QString& text)
{
    return text.size() == 43 && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                      c == u'_';
           });
}

AccountService::Options optionsWith(QString anonKey, int port)
{
    AccountService::Options options;
    options.records.anonKey = std::move(anonKey);
    options.port = port;
    return options;
}

} // namespace

QJsonObject AccountService::RecordedRequest::jsonBody() const
{
    return QJsonDocument::fromJson(body).object();
}

AccountService::Reply AccountService::Reply::json(int status, const QJsonObject& body)
{
    Reply reply;
    reply.status = status;
    reply.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return reply;
}

struct AccountService::State
{
    explicit State(Options givenOptions) : options(std::move(givenOptions)), records(options.records) {}

    Options options;
    /// The HTTP parser, made with the first request that comes over a socket.
    std::once_flag serverMade;
    std::unique_ptr<WireServer> server;
    std::unique_ptr<GuardedListener> listener;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released;
    quint64 releaseGeneration = 0;
    int held = 0;
    QHash<QString, std::deque<Reply>> scripted;
    QHash<QString, FunctionHandler> functions;
    QList<RecordedRequest> requests;
    AccountRecords records;
    QHash<QString, QString> linkRequests; // link of a provider page -> user id
    /// A sign-in that the provider's page finished, waiting to be redeemed once by whoever holds the verifier of
    /// its challenge. It makes no record until then.
    struct PendingCode
    {
        QString challenge;
        /// The user signing in, or the user adding the provider at the end of a link.
        QString userId;
        QString provider;
        QDateTime at;
    };
    QDateTime lastIssuedAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    /// By the digest of the code; in memory only, young and few.
    QHash<QString, PendingCode> pendingCodes;
    /// The sign-in whose page alone is answered while the application waits for it (browserPageOnly), with the
    /// link its page carries (empty for a sign-in); nothing when none waits.
    struct OpenPage
    {
        BrowserPage page;
        QString link;
        /// The path of its one-time address; empty once used.
        QString entryPath;
    };
    std::optional<OpenPage> openPage;
    static constexpr qint64 kCodeLifetime = 5 * 60;
    static constexpr qsizetype kMostPendingCodes = 64;
    /// Seconds during which a refresh token already used renews again to the same pair.
    static constexpr qint64 kReuseGrace = 60;
    struct Rotation
    {
        IssuedTokens tokens;
        QDateTime at;
    };
    /// The pairs that refresh tokens renewed to lately, by the digest of the token used: in memory only.
    QHash<QString, Rotation> recentRotations;

    /// Issues tokens for the user; a new sign-in unless the session of a refresh is given.
    IssuedTokens issue(const QString& userId, double expiresIn, QString sessionId = QString())
    {
        if (sessionId.isEmpty())
            sessionId = randomToken(8);
        IssuedTokens tokens{randomToken(32), randomToken(16), expiresIn};
        const QDateTime expiresAt =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + qint64(expiresIn), Qt::UTC);
        records.accessTokens.insert(tokenDigest(tokens.accessToken), {userId, sessionId, expiresAt});
        // Strictly in the order of issue, so that the session cap always ends the older of two.
        lastIssuedAt = std::max(QDateTime::currentDateTimeUtc(), lastIssuedAt.addMSecs(1));
        records.refreshTokens.insert(tokenDigest(tokens.refreshToken), {userId, sessionId, lastIssuedAt});
        capSessionsOfUser(records, userId);
        return tokens;
    }

    /// Hands the records to whoever keeps them; called with the mutex held after every change.
    void keepRecords()
    {
        dropExpiredTokens(records, QDateTime::currentDateTimeUtc());
        if (options.persist)
            options.persist(records);
    }

    static QJsonObject tokenJson(const IssuedTokens& tokens)
    {
        return {{QStringLiteral("access_token"), tokens.accessToken},
                {QStringLiteral("refresh_token"), tokens.refreshToken},
                {QStringLiteral("expires_in"), tokens.expiresIn},
                {QStringLiteral("token_type"), QStringLiteral("bearer")}};
    }

    /// The callback URL with the tokens in its fragment, as a browser or a magic link reaches it.
    QString callbackWithTokens(const IssuedTokens& tokens) const
    {
        return options.callbackURL + QStringLiteral("#access_token=%1&refresh_token=%2&expires_in=%3&token_type=bearer")
                                         .arg(tokens.accessToken, tokens.refreshToken)
                                         .arg(qint64(tokens.expiresIn));
    }

    bool isAllowedCallback(const QString& redirect) const
    {
        return redirect.compare(options.callbackURL, Qt::CaseInsensitive) == 0;
    }

    /// The callback URL, with the query its starter gave it (the value that binds the callback to its sign-in)
    /// and nothing else.
    bool isAllowedCallbackWithQuery(const QString& redirect) const
    {
        const qsizetype query = redirect.indexOf(u'?');
        return isAllowedCallback(redirect.left(query)) && !redirect.contains(u'#');
    }

    /// The page the browser shows at the end of a provider's sign-in: it hands the callback to the application (the
    /// browser asks the desktop to open it, and the user may still refuse), so it says what is left and how to retry.
    static Reply signedInPage(const QString& callback)
    {
        const QString link = callback.toHtmlEscaped();
        Reply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                    "<meta http-equiv=\"refresh\" content=\"0;url=%1\"><title>Vesperan</title></head>\n"
                                    "<body><p>Vesperan finishes signing in once your browser opens this link in "
                                    "it. If the browser asks whether to open Vesperan, allow it.</p>\n"
                                    "<p><a href=\"%1\">Open Vesperan</a></p>\n"
                                    "<p>Not signed in? Choose Open Vesperan above to try again, or start the "
                                    "sign-in again in Vesperan.</p></body></html>\n")
                         .arg(link)
                         .toUtf8();
        return reply;
    }

    /// Drops the oldest code while there are too many, but never one of the sign-in whose page is open: false when
    /// only those are left, so that no code is made.
    bool makeRoomForACode()
    {
        while (pendingCodes.size() >= kMostPendingCodes) {
            auto oldest = pendingCodes.end();
            for (auto code = pendingCodes.begin(); code != pendingCodes.end(); ++code) {
                if (openPage && code->challenge == openPage->page.codeChallenge)
                    continue;
                if (oldest == pendingCodes.end() || code->at < oldest->at)
                    oldest = code;
            }
            if (oldest == pendingCodes.end())
                return false;
            pendingCodes.erase(oldest);
        }
        return true;
    }

    /// The one-time address of the open sign-in: once, it sends the browser on to the sign-in's page.
    Reply pageEntry(const RecordedRequest& request) const
    {
        Reply reply = authError(404, QStringLiteral("This sign-in link was already used, or its sign-in is over."));
        if (!openPage || openPage->entryPath.isEmpty() || !platform::sameSecretText(request.path, openPage->entryPath))
            return reply;
        reply = Reply();
        reply.status = 303;
        reply.contentType = "text/plain; charset=utf-8";
        reply.body = "Opening the sign-in page.\n";
        reply.headers = {{"Location", openPage->page.page.toString(QUrl::FullyEncoded).toUtf8()},
                         {"Cache-Control", "no-store"},
                         {"Referrer-Policy", "no-referrer"}};
        return reply;
    }

    /// Redeems a code of the provider's page with the verifier of its challenge: the user (made now, or given the
    /// provider) and a new sign-in. A code is tried once, whatever the outcome.
    Reply redeemCode(const RecordedRequest& request)
    {
        const QJsonObject body = request.jsonBody();
        const QString code = body.value(QStringLiteral("auth_code")).toString();
        const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        pendingCodes.removeIf([&](const auto& entry) { return entry.value().at.secsTo(now) > kCodeLifetime; });
        const PendingCode pending = code.isEmpty() ? PendingCode() : pendingCodes.take(tokenDigest(code));
        if (pending.challenge.isEmpty() || verifier.isEmpty() ||
            !platform::sameSecretText(platform::codeChallengeS256(verifier), pending.challenge))
            return Reply::json(
                400, {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                      {QStringLiteral("error_description"), QStringLiteral("Invalid or expired sign-in code")}});
        User user = records.users.value(pending.userId);
        if (user.id.isEmpty())
            user = {pending.userId, pending.provider + QStringLiteral("@example.com"), {}, {}};
        if (!user.providers.contains(pending.provider))
            user.providers.append(pending.provider);
        records.users.insert(user.id, user);
        const IssuedTokens tokens = issue(user.id, options.tokenLifetime);
        keepRecords();
        QJsonObject answer = tokenJson(tokens);
        answer.insert(QStringLiteral("user"), userJson(user));
        return Reply::json(200, answer);
    }

    static QString bearerToken(const RecordedRequest& request)
    {
        const QByteArray authorization = request.headers.value("authorization");
        if (!authorization.startsWith("Bearer "))
            return QString();
        return QString::fromLatin1(authorization.mid(7));
    }

    /// The grant of the request's bearer token while it lasts; nothing when there is none.
    std::optional<AccessGrant> bearerGrant(const RecordedRequest& request) const
    {
        const QString token = bearerToken(request);
        if (token.isEmpty())
            return std::nullopt;
        const auto grant = records.accessTokens.constFind(tokenDigest(token));
        if (grant == records.accessTokens.constEnd() || grant->expiresAt < QDateTime::currentDateTimeUtc())
            return std::nullopt;
        return *grant;
    }

    QString bearerUser(const RecordedRequest& request) const
    {
        const std::optional<AccessGrant> grant = bearerGrant(request);
        return grant ? grant->userId : QString();
    }

    /// The user with this address, made when there is none yet; the address now signs them in by e-mail.
    QString userWithEmail(const QString& email)
    {
        for (ServiceUser& user : records.users) {
            if (user.email && user.email->compare(email, Qt::CaseInsensitive) == 0) {
                if (!user.providers.contains(u"email"))
                    user.providers.append(QStringLiteral("email"));
                return user.id;
            }
        }
        const ServiceUser user{QStringLiteral("user-") + randomToken(8), email, {QStringLiteral("email")}, {}};
        records.users.insert(user.id, user);
        return user.id;
    }

    /// What the service itself answers; called with the mutex held. A backend function is only looked up here:
    /// it is handed back through `function` and runs after the mutex is released, since it may wait on another
    /// service for a long time.
    Reply defaultReply(const RecordedRequest& request, const QString& anonKey, const QUrl& base,
                       FunctionHandler& function)
    {
        const bool browsersPage = isBrowsersPage(request.method.toStdString(), '/' + request.path.toStdString());
        if (request.headers.value("apikey") != anonKey.toUtf8() && !browsersPage)
            return authError(401, QStringLiteral("Invalid API key"));
        const QString route = request.route();
        if (browsersPage && route != u"GET auth/v1/authorize") {
            Reply reply = pageEntry(request);
            // Used once: whoever follows it again, or first, finds nothing there.
            if (reply.status == 303)
                openPage->entryPath.clear();
            return reply;
        }
        if (route == u"POST auth/v1/token" && request.query.queryItemValue(QStringLiteral("grant_type")) == u"pkce")
            return redeemCode(request);
        if (route == u"POST auth/v1/token") {
            if (request.query.queryItemValue(QStringLiteral("grant_type")) != u"refresh_token")
                return authError(400, QStringLiteral("unsupported grant type"));
            const QString refresh = request.jsonBody().value(QStringLiteral("refresh_token")).toString();
            const QString digest = tokenDigest(refresh);
            const QDateTime now = QDateTime::currentDateTimeUtc();
            recentRotations.removeIf([&](const auto& entry) { return entry.value().at.secsTo(now) > kReuseGrace; });
            // Each refresh token renews once; presented again within the grace, while what it renewed to is still
            // unused, it gets that same pair: the caller may never have seen the answer.
            if (const auto rotation = recentRotations.constFind(digest);
                !refresh.isEmpty() && rotation != recentRotations.constEnd() &&
                records.refreshTokens.contains(tokenDigest(rotation->tokens.refreshToken)))
                return Reply::json(200, tokenJson(rotation->tokens));
            const RefreshGrant grant = records.refreshTokens.take(digest);
            if (refresh.isEmpty() || grant.userId.isEmpty() || isStaleRefreshGrant(grant, now))
                return Reply::json(400,
                                   {{QStringLiteral("error"), QStringLiteral("invalid_grant")},
                                    {QStringLiteral("error_description"), QStringLiteral("Invalid Refresh Token")}});
            const IssuedTokens tokens = issue(grant.userId, options.tokenLifetime, grant.sessionId);
            recentRotations.insert(digest, {tokens, now});
            keepRecords();
            return Reply::json(200, tokenJson(tokens));
        }
        if (route == u"GET auth/v1/user") {
            const QString userId = bearerUser(request);
            if (userId.isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            return Reply::json(200, userJson(records.users.value(userId)));
        }
        if (route == u"POST auth/v1/logout") {
            const std::optional<AccessGrant> grant = bearerGrant(request);
            if (!grant)
                return authError(401, QStringLiteral("invalid JWT"));
            // The sign-in ends as a whole: its refresh token goes with its access tokens.
            records.accessTokens.removeIf(
                [&](const auto& entry) { return entry.value().sessionId == grant->sessionId; });
            records.refreshTokens.removeIf(
                [&](const auto& entry) { return entry.value().sessionId == grant->sessionId; });
            keepRecords();
            Reply reply;
            reply.status = 204;
            return reply;
        }
        if (route == u"POST auth/v1/magiclink") {
            const QJsonObject body = request.jsonBody();
            const QString email = body.value(QStringLiteral("email")).toString();
            if (email.isEmpty())
                return authError(400, QStringLiteral("An email address is required"));
            if (!options.deliverMagicLink)
                return Reply::json(200, {});
            if (!isPlainEmailAddress(email))
                return authError(400, QStringLiteral("Unable to validate email address: invalid format"));
            QString redirect = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
            if (redirect.isEmpty())
                redirect = body.value(QStringLiteral("redirect_to")).toString();
            if (!isAllowedCallback(redirect))
                return authError(400, QStringLiteral("redirect_to is not an allowed callback URL"));
            const IssuedTokens tokens = issue(userWithEmail(email), options.tokenLifetime);
            keepRecords();
            options.deliverMagicLink(email, QUrl(callbackWithTokens(tokens)));
            return Reply::json(200, {});
        }
        if (route == u"GET auth/v1/authorize") {
            // The provider's page signs a user in at once: the local user of that provider, or, at the end of a
            // link, the user who asked, now with that provider too. Anyone can open it, so it hands out no tokens
            // and makes no record: its callback carries a code that only the holder of the verifier of the
            // sign-in's challenge can redeem, and only at the application's own callback.
            const QString provider = request.query.queryItemValue(QStringLiteral("provider"));
            const QString redirect = request.query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
            const QString challenge = request.query.queryItemValue(QStringLiteral("code_challenge"));
            if (provider != u"google" && provider != u"apple")
                return authError(400, QStringLiteral("Unsupported provider: provider is not enabled"));
            if (!isAllowedCallbackWithQuery(redirect))
                return authError(400, QStringLiteral("redirect_to is not an allowed callback URL"));
            if (request.query.queryItemValue(QStringLiteral("code_challenge_method")).toLower() != u"s256" ||
                !isS256Challenge(challenge))
                return authError(400, QStringLiteral("A code challenge (S256) is required"));
            const QString link = request.query.queryItemValue(QStringLiteral("link"));
            // In the application's own process the page belongs to the one sign-in that waits for it: asked for
            // another provider, challenge or link, it makes no code, so nobody else's asking reaches that sign-in.
            if (options.browserPageOnly &&
                (!openPage || provider != openPage->page.provider || link != openPage->link ||
                 !platform::sameSecretText(challenge, openPage->page.codeChallenge)))
                return authError(403, QStringLiteral("This sign-in page belongs to another sign-in."));
            const QDateTime now = QDateTime::currentDateTimeUtc();
            pendingCodes.removeIf([&](const auto& entry) { return entry.value().at.secsTo(now) > kCodeLifetime; });
            if (!makeRoomForACode())
                return authError(429, QStringLiteral("Too many sign-ins are waiting; try again in a few minutes."));
            const QString linkingUser = linkRequests.take(link);
            const QString code = randomToken(16);
            pendingCodes.insert(
                tokenDigest(code),
                {challenge, linkingUser.isEmpty() ? QStringLiteral("user-") + provider : linkingUser, provider, now});
            QUrl callback(redirect);
            QUrlQuery query(callback);
            query.addQueryItem(QStringLiteral("code"), code);
            callback.setQuery(query);
            return signedInPage(callback.toString(QUrl::FullyEncoded));
        }
        if (route == u"GET auth/v1/user/identities/authorize") {
            const QString userId = bearerUser(request);
            if (userId.isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            // The provider's page, remembering whose link it completes.
            const QString link = randomToken(16);
            linkRequests.insert(link, userId);
            QUrl url = base;
            url.setPath(QStringLiteral("/auth/v1/authorize"));
            QUrlQuery query;
            for (const auto& [name, value] : request.query.queryItems(QUrl::FullyDecoded))
                query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value, ":/")));
            query.addQueryItem(QStringLiteral("link"), link);
            url.setQuery(query);
            return Reply::json(200, {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        }
        if (request.method == "POST" && request.path.startsWith(u"functions/v1/")) {
            if (bearerUser(request).isEmpty())
                return authError(401, QStringLiteral("invalid JWT"));
            const QString name = request.path.mid(13);
            if (const auto handler = functions.constFind(name); handler != functions.constEnd()) {
                function = *handler;
                return Reply();
            }
            return authError(404, QStringLiteral("Function not found"));
        }
        return authError(404, QStringLiteral("Not found"));
    }
};

AccountService::AccountService(QString anonKey, int port) : AccountService(optionsWith(std::move(anonKey), port)) {}

AccountService::AccountService(Options options)
    : m_anonKey(options.records.anonKey.isEmpty() ? randomToken(16) : options.records.anonKey),
      m_state(std::make_unique<State>(std::move(options)))
{
    State* state = m_state.get();
    state->records.anonKey = m_anonKey;
    // Over a socket, a request goes through the HTTP parser of the wire module, opened then; the application's own
    // requests reach respond() without it.
    const auto answerOverTheWire = [this, state](ArrivedRequest& arrived) {
        std::call_once(state->serverMade, [this, state] {
            QString failure;
            const HttpWire* wire = httpWire(&failure);
            if (!wire) {
                qWarning().noquote() << "The account service cannot read requests:" << failure;
                return;
            }
            state->server =
                wire->makeServer([this](const WireRequest& in) { return answerOf(in); }, kLargestRequestBody);
        });
        if (!state->server) {
            refuse(arrived.socket, 500, "Internal Server Error", "The service cannot read requests.");
            return;
        }
        GuardedStream stream(arrived);
        answeredSocket = arrived.socket;
        answeredDeadline = arrived.function ? arrived.deadline : SteadyClock::time_point::max();
        state->server->answer(stream);
        answeredSocket = -1;
        answeredDeadline = SteadyClock::time_point::max();
    };
    // The browser's page carries no key; nor does a request to a route that a test scripted.
    const auto answersWithoutKey = [state](std::string_view method, std::string_view path) {
        if (isBrowsersPage(method, path))
            return true;
        if (!path.starts_with('/'))
            return false;
        const QString route = QString::fromLatin1(method.data(), qsizetype(method.size())) + u' ' +
                              QString::fromLatin1(path.data() + 1, qsizetype(path.size() - 1));
        std::lock_guard lock(state->mutex);
        const auto scripted = state->scripted.constFind(route);
        return scripted != state->scripted.constEnd() && !scripted->empty();
    };
    state->listener = std::make_unique<GuardedListener>(
        answerOverTheWire, m_anonKey.toStdString(), std::chrono::milliseconds(state->options.requestDeadlineMs),
        std::chrono::milliseconds(state->options.functionDeadlineMs), answersWithoutKey);
    if (state->options.browserPageOnly)
        state->listener->answerOnlyTheBrowsersPage();
    state->port = state->listener->listen(state->options.port, !state->options.browserPageOnly);
    if (state->port <= 0)
        throw std::runtime_error("the account service could not listen on 127.0.0.1");
}

WireReply AccountService::answerOf(const WireRequest& in)
{
    RecordedRequest request;
    request.method = QByteArray::fromStdString(in.method);
    request.path = QString::fromStdString(in.path).mid(1);
    QUrlQuery query;
    for (const auto& [key, value] : in.params)
        query.addQueryItem(QString::fromStdString(key), QString::fromStdString(value));
    request.query = query;
    for (const auto& [key, value] : in.headers)
        request.headers.insert(QByteArray::fromStdString(key).toLower(), QByteArray::fromStdString(value));
    request.body = QByteArray::fromStdString(in.body);

    const Reply reply = respond(request);
    WireReply out;
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers)
        out.headers.emplace_back(name.toStdString(), value.toStdString());
    out.contentType = reply.contentType.toStdString();
    out.dropConnection = reply.dropConnection;
    out.body = reply.body.toStdString();
    return out;
}

AccountService::Reply AccountService::respond(const RecordedRequest& request)
{
    State* state = m_state.get();
    Reply reply;
    FunctionHandler function;
    {
        std::unique_lock lock(state->mutex);
        // Looked at last thing before the request changes anything: it may have waited long for a thread.
        if (callerHasGone()) {
            reply.status = 499;
            return reply;
        }
        if (state->options.recordRequests)
            state->requests.append(request);
        std::deque<Reply>& queue = state->scripted[request.route()];
        if (!queue.empty()) {
            reply = queue.front();
            queue.pop_front();
        } else {
            try {
                reply = state->defaultReply(request, m_anonKey, baseURL(), function);
            } catch (const std::runtime_error& error) {
                qWarning().noquote() << "The account service could not keep its records:" << error.what();
                reply = authError(500, QStringLiteral("The account service could not keep its records."));
            }
        }
        if (reply.hold) {
            ++state->held;
            const quint64 generation = state->releaseGeneration;
            state->released.wait(lock, [state, generation] { return state->releaseGeneration != generation; });
            --state->held;
        }
    }
    if (function) {
        RecordedRequest timed = request;
        if (answeredDeadline != SteadyClock::time_point::max())
            timed.answerBy = std::min(timed.answerBy, answeredDeadline - kAnswerMargin);
        reply = function(timed);
    }
    return reply;
}

void AccountService::answerInProcess(RecordedRequest request, std::function<void(const Reply&)> answered)
{
    const bool function = request.path.startsWith(u"functions/v1/");
    // As over a socket, the function's answer is due a while after the request arrives, whatever it waits for.
    if (function)
        request.answerBy =
            SteadyClock::now() + std::chrono::milliseconds(m_state->options.functionDeadlineMs) - kAnswerMargin;
    m_state->listener->answerInProcess(
        function, [this, request = std::move(request), answered = std::move(answered)] { answered(respond(request)); });
}

QUrl AccountService::openBrowserPage(BrowserPage page)
{
    QUrl entry = baseURL();
    {
        std::lock_guard lock(m_state->mutex);
        State::OpenPage open{std::move(page), QString(), QString()};
        open.link = QUrlQuery(open.page.page).queryItemValue(QStringLiteral("link"));
        open.entryPath =
            QString::fromLatin1(kPageEntryPath.data() + 1, qsizetype(kPageEntryPath.size() - 1)) + randomToken(16);
        entry.setPath(u'/' + open.entryPath);
        m_state->openPage = std::move(open);
    }
    m_state->listener->setListening(true);
    return entry;
}

void AccountService::closeBrowserPage()
{
    m_state->listener->setListening(false);
    std::lock_guard lock(m_state->mutex);
    m_state->openPage.reset();
}

bool AccountService::isBrowserPageOpen() const
{
    return m_state->listener->isListening();
}

AccountService::~AccountService()
{
    releaseHeldReplies();
    m_state->listener->stop();
}

QUrl AccountService::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_state->port));
}

int AccountService::port() const
{
    return m_state->port;
}

void AccountService::enqueue(const QString& route, Reply reply)
{
    std::lock_guard lock(m_state->mutex);
    m_state->scripted[route].push_back(std::move(reply));
}

void AccountService::setFunctionHandler(const QString& name, FunctionHandler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->functions.insert(name, std::move(handler));
}

void AccountService::releaseHeldReplies()
{
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->releaseGeneration;
    }
    m_state->released.notify_all();
}

int AccountService::heldCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

QList<AccountService::RecordedRequest> AccountService::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

QList<AccountService::RecordedRequest> AccountService::requests(const QString& route) const
{
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : requests()) {
        if (request.route() == route)
            matching.append(request);
    }
    return matching;
}

AccountService::IssuedTokens AccountService::issueSession(const User& user, double expiresIn)
{
    std::lock_guard lock(m_state->mutex);
    m_state->records.users.insert(user.id, user);
    const IssuedTokens tokens = m_state->issue(user.id, expiresIn);
    m_state->keepRecords();
    return tokens;
}

bool AccountService::acceptsAccessToken(const QString& token) const
{
    std::lock_guard lock(m_state->mutex);
    RecordedRequest request;
    request.headers.insert("authorization", "Bearer " + token.toLatin1());
    return m_state->bearerGrant(request).has_value();
}

QJsonObject AccountService::userJson(const User& user)
{
    QJsonArray identities;
    for (const QString& provider : user.providers)
        identities.append(QJsonObject{{QStringLiteral("provider"), provider}});
    QJsonObject object{{QStringLiteral("id"), user.id},
                       {QStringLiteral("identities"), identities},
                       {QStringLiteral("user_metadata"), user.metadata}};
    if (user.email)
        object.insert(QStringLiteral("email"), *user.email);
    return object;
}

} // namespace vesper::accountservice
