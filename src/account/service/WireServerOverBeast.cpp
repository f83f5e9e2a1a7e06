/*
 * Answers one HTTP request per call on a stream: Beast parses and serializes, while the stream
 * does the actual reading and writing. The head is read first, then the body; both become a
 * WireRequest for the handler, whose WireReply is written back before the connection is to close.
 * A request that cannot be parsed is refused without reaching the handler. SyncOverWire joins the
 * two sides and holds only a reference, so the stream must outlive it.
 */
#include "account/service/WireServerOverBeast.h"
#include "platform/HexDigit.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstdint>

namespace vesper::accountservice {

namespace {

namespace http = boost::beast::http;
namespace net = boost::asio;
using boost::system::error_code;

/// The head the parser takes: the listener has refused any longer one before, so this only must not be tighter.
constexpr std::uint32_t kLargestHead = 64 * 1024;

/// The guarded listener's stream as Beast's parser and serializer read and write a stream.
class SyncOverWire
{
public:
    explicit SyncOverWire(WireStream& stream) : m_stream(stream) {}

    // Makes one read into the first buffer with room, and may return less than was asked for;
    // Beast calls again when it needs more. An end of stream becomes eof, which Beast's reads then
    // report as end_of_stream or partial_message.
    template <class Buffers> size_t read_some(const Buffers& buffers, error_code& error)
    {
        error = {};
        for (auto part = net::buffer_sequence_begin(buffers); part != net::buffer_sequence_end(buffers); ++part) {
            const net::mutable_buffer space = *part;
            if (space.size() == 0)
                continue;
            const ssize_t got = m_stream.read(static_cast<char*>(space.data()), space.size());
            if (got > 0)
                return size_t(got);
            // The stream gives up at its deadline or its limit of bytes; either way nothing more comes.
            error = got == 0 ? error_code(net::error::eof) : error_code(net::error::timed_out);
            return 0;
        }
        // Reached only when no buffer has any room: nothing was read, and that is no error.
        return 0;
    }

    // Beast's check for a synchronous stream asks for this throwing form beside the one with an
    // error_code.
    template <class Buffers> size_t read_some(const Buffers& buffers)
    {
        error_code error;
        const size_t got = read_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return got;
    }

    template <class Buffers> size_t write_some(const Buffers& buffers, error_code& error)
    {
        error = {};
        for (auto part = net::buffer_sequence_begin(buffers); part != net::buffer_sequence_end(buffers); ++part) {
            const net::const_buffer data = *part;
            if (data.size() == 0)
                continue;
            const ssize_t sent = m_stream.write(static_cast<const char*>(data.data()), data.size());
            if (sent > 0)
                return size_t(sent);
            // Zero bytes sent counts as a failure too, since a caller that repeats until all is
            // out would otherwise make no progress.
            error = net::error::timed_out;
            return 0;
        }
        return 0;
    }

