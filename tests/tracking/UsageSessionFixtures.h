#pragma once

#include "tracking/AppUsageSession.h"

#include <QUuid>

#include <optional>

namespace vesper::fixtures {

/// A session of an application from `start` to `end` seconds after 1970.
inline AppUsageSession appSession(const QString& appName, const QString& bundleIdentifier, double start, double end)
{
    return AppUsageSession{QUuid::createUuid(), appName, bundleIdentifier, std::nullopt, Date(start), Date(end)};
}

/// A browser session on a page, from `start` to `end` seconds after 1970.
inline AppUsageSession browserSession(const QString& url, double start, double end,
                                      const QString& appName = QStringLiteral("Firefox"),
                                      const QString& bundleIdentifier = QStringLiteral("org.mozilla.firefox"))
{
    return AppUsageSession{QUuid::createUuid(), appName, bundleIdentifier, url, Date(start), Date(end)};
}

} // namespace vesper::fixtures
