#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace vesper::accountservice {

/// What the service needs of a request head before any thread answers it.
struct RequestHead
{
    std::string method;
    /// The target as sent, its query included.
    std::string target;
    /// Whether a body follows (a Content-Length above 0, or chunks).
    bool hasBody = false;
    /// The "apikey" header; empty when there is none.
    std::string key;

    /// The target without its query.
    std::string_view path() const;
};

/// Why a head is refused, as the status line and message of the answer.
struct HeadRefusal
{
    int status = 400;
    const char* reason = "Bad Request";
    const char* message = "The request head is malformed.";
};

/// Reads a request head (up to and with its blank line) by the rules of the HTTP parser that later reads it again,
/// and refuses whatever that parser could read otherwise: a line ended by a bare LF or a bare CR, a header folded
/// over lines, a name with spaces or without a colon, a NUL, a Content-Length that is not a number, more than one
/// Content-Length, Transfer-Encoding or key, a Transfer-Encoding other than "chunked", and both framings at once.
std::variant<RequestHead, HeadRefusal> readRequestHead(std::string_view head);

} // namespace vesper::accountservice
