#pragma once

#include <QString>

#include <optional>

namespace vesper::platform {

/// Why this folder may not hold what only its user may reach (a socket that receives sign-in callbacks, say):
/// nothing when it is a folder itself, not a symbolic link, owned by the user id, with permissions 0700; else a
/// sentence that names the folder and the problem.
std::optional<QString> privateFolderProblem(const QString& path, uint ownerId);

/// Makes the folder (mode 0700) when it is missing, its parent being there, and checks it as privateFolderProblem()
/// does, also when it was just made: another user may have made it first. A folder that fails is never repaired,
/// since what another user left inside would stay. Returns the problem, or nothing.
std::optional<QString> preparePrivateFolder(const QString& path, uint ownerId);

} // namespace vesper::platform
