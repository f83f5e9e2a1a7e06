// The wire module: HTTP through cpp-httplib, opened on first use (see HttpWire.h). Its library starts OpenSSL as
// it loads, which is why it lives here.

#include "account/service/HttpWire.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace vesper::accountservice {

namespace {

class StreamOverWire final : public httplib::Stream
{
public:
    explicit StreamOverWire(WireStream& stream) : m_stream(stream) {}

    bool is_readable() const override { return m_stream.isReadable(); }
    bool is_writable() const override { return m_stream.isWritable(); }
    ssize_t read(char* data, size_t size) override { return m_stream.read(data, size); }
    ssize_t write(const char* data, size_t size) override { return m_stream.write(data, size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(::getsockname, ip, port); }
    socket_t socket() const override { return m_stream.socket(); }

private:
    void addressOf(int (*lookup)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const
    {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        char text[INET_ADDRSTRLEN] = {};
        if (lookup(m_stream.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text))) {
            ip = text;
            port = ntohs(address.sin_port);
        }
    }

    WireStream& m_stream;
};

class Parser final : public httplib::Server
{
public:
    void answer(httplib::Stream& stream)
    {
        bool closed = false;
        process_request(stream, true, closed, [](httplib::Request&) {});
    }
};

class ServerOverHttplib final : public WireServer
{
public:
    ServerOverHttplib(std::function<WireReply(const WireRequest&)> handle, size_t largestBody)
    {
        const auto route = [handle = std::move(handle)](const httplib::Request& in, httplib::Response& out) {
            WireRequest request{in.method,
                                in.path,
                                {in.params.begin(), in.params.end()},
                                {in.headers.begin(), in.headers.end()},
                                in.body};
            const WireReply reply = handle(request);
            out.status = reply.status;
            for (const auto& [name, value] : reply.headers)
                out.set_header(name, value);
            if (reply.dropConnection) {
                out.set_content_provider(1024, reply.contentType,
                                         [](size_t, size_t, httplib::DataSink&) { return false; });
                return;
            }
            if (!reply.body.empty())
                out.set_content(reply.body, reply.contentType);
        };
        const char* anyPath = R"(/.*)";
        m_parser.Get(anyPath, route);
        m_parser.Post(anyPath, route);
        m_parser.Put(anyPath, route);
        m_parser.Delete(anyPath, route);
        m_parser.set_payload_max_length(largestBody);
    }

    void answer(WireStream& stream) override
    {
        StreamOverWire wire(stream);
        m_parser.answer(wire);
    }

private:
    Parser m_parser;
};

/// A client of the library's kind (plain or TLS) that hands each new connection to a check before anything is sent
/// on it.
template <typename Client> class CheckedClient final : public Client
{
public:
    CheckedClient(const std::string& host, int port, std::function<bool(int socket)> check)
        : Client(host, port), m_check(std::move(check))
    {
    }

private:
    // The TLS client's own step is this one; its handshake follows only once this has returned.
    bool create_and_connect_socket(typename Client::Socket& socket, httplib::Error& error) override
    {
        if (!this->is_valid() || !httplib::ClientImpl::create_and_connect_socket(socket, error))
            return false;
        if (!m_check || m_check(socket.sock))
            return true;
        ::shutdown(socket.sock, SHUT_RDWR);
        ::close(socket.sock);
        socket.sock = INVALID_SOCKET;
        error = httplib::Error::Connection;
        return false;
    }

    std::function<bool(int socket)> m_check;
};

/// The scheme, host and port of "scheme://host[:port]", the host without the brackets of an IPv6 address.
struct Origin
{
    bool secure = false;
    std::string host;
    int port = 0;
};

Origin originOf(const std::string& text)
{
    Origin origin;
    const size_t schemeEnd = text.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? "http" : text.substr(0, schemeEnd);
    origin.secure = scheme == "https";
    std::string rest = schemeEnd == std::string::npos ? text : text.substr(schemeEnd + 3);
    std::string port;
    if (rest.starts_with('[')) {
        const size_t close = rest.find(']');
        origin.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':')
            port = rest.substr(close + 2);
    } else {
        const size_t colon = rest.find(':');
        origin.host = rest.substr(0, colon);
        if (colon != std::string::npos)
            port = rest.substr(colon + 1);
    }
    origin.port = port.empty() ? (origin.secure ? 443 : 80) : std::atoi(port.c_str());
    return origin;
}

std::unique_ptr<httplib::ClientImpl> clientFor(const WirePost& post)
{
    const Origin origin = originOf(post.origin);
    if (origin.secure)
        return std::make_unique<CheckedClient<httplib::SSLClient>>(origin.host, origin.port, post.onConnected);
    return std::make_unique<CheckedClient<httplib::ClientImpl>>(origin.host, origin.port, post.onConnected);
}

class PostOverHttplib final : public WireCall
{
public:
    explicit PostOverHttplib(WirePost post) : m_post(std::move(post)), m_client(clientFor(m_post))
    {
        m_client->set_connection_timeout(m_post.connectionTimeoutSeconds, 0);
        m_client->set_read_timeout(m_post.readTimeoutSeconds, 0);
        m_client->set_write_timeout(m_post.writeTimeoutSeconds, 0);
        m_client->enable_server_certificate_verification(true);
        m_client->set_decompress(false);
    }

    WireOutcome send() override
    {
        httplib::Request out;
        out.method = "POST";
        out.path = m_post.path;
        out.body = m_post.body;
        for (const auto& [name, value] : m_post.headers)
            out.set_header(name, value);
        if (m_post.onHead) {
            out.response_handler = [this](const httplib::Response& response) {
                return m_post.onHead([&response](const char* name) { return response.get_header_value(name); });
            };
        }
        if (m_post.onData) {
            out.content_receiver = [this](const char* data, size_t size, uint64_t, uint64_t) {
                return m_post.onData(data, size);
            };
        }
        httplib::Response in;
        httplib::Error error = httplib::Error::Success;
        WireOutcome outcome;
        outcome.answered = m_client->send(out, in, error);
        outcome.status = in.status;
        if (!outcome.answered) {
            outcome.failure =
                error == httplib::Error::Read || error == httplib::Error::Write || error == httplib::Error::Canceled
                    ? WireOutcome::Failure::readWriteOrCancelled
                    : WireOutcome::Failure::other;
        }
        return outcome;
    }

    void stop() override { m_client->stop(); }

private:
    WirePost m_post;
    std::unique_ptr<httplib::ClientImpl> m_client;
};

class WireOverHttplib final : public HttpWire
{
public:
    std::unique_ptr<WireServer> makeServer(std::function<WireReply(const WireRequest&)> handle,
                                           size_t largestBody) const override
    {
        return std::make_unique<ServerOverHttplib>(std::move(handle), largestBody);
    }

    std::unique_ptr<WireCall> makePost(WirePost post) const override
    {
        return std::make_unique<PostOverHttplib>(std::move(post));
    }
};

} // namespace

} // namespace vesper::accountservice

extern "C" __attribute__((visibility("default"))) const vesper::accountservice::HttpWire* vesperHttpWire()
{
    static const vesper::accountservice::WireOverHttplib wire;
    return &wire;
}