    template <class Buffers> size_t write_some(const Buffers& buffers)
    {
        error_code error;
        const size_t sent = write_some(buffers, error);
        if (error)
            throw boost::system::system_error(error);
        return sent;
    }

private:
    WireStream& m_stream;
};

// The view points into the given text, which must stay alive and unchanged while the view is used.
std::string_view viewOf(const auto& text)
{
    return std::string_view(text.data(), text.size());
}

/// A header of the reply that cannot be written as one line of the head is left out, and so is one longer than
/// Beast's fields hold.
bool isWritableField(std::string_view name, std::string_view value)
{
    // Name and value count together: the 12 characters of Content-Type leave 32756 for its value.
    constexpr size_t kLongestField = 32 * 1024;
    // A line break inside a name or value would end the header early and turn the rest into a line
    // of its own.
    const auto breaksTheLine = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    return !name.empty() && name.size() + value.size() <= kLongestField &&
           name.find_first_of(": \t") == std::string_view::npos &&
           std::none_of(name.begin(), name.end(), breaksTheLine) &&
           std::none_of(value.begin(), value.end(), breaksTheLine);
}

/// Writes the reply and nothing after it: the connection is closed once it is out. Only the head for a HEAD
/// request, and for a dropped connection, whose head promises a body that never comes.
void writeReply(SyncOverWire& wire, const WireReply& reply, bool headOnly)
{
    http::response<http::string_body> out;
    out.version(11);
    // Keeps the status at three digits, as the status line needs: 0 becomes 100 and 1200 becomes
    // 999.
    out.result(unsigned(std::clamp(reply.status, 100, 999)));
    if (http::int_to_status(out.result_int()) == http::status::unknown)
        out.reason("Unknown");
    // insert() keeps repeated names as separate lines, where set() would replace the earlier one.
    for (const auto& [name, value] : reply.headers) {
        if (isWritableField(name, value))
            out.insert(name, value);
    }
    const bool hasBody = !reply.body.empty() || reply.dropConnection;
    // The reply's contentType replaces one among its headers. If it is empty or unwritable, the
    // header's stays, and text/plain is used only when there is neither.
    if (hasBody && !reply.contentType.empty() && isWritableField("Content-Type", reply.contentType))
        out.set(http::field::content_type, reply.contentType);
    else if (hasBody && out.find(http::field::content_type) == out.end())
        out.set(http::field::content_type, "text/plain");
    out.keep_alive(false);
    out.body() = reply.body;
    // Takes Content-Length from the body's size, so the body must be in place first.
    out.prepare_payload();
    // Promises at least one byte, so that even with an empty body the client sees an answer cut
    // short, not a complete one.
    if (reply.dropConnection)
        out.content_length(std::max<size_t>(reply.body.size(), 1));
    http::serializer<false, http::string_body> serializer(out);
    error_code error;
    if (headOnly || reply.dropConnection)
        http::write_header(wire, serializer, error);
    else
        http::write(wire, serializer, error);
}

// The message goes into the JSON unescaped, so it must hold no quote, backslash or control
// character.
WireReply refusal(int status, const char* message)
{
    WireReply reply;
    reply.status = status;
    reply.body = std::string(R"({"message":")") + message + R"("})";
    reply.contentType = "application/json";
    return reply;
}

/// Answers a request the parser could not read; nothing when the connection itself failed.
void refuseUnread(SyncOverWire& wire, const error_code& error)
{
    // Its category tells the parser's errors from the stream's: a time-out belongs to another
    // category and gets no reply. end_of_stream and partial_message share the parser's category
    // but mean that the input ended early, so they are excluded by name.
    const error_code bodyTooLarge = http::error::body_limit;
    if (error == bodyTooLarge)
        writeReply(wire, refusal(413, "The request body is too large."), false);
    else if (error.category() == bodyTooLarge.category() && error != http::error::end_of_stream &&
             error != http::error::partial_message)
        writeReply(wire, refusal(400, "The request is malformed."), false);
}

class ServerOverBeast final : public WireServer
{
public:
    ServerOverBeast(std::function<WireReply(const WireRequest&)> handle, size_t largestBody)
        : m_handle(std::move(handle)), m_largestBody(largestBody)
    {
    }

    void answer(WireStream& stream) override
    {
        SyncOverWire wire(stream);
        // Shared by both reads, because reading the head may already take in the start of the
        // body.
        boost::beast::flat_buffer buffer;
        http::request_parser<http::string_body> parser;
        parser.header_limit(kLargestHead);
        // A Content-Length past the limit is refused with the head, before a byte of the body is read; chunks are
        // counted as they come.
        parser.body_limit(std::uint64_t(m_largestBody));
        error_code error;
        http::read_header(wire, buffer, parser, error);
        if (error)
            return refuseUnread(wire, error);
        // Such a client may hold its body back until this line arrives, so it goes out between the
        // two reads. A request without a body is already done here and gets none.
        if (!parser.is_done() && boost::beast::iequals(parser.get()[http::field::expect], "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            net::write(wire, net::buffer(kContinue.data(), kContinue.size()), error);
            if (error)
                return;
        }
        // Goes on from the parsed head, and reads nothing more if the message is already complete.
        http::read(wire, buffer, parser, error);
        if (error)
            return refuseUnread(wire, error);

        http::request<http::string_body> message = parser.release();
        WireRequest request;
        request.method = std::string(viewOf(message.method_string()));
        const std::string_view target = viewOf(message.target());
        // The target is split before decoding, so an encoded question mark stays in the path:
        // /a%3Fb?x=1 gives the path /a?b and the field x with 1.
        const size_t queryStart = target.find('?');
        request.path = percentDecoded(target.substr(0, queryStart), false);
        if (queryStart != std::string_view::npos)
            request.params = queryFields(target.substr(queryStart + 1));
        for (const auto& field : message)
            request.headers.emplace_back(viewOf(field.name_string()), viewOf(field.value()));
        request.body = std::move(message.body());
        // The handler runs for HEAD as for any other method; only the body is held back, while the
        // head still gives its length.
        writeReply(wire, m_handle(request), request.method == "HEAD");
    }

private:
    const std::function<WireReply(const WireRequest&)> m_handle;
    const size_t m_largestBody;
};

} // namespace

// Never fails: %41 becomes 4 * 16 + 1 = 65, the letter A, while a percent sign without two hex
// digits after it, as in %4 or %zz, is copied as it stands. The output is not scanned again, so
// %2B gives a plus sign even when plusIsSpace is set.
std::string percentDecoded(std::string_view text, bool plusIsSpace)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int high = c == '%' && i + 2 < text.size() ? platform::hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? platform::hexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            decoded += char(high * 16 + low);
            i += 2;
        } else {
            decoded += plusIsSpace && c == '+' ? ' ' : c;
        }
    }
    return decoded;
}

// Keeps the fields in order, repeated names included, and skips parts without a name:
// a=1&&=2&b=x+y&c gives a with 1, b with "x y" and c with an empty value. Names and values are
// decoded only after the split, so an encoded & or = cannot divide a field.
WireFields queryFields(std::string_view query)
{
    WireFields fields;
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view part = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const size_t equals = part.find('=');
        const std::string_view name = part.substr(0, equals);
        if (name.empty())
            continue;
        const std::string_view value = equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
        fields.emplace_back(percentDecoded(name, true), percentDecoded(value, true));
    }
    return fields;
}

std::unique_ptr<WireServer> makeServerOverBeast(std::function<WireReply(const WireRequest&)> handle, size_t largestBody)
{
    return std::make_unique<ServerOverBeast>(std::move(handle), largestBody);
}

} // namespace vesper::accountservice
