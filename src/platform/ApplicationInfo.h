#pragma once

#include <QString>

#include <optional>

namespace vesper::platform {

/// The application's own information compiled in at build time: its version, its build number and the account
/// service a release talks to. Keys: "CFBundleShortVersionString", "CFBundleVersion", "VESPER_AUTH_URL",
/// "VESPER_AUTH_ANON_KEY", "VESPER_FUNCTIONS_URL", "VESPER_AUTH_CALLBACK_SCHEME", "VESPER_AUTH_CALLBACK_HOST",
/// "VESPER_UPDATE_FEED_URL", "VESPER_UPDATE_PUBLIC_KEY".
/// A key the build left empty, and any other key, has no value.
std::optional<QString> applicationInfoValue(const QString& key);

} // namespace vesper::platform
