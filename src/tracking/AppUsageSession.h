#pragma once

#include "platform/Date.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {

/// One interval in which one application (and in a browser one website) was in front.
struct AppUsageSession
{
    /// Identity of this value only; never stored.
    QUuid id;
    QString appName;
    QString bundleIdentifier;
    /// "scheme://host" of the focused page; absent for other applications.
    std::optional<QString> focusedURL;
    Date start;
    Date end;

    bool operator==(const AppUsageSession&) const = default;

    /// Seconds from start to end; 0 for an empty session (end not after start).
    double duration() const;

    /// The part of the session inside the interval (new id), or nothing when it has no positive length.
    std::optional<AppUsageSession> clipped(const DateInterval& interval) const;
};

/// Seconds of use of one application or website over a period.
struct AppUsageTotal
{
    /// The target key: "web:<host>" or the bundle identifier.
    QString id;
    QString appName;
    QString bundleIdentifier;
    double duration = 0;

    bool operator==(const AppUsageTotal&) const = default;
};

} // namespace vesper
