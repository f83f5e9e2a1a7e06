#pragma once

#include "account/service/HttpWire.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vesper::accountservice {

/// The wire module's request parser: Boost.Beast's, over the stream the guarded listener hands over.
std::unique_ptr<WireServer> makeServerOverBeast(std::function<WireReply(const WireRequest&)> handle,
                                                size_t largestBody);

/// The text with its %XX escapes decoded, and with '+' read as a space where `plusIsSpace`; an escape that is not
/// one is kept as it is.
std::string percentDecoded(std::string_view text, bool plusIsSpace);

/// The names and values of a query ("a=1&b=two"), decoded, in their order; a part without a name is left out.
WireFields queryFields(std::string_view query);

} // namespace vesper::accountservice
