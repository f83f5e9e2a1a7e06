#pragma once

#include <QString>

namespace vesper::account {

/// Whether the text, trimmed, looks like an e-mail address: one "@" with a local part of 1 to 64 characters before
/// it and a domain of up to 253 after it, made of two or more labels of letters, digits (any script) and inner
/// hyphens; at most 254 characters, no white space or control characters. Characters are user-perceived ones.
bool isValidEmailAddress(const QString& text);

} // namespace vesper::account
