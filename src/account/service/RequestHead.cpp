/*
 * Splits a raw request head into method, target, key and whether a body follows, or refuses it.
 * readRequestHead first checks the line endings of the whole head, then the request line, then
 * each header in turn. The later steps rely on the earlier ones: once the head is known to end
 * with a blank line, every search for a line end succeeds. Header names are compared in lower
 * case, and a repeated framing or key header is refused rather than resolved.
 */
#include "account/service/RequestHead.h"

#include <algorithm>
#include <cctype>

namespace vesper::accountservice {

namespace {

std::string lowered(std::string_view text)
{
    std::string result(text);
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which bytes above 0x7f can be as plain char.
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

std::string_view trimmed(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    // For "  12 " the first kept index is 2 and the last is 3, so 3 - 2 + 1 = 2 characters remain.
    // The result is a view into the caller's text.
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

/// A header name: the token characters of HTTP, nothing else.
bool isToken(std::string_view name)
{
    // std::all_of is true for an empty range, so without this a line such as ": x" would count as
    // having a name.
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
    });
}

} // namespace

std::string_view RequestHead::path() const
{
    // Without a '?' find gives npos, and substr then returns the whole target. The view points
    // into target, so it must not outlive this object.
    return std::string_view(target).substr(0, target.find('?'));
}

std::variant<RequestHead, HeadRefusal> readRequestHead(std::string_view head)
{
    // Every line ends with CRLF and nothing else: readers differ on a lone LF (some end a line there), so a line
    // hidden behind one could be read by one reader and not by another.
    for (size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '\0' || (c == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n')) ||
            (c == '\n' && (i == 0 || head[i - 1] != '\r')))
            return HeadRefusal{};
    }
    if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n")
        return HeadRefusal{};

    RequestHead result;
    const size_t requestLineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, requestLineEnd);
    const size_t firstSpace = requestLine.find(' ');
    const size_t lastSpace = requestLine.rfind(' ');
    // "GET /a HTTP/1.1" has its spaces at 3 and 6 and passes; "GET  HTTP/1.1" has them at 3 and 4,
    // leaving an empty target, and is refused.
    if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace <= firstSpace + 1 ||
        !requestLine.substr(lastSpace + 1).starts_with("HTTP/1."))
        return HeadRefusal{};
    result.method = std::string(requestLine.substr(0, firstSpace));
    result.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
    // The split uses the first and last space, so any space in between ends up in the target and
    // is caught here.
    if (!isToken(result.method) || result.target.find_first_of(" \t") != std::string::npos)
        return HeadRefusal{};

    int contentLengths = 0;
    int transferEncodings = 0;
    int keys = 0;
    size_t lineStart = requestLineEnd + 2;
    while (lineStart < head.size()) {
        const size_t lineEnd = head.find("\r\n", lineStart);
        const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        // Must come before line.front() below, which is undefined on an empty view.
        if (line.empty())
            break;
        // A line that starts with a blank continues the one before it: a way to hide a header from one reader.
        const size_t colon = line.find(':');
        if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos)
            return HeadRefusal{};
        const std::string name = lowered(line.substr(0, colon));
        // The name is not trimmed, so "Host : x" is refused for the space before its colon.
        if (!isToken(name))
            return HeadRefusal{};
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            // Eighteen digits fit in a signed 64-bit integer. Signs, blanks inside the number and
            // lists such as "5, 5" fail the digit test.
            if (++contentLengths > 1 || value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c); }))
                return HeadRefusal{};
            // Looking for a nonzero digit spares a conversion: "000" means no body, "010" means
            // one.
            result.hasBody = result.hasBody || value.find_first_not_of('0') != std::string_view::npos;
        } else if (name == "transfer-encoding") {
            if (++transferEncodings > 1 || lowered(value) != "chunked")
                return HeadRefusal{};
            result.hasBody = true;
        } else if (name == "apikey") {
            if (++keys > 1)
                return HeadRefusal{};
            result.key = std::string(value);
        }
    }
    // Checked after the loop because the two headers may come in either order.
    if (contentLengths > 0 && transferEncodings > 0)
        return HeadRefusal{};
    return result;
}

} // namespace vesper::accountservice
