#pragma once

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesper::accountservice {

/// HTTP on the wire, as the wire module gives it: the service's request parser and the model client's HTTPS
/// requests. The HTTP library and the TLS library it starts as it loads live in that module, which is opened when
/// a request first comes over a socket or first goes out, so that a process that answers only in process (the
/// application, signed in) never loads them. Plain C++ across the module's edge.

using WireFields = std::vector<std::pair<std::string, std::string>>;

/// A request as the parser read it.
struct WireRequest
{
    std::string method;
    /// With its leading slash, without the query.
    std::string path;
    /// The query's names and values, decoded, in the parser's order.
    WireFields params;
    WireFields headers;
    std::string body;
};

/// The answer to write.
struct WireReply
{
    int status = 200;
    WireFields headers;
    std::string body;
    std::string contentType;
    /// Sends the status and headers, then closes the connection before the body.
    bool dropConnection = false;
};

/// What the parser reads a request from and writes its answer to: the connection, with its own limits and deadlines.
class WireStream
{
public:
    virtual ~WireStream() = default;
    virtual bool isReadable() const = 0;
    virtual bool isWritable() const = 0;
    virtual ssize_t read(char* data, size_t size) = 0;
    virtual ssize_t write(const char* data, size_t size) = 0;
    virtual int socket() const = 0;
};

/// Reads one request from a stream, answers it with the handler, and writes the answer; safe to call from many
/// threads at once.
class WireServer
{
public:
    virtual ~WireServer() = default;
    virtual void answer(WireStream& stream) = 0;
};

/// One POST to send.
struct WirePost
{
    /// "https://host:port" or "http://host:port".
    std::string origin;
    std::string path;
    std::string body;
    WireFields headers;
    int connectionTimeoutSeconds = 15;
    int readTimeoutSeconds = 60;
    int writeTimeoutSeconds = 60;
    /// Given the answer's head (a header's value by name, empty when absent): false ends the request there.
    std::function<bool(const std::function<std::string(const char*)>& header)> onHead;
    /// Each part of the body as it arrives: false ends the request there.
    std::function<bool(const char* data, size_t size)> onData;
    /// Given the socket once it is connected, before a byte is sent on it (before a TLS handshake too): false closes
    /// it and ends the request there, unanswered.
    std::function<bool(int socket)> onConnected;
};

struct WireOutcome
{
    enum class Failure { none, readWriteOrCancelled, other };
    bool answered = false;
    int status = 0;
    Failure failure = Failure::none;
};

/// A request that can be ended from another thread while it is sent.
class WireCall
{
public:
    virtual ~WireCall() = default;
    virtual WireOutcome send() = 0;
    /// Ends the connection under way, if any; safe from any thread.
    virtual void stop() = 0;
};

class HttpWire
{
public:
    virtual ~HttpWire() = default;
    /// A parser that answers with `handle`; a body larger than `largestBody` is refused before it is read.
    virtual std::unique_ptr<WireServer> makeServer(std::function<WireReply(const WireRequest&)> handle,
                                                   size_t largestBody) const = 0;
    /// A request to the origin; servers' certificates are verified and answers are never unpacked.
    virtual std::unique_ptr<WireCall> makePost(WirePost post) const = 0;
};

/// The module's file and its one function, which gives the module's HttpWire.
inline constexpr char kHttpWireModule[] = "libvesper_http_wire.so";
inline constexpr char kHttpWireFunction[] = "vesperHttpWire";
using HttpWireFunction = const HttpWire* (*)();

/// The wire, opening its module on the first call; null when it cannot be opened (`error` then says why).
const HttpWire* httpWire(QString* error = nullptr);

} // namespace vesper::accountservice
