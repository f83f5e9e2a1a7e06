#pragma once

#include <QString>

#include <optional>

namespace vesper::platform {

/// Finds a file shipped with the application: in "resources/" beside the executable (the build and
/// installed layouts), or in the folder named by VESPER_RESOURCES_DIR. Nothing when it is not there.
std::optional<QString> resourcePath(const QString& fileName);

} // namespace vesper::platform
