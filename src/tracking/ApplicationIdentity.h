#pragma once

#include <QString>

#include <optional>

namespace vesper {

/// What is recorded for an application that reports no bundle identifier. It names no application: a rule
/// for it would block every application that reports none.
inline const QString kUnknownBundleIdentifier = QStringLiteral("unknown.bundle");
/// The identifier, or kUnknownBundleIdentifier when there is none.
inline QString bundleIdentifierOrUnknown(const std::optional<QString>& bundleIdentifier)
{
    return bundleIdentifier.value_or(kUnknownBundleIdentifier);
}

/// The session screens and the application itself, whose time in front is never recorded.
bool isIgnoredApplication(const QString& bundleIdentifier, const QString& appName);
/// The application's own bundle identifier (trimmed, ignoring case).
bool isOwnBundleIdentifier(const QString& bundleIdentifier);

} // namespace vesper
