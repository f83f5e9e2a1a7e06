#pragma once

#include <QString>

#include <optional>

namespace vesper::platform {

/// The text with its "%XX" escapes decoded as UTF-8, strictly: nothing when a "%" lacks two hexadecimal digits or the
/// bytes are no UTF-8. A "+" stays a "+".
std::optional<QString> percentDecoded(const QString& text);

} // namespace vesper::platform
