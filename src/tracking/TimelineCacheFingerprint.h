#pragma once

#include <QtGlobal>

namespace vesper {

/// What a cached day timeline was built from. A cached day is used only while its sessions give exactly
/// these three values again.
struct TimelineCacheFingerprint
{
    qint64 rawSessionCount = 0;
    /// The latest session end, seconds since 1970 (0 for no sessions).
    double rawLatestEndTime = 0;
    /// Sum of the sessions' lengths in seconds.
    double rawTotalDuration = 0;

    bool operator==(const TimelineCacheFingerprint&) const = default;
};

} // namespace vesper
