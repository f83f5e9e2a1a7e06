#pragma once

#include <QString>

#include <optional>

namespace vesper::platform {

/// The id GNOME Shell knows Vesperan's extension by (`gnome-extensions enable <uuid>`).
inline constexpr char kGnomeShellExtensionUuid[] = "vesperan-windows@vesperan.app";

/// Where GNOME Shell looks for the user's copy of the extension under this data folder (~/.local/share).
QString gnomeShellExtensionFolder(const QString& userDataPath);

/// Writes the extension shipped inside Vesperan into the user's extensions folder; a file that already says the
/// same is left alone, a changed one is replaced atomically. The user still turns the extension on. Returns why a
/// file could not be written, or nothing.
std::optional<QString> installGnomeShellExtension(const QString& userDataPath);

} // namespace vesper::platform
