#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {

/// The stored form of an identifier: 36 characters, upper case, no braces.
QString uuidText(const QUuid& uuid);

/// Reads the canonical 36-character form in either case; anything else (braces, wrong length) is refused.
std::optional<QUuid> parseUuid(const QString& text);

} // namespace vesper
