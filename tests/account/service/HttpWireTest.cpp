// The wire module on its own: how its parser reads a request and frames the answer, and how its POST treats the
// connection it makes.

#include "account/service/HttpWire.h"
#include "account/service/RequestHead.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>

using namespace vesper::accountservice;

namespace {

/// A connection whose peer has sent all of `incoming`: what the parser read of it and what it wrote back.
class SentStream final : public WireStream
{
public:
    explicit SentStream(std::string incoming) : m_incoming(std::move(incoming)) {}

    // Always ready, so the parser never has to wait for input; the end of what was sent shows up
    // in read() instead.
    bool isReadable() const override { return true; }
    bool isWritable() const override { return true; }
    ssize_t read(char* data, size_t size) override
    {
        // Never more than is left, so m_read cannot pass the end and the subtraction cannot wrap.
        // Once everything has been handed out the count is 0, which a reader takes as the peer
        // having closed its side.
        const size_t count = std::min(size, m_incoming.size() - m_read);
        std::memcpy(data, m_incoming.data() + m_read, count);
        m_read += count;
        return ssize_t(count);
    }
    ssize_t write(const char* data, size_t size) override
    {
        written.append(data, size);
        return ssize_t(size);
    }
    // No descriptor stands behind this stream, so -1 is the honest answer.
    int socket() const override { return -1; }

    size_t bytesRead() const { return m_read; }
    std::string written;

private:
    std::string m_incoming;
    size_t m_read = 0;
};

const HttpWire& wire()
{
    QString failure;
    const HttpWire* opened = httpWire(&failure);
    if (!opened)
        ADD_FAILURE() << failure.toStdString();
    return *opened;
}

/// Answers what the peer sent with a server that records the request it was handed and answers with `reply`.
std::string answered(const std::string& incoming, size_t largestBody, std::optional<WireRequest>& handed,
                     const WireReply& reply = {}, size_t* bytesRead = nullptr)
{
    // The handler captures by reference, which holds because the server lives no longer than this
    // call. When the parser refuses a request without reaching the handler, `handed` stays empty;
    // the tests use that to tell a refusal from an answer.
    const auto server = wire().makeServer(
        [&](const WireRequest& request) {
            handed = request;
            return reply;
        },
        largestBody);
    SentStream stream(incoming);
    server->answer(stream);
    if (bytesRead)
        *bytesRead = stream.bytesRead();
    return stream.written;
}

// Gives the first field whose name matches exactly, letter case included. The "(none)" result
// keeps a missing header apart from one that was sent with an empty value.
std::string headerOf(const WireRequest& request, const std::string& name)
{
    for (const auto& [field, value] : request.headers) {
        if (field == name)
            return value;
    }
    return "(none)";
}

} // namespace

