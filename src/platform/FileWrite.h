#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesper::platform {

/// Who may read a file once it is written.
enum class FileAccess {
    /// As the umask allows for a new file, or as the file that is replaced was. A symbolic link at the path is
    /// written through, as an editor does: the link is the user's own arrangement.
    usual,
    /// Its owner only, from the moment it exists. A symbolic link at the path is replaced itself, never written
    /// through: in a folder others can write to, a link there may point at any of the user's files.
    ownerOnly,
};

/// Writes the contents to the path atomically, creating the folder. Nothing is written when the file already holds
/// exactly these contents. Returns the failure's description, or nothing.
std::optional<QString> writeFileIfChanged(const QString& path, const QByteArray& contents);

/// Replaces the file at the path whole with the contents, through a temporary file beside it: on any failure the
/// file that was there stays as it was. Returns the failure's description, or nothing.
std::optional<QString> writeFileAtomically(const QString& path, const QByteArray& contents,
                                           FileAccess access = FileAccess::usual);

/// Whether the file name is that of the temporary file writeFileAtomically makes beside its target: a write ended
/// before its rename (the process killed) leaves it there, whole or in part, for no one to take as the target.
bool isAtomicWriteTemporary(const QString& fileName);

/// Writes every byte to the open descriptor (a pipe to another program, say), going on after short writes and
/// interruptions. False when the descriptor refuses them (the reader gone).
bool writeAllToDescriptor(int descriptor, const QByteArray& bytes);

} // namespace vesper::platform
