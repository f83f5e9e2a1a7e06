#pragma once

#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/CachedTimelineBlock.h"
#include "tracking/TimelineCacheFingerprint.h"
#include "tracking/TimelineCondensation.h"

#include <QList>
#include <QString>

namespace vesper {

/// "yyyy-MM-dd" of the instant in the system's current time zone: how the cache, the export and the
/// Block Agent name a usage day (by the key of its start).
QString dayKey(Date instant);

/// What a day's condensed timeline was built from: session count, latest end, total length.
TimelineCacheFingerprint timelineCacheFingerprint(const QList<AppUsageSession>& sessions);

/// A cached block as a display block with its primary and, when complete, its secondary contribution.
TimelineDisplayBlock displayBlock(const CachedTimelineBlock& cached);

/// The sessions whose start is at or after the anchor.
QList<AppUsageSession> sessionsStartingAtOrAfter(const QList<AppUsageSession>& sessions, Date anchor);

} // namespace vesper
