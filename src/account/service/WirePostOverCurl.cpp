#include "account/service/WirePostOverCurl.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <set>
#include <string_view>

namespace vesper::accountservice {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string_view trimmed(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

/// The answer's head as curl hands it over, a line at a time; the heads of interim answers (100 Continue) are
/// dropped when the next one begins.
class AnswerHead
{
public:
    /// Takes a line; true when it ended the final head.
    bool take(std::string_view line)
    {
        line = trimmed(line);
        if (line.starts_with("HTTP/")) {
            m_fields.clear();
            const size_t space = line.find(' ');
            m_status = space == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
            return false;
        }
        if (line.empty()) {
            // The blank line after a chunked body's trailers ends nothing more.
            const bool ends = m_status >= 200 && !m_ended;
            m_ended = m_ended || ends;
            return ends;
        }
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            m_fields.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        return false;
    }

    /// The first value of the header, by its name in any letter case; empty when absent.
    std::string value(const char* name) const
    {
        for (const auto& [field, value] : m_fields) {
            if (sameName(field, name))
                return value;
        }
        return {};
    }

private:
    int m_status = 0;
    bool m_ended = false;
    WireFields m_fields;
};

class PostOverCurl final : public WireCall
{
public:
    explicit PostOverCurl(WirePost post)
        : m_post(std::move(post)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_multi(curl_multi_init())
    {
    }

    ~PostOverCurl() override
    {
        curl_multi_cleanup(m_multi);
        if (m_wake >= 0)
            ::close(m_wake);
    }

    PostOverCurl(const PostOverCurl&) = delete;
    PostOverCurl& operator=(const PostOverCurl&) = delete;

    WireOutcome send() override
    {
        WireOutcome outcome;
        outcome.failure = WireOutcome::Failure::other;
        CURL* easy = curl_easy_init();
        if (!easy || !m_multi || m_wake < 0) {
            curl_easy_cleanup(easy);
            return outcome;
        }
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : m_post.headers)
            headers = curl_slist_append(headers, (name + ": " + value).c_str());
        // The body goes out at once, as it would without curl: no wait for a server's "100 Continue".
        headers = curl_slist_append(headers, "Expect:");
        configure(easy, headers);

        curl_multi_add_handle(m_multi, easy);
        int running = 1;
        while (running > 0 && !isStopped()) {
            if (curl_multi_perform(m_multi, &running) != CURLM_OK)
                break;
            if (running > 0)
                curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
        CURLcode result = CURLE_ABORTED_BY_CALLBACK;
        int left = 0;
        while (const CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_multi_remove_handle(m_multi, easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);

        outcome.status = int(status);
        outcome.answered = result == CURLE_OK;
        // Once the connection is made and the request under way, a failure is one of reading or writing.
        if (outcome.answered)
            outcome.failure = WireOutcome::Failure::none;
        else if (isStopped() || m_requestUnderWay)
            outcome.failure = WireOutcome::Failure::readWriteOrCancelled;
        return outcome;
    }

    void stop() override
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        for (const int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        const uint64_t one = 1;
        (void)::write(m_wake, &one, sizeof(one));
        if (m_multi)
            curl_multi_wakeup(m_multi);
    }

private:
    void configure(CURL* easy, curl_slist* headers)
    {
        const std::string url = m_post.origin + m_post.path;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // The path goes out as it was given.
        curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Straight to the origin, whatever proxy the environment names: the check of a loopback connection's owner
        // must see the server itself.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_post.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(m_post.body.size()));
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(m_post.connectionTimeoutSeconds));
        // A transfer that moves no byte for this long ends: curl's read and write time-out in one.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         long(std::max(m_post.readTimeoutSeconds, m_post.writeTimeoutSeconds)));
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &PostOverCurl::openSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &PostOverCurl::alreadyConnected);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &PostOverCurl::closeSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &PostOverCurl::requestUnderWay);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &PostOverCurl::headerLine);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PostOverCurl::bodyPart);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    }

    bool isStopped() const
    {
        std::lock_guard lock(m_mutex);
        return m_stopped;
    }

    /// Connects the socket within the connection's time-out, unless stopped meanwhile.
    bool connectWithin(int socket, const sockaddr* address, socklen_t length) const
    {
        if (::connect(socket, address, length) == 0)
            return true;
        if (errno != EINPROGRESS)
            return false;
        const auto deadline = SteadyClock::now() + std::chrono::seconds(m_post.connectionTimeoutSeconds);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0 || isStopped())
                return false;
            pollfd waits[2] = {{socket, POLLOUT, 0}, {m_wake, POLLIN, 0}};
            const int ready = ::poll(waits, 2, int(left.count()));
            if (ready < 0 && errno != EINTR)
                return false;
            if (ready > 0 && (waits[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
                int error = 0;
                socklen_t size = sizeof(error);
                return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            }
        }
    }

    void forget(int socket)
    {
        std::lock_guard lock(m_mutex);
        m_sockets.erase(socket);
    }

    /// curl's connection: made here, and handed to the check, before curl sends anything on it (a TLS handshake
    /// included). Once the check refuses one, no other address is tried.
    static curl_socket_t openSocket(void* data, curlsocktype purpose, curl_sockaddr* address)
    {
        auto* self = static_cast<PostOverCurl*>(data);
        if (purpose != CURLSOCKTYPE_IPCXN || self->m_refused)
            return CURL_SOCKET_BAD;
        const int socket =
            ::socket(address->family, address->socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->protocol);
        if (socket < 0)
            return CURL_SOCKET_BAD;
        {
            std::lock_guard lock(self->m_mutex);
            if (self->m_stopped) {
                ::close(socket);
                return CURL_SOCKET_BAD;
            }
            self->m_sockets.insert(socket);
        }
        bool usable = self->connectWithin(socket, &address->addr, socklen_t(address->addrlen));
        if (usable && self->m_post.onConnected && !self->m_post.onConnected(socket)) {
            self->m_refused = true;
            usable = false;
        }
        if (usable)
            return socket;
        self->forget(socket);
        ::shutdown(socket, SHUT_RDWR);
        ::close(socket);
        return CURL_SOCKET_BAD;
    }

    static int alreadyConnected(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }

    static int closeSocket(void* data, curl_socket_t socket)
    {
        static_cast<PostOverCurl*>(data)->forget(socket);
        return ::close(socket);
    }

    /// The connection is made, its TLS handshake done, and the request goes out next.
    static int requestUnderWay(void* call, char*, char*, int, int)
    {
        static_cast<PostOverCurl*>(call)->m_requestUnderWay = true;
        return CURL_PREREQFUNC_OK;
    }

    static size_t headerLine(char* data, size_t size, size_t count, void* call)
    {
        auto* self = static_cast<PostOverCurl*>(call);
        const size_t length = size * count;
        if (!self->m_head.take(std::string_view(data, length)) || !self->m_post.onHead)
            return length;
        const AnswerHead& head = self->m_head;
        return self->m_post.onHead([&head](const char* name) { return head.value(name); }) ? length : 0;
    }

    static size_t bodyPart(char* data, size_t size, size_t count, void* call)
    {
        auto* self = static_cast<PostOverCurl*>(call);
        const size_t length = size * count;
        if (self->m_post.onData && !self->m_post.onData(data, length))
            return 0;
        return length;
    }

    WirePost m_post;
    AnswerHead m_head;
    bool m_refused = false;
    bool m_requestUnderWay = false;
    mutable std::mutex m_mutex;
    bool m_stopped = false;
    /// The sockets open for the call, which stop() ends.
    std::set<int> m_sockets;
    /// Wakes a connection's wait when the call is stopped.
    const int m_wake;
    CURLM* const m_multi;
};

} // namespace

void startCurl()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

std::unique_ptr<WireCall> makePostOverCurl(WirePost post)
{
    return std::make_unique<PostOverCurl>(std::move(post));
}

} // namespace vesper::accountservice
