#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesper::platform {

/// Writes the contents to the path atomically, creating the folder. Nothing is written when the file already holds
/// exactly these contents. Returns the failure's description, or nothing.
std::optional<QString> writeFileIfChanged(const QString& path, const QByteArray& contents);

/// Replaces the file at the path whole with the contents, through a temporary file beside it: on any failure the
/// file that was there stays as it was. Returns the failure's description, or nothing.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& contents);

} // namespace vesper::platform