TEST(HttpWire, ARequestIsReadWhateverItsBodysFramingWithItsPathAndQueryDecoded)
{
    // The four requests share one target, so a single expected path and parameter list serves them
    // all. An empty `body` also marks the GET case, the one that sends no Host header. In the
    // chunked case the sizes 5 and 6 add up to the same 11 bytes, and neither the chunk extension
    // nor the trailer may leak into the body.
    const struct
    {
        const char* name;
        std::string incoming;
        std::string body;
    } cases[] = {
        {"a body by its length",
         "POST /a%20b/c+d?x=1&y=two+words&z=%26%3D&&=nameless&empty HTTP/1.1\r\nHost: h\r\nX-Kind: length\r\n"
         "Content-Length: 11\r\n\r\nhello world",
         "hello world"},
        {"a body in chunks",
         "POST /a%20b/c+d?x=1&y=two+words&z=%26%3D&&=nameless&empty HTTP/1.1\r\nHost: h\r\nX-Kind: chunks\r\n"
         "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-Trailer: t\r\n\r\n",
         "hello world"},
        {"a body after the server's go-ahead",
         "POST /a%20b/c+d?x=1&y=two+words&z=%26%3D&&=nameless&empty HTTP/1.1\r\nHost: h\r\nX-Kind: expect\r\n"
         "Expect: 100-continue\r\nContent-Length: 11\r\n\r\nhello world",
         "hello world"},
        {"no body", "GET /a%20b/c+d?x=1&y=two+words&z=%26%3D&&=nameless&empty HTTP/1.1\r\nX-Kind: none\r\n\r\n", ""},
    };
    WireReply reply;
    reply.status = 201;
    reply.body = R"({"ok":true})";
    reply.contentType = "application/json";
    // X-Echo is the plain header that must arrive. The line break inside X-Broken would start a
    // header line of its own if it were copied out as it is, and X-Huge carries a 70000-byte
    // value; the checks below expect neither "Injected" nor "X-Huge" in the answer.
    reply.headers = {{"X-Echo", "yes"}, {"X-Broken", "a\r\nInjected: 1"}, {"X-Huge", std::string(70000, 'h')}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::optional<WireRequest> handed;
        const std::string written = answered(testCase.incoming, 1000, handed, reply);
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->method, testCase.body.empty() ? "GET" : "POST");
        // A plus sign stays a plus in the path, while in the query it turns into a space; %20 is
        // decoded to a space here.
        EXPECT_EQ(handed->path, "/a b/c+d");
        // The query is split before it is decoded, so %26%3D becomes the value "&=" and separates
        // nothing. The empty piece between the two ampersands and the piece without a name are
        // dropped, while "empty", which has no equals sign, is kept with an empty value.
        const WireFields params{{"x", "1"}, {"y", "two words"}, {"z", "&="}, {"empty", ""}};
        EXPECT_EQ(handed->params, params);
        EXPECT_EQ(handed->body, testCase.body);
        EXPECT_EQ(headerOf(*handed, "Host"), testCase.body.empty() ? "(none)" : "h");
        EXPECT_NE(headerOf(*handed, "X-Kind"), "(none)");

        // Only the case that sends Expect gets the interim 100 answer, and it must come before the
        // final status line. For the others `go` is empty, so the answer has to open with the 201
        // line itself.
        const bool expects = std::string_view(testCase.name).find("go-ahead") != std::string_view::npos;
        const std::string go = expects ? "HTTP/1.1 100 Continue\r\n\r\n" : "";
        ASSERT_TRUE(written.starts_with(go + "HTTP/1.1 201 Created\r\n")) << written;
        EXPECT_NE(written.find("\r\nX-Echo: yes\r\n"), std::string::npos) << written;
        EXPECT_EQ(written.find("Injected"), std::string::npos) << written;
        EXPECT_EQ(written.find("X-Huge"), std::string::npos);
        EXPECT_NE(written.find("\r\nConnection: close\r\n"), std::string::npos) << written;
        EXPECT_NE(written.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << written;
        // The reply body {"ok":true} is 11 bytes long, which happens to equal the length of the
        // request body.
        EXPECT_NE(written.find("\r\nContent-Length: 11\r\n"), std::string::npos) << written;
        EXPECT_TRUE(written.ends_with("\r\n\r\n{\"ok\":true}")) << written;
    }
}

// The listener judges each head before the parser reads it again: whatever head the listener takes, the parser
// reads with the same method, target and body.
TEST(HttpWire, TheParserReadsEachHeadTheListenerTakesAsTheListenerDid)
{
    // Head and body are kept apart because the listener's reader is given the head alone, while
    // the parser gets both joined into one stream.
    const struct
    {
        const char* name;
        std::string head;
        std::string body;
    } cases[] = {
        {"no body", "GET /auth/v1/user?x=1 HTTP/1.1\r\nHost: a\r\napikey:  k1 \r\n\r\n", ""},
        {"a body by length", "POST /a HTTP/1.1\r\nContent-Length: 12\r\n\r\n", "hello, world"},
        {"a length of zero", "POST /a HTTP/1.1\r\nContent-Length: 000\r\n\r\n", ""},
        {"chunks in any letter case", "POST /a HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n",
         "c\r\nhello, world\r\n0\r\n\r\n"},
        {"an HTTP/1.0 request", "DELETE /a/b HTTP/1.0\r\nX-Empty:\r\n\r\n", ""},
        {"spaces around a value", "PUT /a HTTP/1.1\r\nContent-Length:\t 3 \t\r\n\r\n", "abc"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto judged = readRequestHead(testCase.head);
        ASSERT_TRUE(std::holds_alternative<RequestHead>(judged));
        // This refers into `judged`, which therefore has to stay alive and unchanged for the rest
        // of the loop body.
        const RequestHead& head = std::get<RequestHead>(judged);
        std::optional<WireRequest> handed;
        answered(testCase.head + testCase.body, 1000, handed);
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->method, head.method);
        EXPECT_EQ(handed->path, head.path());
        // The listener decides from the head alone whether a body follows, the parser by reading
        // it. A Content-Length of 000 must therefore count as no body for both, and the chunk size
        // c, which is 12 in hexadecimal, must yield the 12 bytes of "hello, world".
        EXPECT_EQ(!handed->body.empty(), head.hasBody);
        // The first case sends the key with two spaces before it and one after, so both sides have
        // to trim it the same way to agree. An empty key on the listener's side stands for a
        // missing header.
        EXPECT_EQ(headerOf(*handed, "apikey"), head.key.empty() ? "(none)" : head.key);
    }
}

// The parser stops at the head of a body over the limit, or at the chunk that passes it: the rest is never read.
TEST(HttpWire, ABodyPastTheLimitIsRefusedBeforeItIsRead)
{
    constexpr size_t kLimit = 1000;
    const std::string huge(8 * 1024 * 1024, 'x');
    std::string chunks;
    // Each chunk holds 0x20000 bytes, which is 131072, so 64 of them make 8 MiB. The first one
    // alone already passes the limit of 1000.
    for (int i = 0; i < 64; ++i)
        chunks += "20000\r\n" + std::string(0x20000, 'y') + "\r\n";
    const struct
    {
        const char* name;
        std::string incoming;
        const char* status;
    } cases[] = {
        {"a length past the limit",
         "POST /f HTTP/1.1\r\nContent-Length: " + std::to_string(huge.size()) + "\r\n\r\n" + huge, "HTTP/1.1 413 "},
        {"chunks past the limit", "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks, "HTTP/1.1 413 "},
        {"a malformed chunk", "POST /f HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + huge, "HTTP/1.1 400 "},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::optional<WireRequest> handed;
        size_t bytesRead = 0;
        const std::string written = answered(testCase.incoming, kLimit, handed, {}, &bytesRead);
        EXPECT_FALSE(handed);
        EXPECT_TRUE(written.starts_with(testCase.status)) << written.substr(0, 200);
        // 256 KiB leaves room for read buffering and for one whole 128 KiB chunk, yet is far below
        // the 8 MiB on offer, so a parser that drained the body before refusing it would fail
        // here.
        EXPECT_LT(bytesRead, 256 * 1024u);
    }
    // At the limit, the body is taken.
    std::optional<WireRequest> handed;
    // The limit is inclusive: exactly 1000 bytes still reach the handler.
    answered("POST /f HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + std::string(kLimit, 'z'), kLimit, handed);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->body.size(), kLimit);
}

TEST(HttpWire, ADroppedConnectionSendsTheHeadAndNoneOfTheBody)
{
    WireReply reply;
    reply.status = 200;
    reply.body = "never sent";
    reply.contentType = "application/json";
    reply.dropConnection = true;
    std::optional<WireRequest> handed;
    const std::string written = answered("GET /x HTTP/1.1\r\n\r\n", 1000, handed, reply);
    ASSERT_TRUE(handed);
    ASSERT_TRUE(written.starts_with("HTTP/1.1 200 OK\r\n")) << written;
    // The head promises a body; the connection ends before it.
    const size_t length = written.find("\r\nContent-Length: ");
    ASSERT_NE(length, std::string::npos) << written;
    // 18 is the length of the searched text, counting its leading line break, so atoi starts at
    // the first digit and stops at the line break after the number.
    EXPECT_GT(std::atoi(written.c_str() + length + 18), 0) << written;
    // The blank line that closes the head is the last thing written, which shows that no body byte
    // followed.
    EXPECT_TRUE(written.ends_with("\r\n\r\n")) << written;
}

namespace {

/// A listening socket on 127.0.0.1 that accepts one connection and reports what came over it until it closed.
class SilentListener
{
public:
    SilentListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // The address was zeroed, so its port is 0 and the system picks a free one, which
        // getsockname then reads back. If a step fails, m_port stays 0, and the tests check for
        // that before they connect.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(m_socket, 4) == 0 && ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        // Started last, because the thread uses the listening socket at once.
        m_received = std::async(std::launch::async, [this] { return receive(); });
    }
    ~SilentListener()
    {
        // The receiving loop looks at this flag between polls of at most 50 ms, so the wait below
        // is short. The socket is closed only after the thread has ended, since the thread may
        // still be polling it.
        m_closing = true;
        // The future is no longer valid once received() has taken its result, and waiting on it
        // then would be undefined.
        if (m_received.valid())
            m_received.wait();
        ::close(m_socket);
    }

    int port() const { return m_port; }
    /// Whether a byte has come over the connection.
    bool hasReceived() const { return m_receivedAny; }
    /// What came over the connection by the time the peer closed it; nullopt when it did not close in time.
    std::optional<std::string> received()
    {
        if (m_received.wait_for(std::chrono::milliseconds(vesper::test::scaledMilliseconds(10000))) !=
            std::future_status::ready)
            return std::nullopt;
        // Taking the result empties the future, so received() may give its value only once per
        // listener.
        return m_received.get();
    }

private:
    std::optional<std::string> receive()
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(vesper::test::scaledMilliseconds(10000));
        int connection = -1;
        std::string got;
        while (!m_closing && std::chrono::steady_clock::now() < deadline) {
            // One poll serves both stages: it watches the listening socket until a connection is
            // accepted, and that connection from then on.
            pollfd wait{connection < 0 ? m_socket : connection, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            if (connection < 0) {
                connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::recv(connection, buffer, sizeof(buffer), 0);
            // Zero means the peer closed in order, a negative count that the connection failed,
            // for example by a reset. Either way nothing more will come, and what has arrived so
            // far is the result, possibly an empty string.
            if (count <= 0) {
                ::close(connection);
                return got;
            }
            got.append(buffer, size_t(count));
            m_receivedAny = true;
        }
        if (connection >= 0)
            ::close(connection);
        // Reached on the deadline or on closing. Unlike an empty string, nullopt says that the
        // peer was never seen to close.
        return std::nullopt;
    }

    int m_socket = -1;
    int m_port = 0;
    // Set by the receiving thread and read from a test's thread while the call is under way, hence
    // atomic.
    std::atomic<bool> m_receivedAny = false;
    std::atomic<bool> m_closing = false;
    std::future<std::optional<std::string>> m_received;
};

// Returns 0 when the socket has no peer, which cannot match a listener's port, as the tests have
// already checked that one to be nonzero.
int peerPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

} // namespace

// The check sees the connected socket before anything goes over it, over https before the TLS handshake's first
// byte: a refusal leaves the server with a connection over which nothing came.
TEST(HttpWire, AConnectionTheCheckRefusesCarriesNoByteEvenOverTls)
{
    for (const char* scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        SilentListener listener;
        ASSERT_NE(listener.port(), 0);
        WirePost post;
        post.origin = std::string(scheme) + "://127.0.0.1:" + std::to_string(listener.port());
        post.path = "/v1/chat/completions";
        post.body = "{}";
        post.headers = {{"Authorization", "Bearer sk-secret"}};
        int checkedPort = 0;
        // Runs inside send(), so the locals it refers to are still alive. Recording the peer's
        // port proves that the socket was already connected when the check saw it; returning false
        // refuses the connection.
        post.onConnected = [&](int socket) {
            checkedPort = peerPort(socket);
            return false;
        };
        const WireOutcome outcome = wire().makePost(std::move(post))->send();
        EXPECT_FALSE(outcome.answered);
        EXPECT_EQ(outcome.failure, WireOutcome::Failure::other);
        EXPECT_EQ(checkedPort, listener.port());
        // An empty string means that a connection was made and closed with nothing sent, whereas
        // nullopt would mean no close was seen. Over https, the first bytes of a handshake would
        // show up here as well.
        EXPECT_EQ(listener.received(), std::optional<std::string>(""));
    }
}

// A server that takes the request and never answers holds the call only until another thread stops it.
TEST(HttpWire, AStopFromAnotherThreadEndsACallWaitingForItsAnswer)
{
    SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    WirePost post;
    post.origin = "http://127.0.0.1:" + std::to_string(listener.port());
    post.path = "/v1/chat/completions";
    post.body = "{}";
    // Far longer than the bound on `took` below, so a timeout cannot be mistaken for the effect of
    // stop().
    post.readTimeoutSeconds = 600;
    post.writeTimeoutSeconds = 600;
    const std::unique_ptr<WireCall> call = wire().makePost(std::move(post));
    std::thread stopper([&] {
        // If the request never arrives, stop() is still called after this deadline, so the test
        // fails instead of hanging on the long timeouts.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(vesper::test::scaledMilliseconds(10000));
        // Once the request has reached the server, the call waits for its answer.
        while (!listener.hasReceived() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        call->stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const WireOutcome outcome = call->send();
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the first ASSERT, which could leave the function early: destroying a thread
    // that is still joinable ends the whole program. The join also makes sure that stop() has
    // returned before `call` is destroyed.
    stopper.join();
    EXPECT_FALSE(outcome.answered);
    EXPECT_EQ(outcome.failure, WireOutcome::Failure::readWriteOrCancelled);
    EXPECT_LT(took, std::chrono::milliseconds(vesper::test::scaledMilliseconds(10000)));
    // `call` still exists here, so the listener can see the close only if stopping the call shut
    // the connection, not because the object was destroyed.
    const std::optional<std::string> received = listener.received();
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->starts_with("POST /v1/chat/completions HTTP/1.1\r\n")) << *received;
}
