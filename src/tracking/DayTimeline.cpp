/*
 * Names a usage day, sums up the sessions behind a day's timeline, and picks or rebuilds the
 * pieces that timeline is shown from. The functions share no state and do not call one another.
 */
#include "tracking/DayTimeline.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>

namespace vesper {

QString dayKey(Date instant)
{
    const QDateTime local = instant.toDateTime().toTimeZone(QTimeZone::systemTimeZone());
    // The C locale keeps the key the same whatever language the user has set, and the year-first
    // form sorts as text in date order.
    return QLocale::c().toString(local.date(), QStringLiteral("yyyy-MM-dd"));
}

TimelineCacheFingerprint timelineCacheFingerprint(const QList<AppUsageSession>& sessions)
{
    TimelineCacheFingerprint fingerprint;
    fingerprint.rawSessionCount = sessions.size();
    for (const AppUsageSession& session : sessions) {
        fingerprint.rawLatestEndTime = std::max(fingerprint.rawLatestEndTime, session.end.secondsSince1970());
        // A session that ends before it starts adds nothing instead of shrinking the total:
        // lengths of 60 and -20 seconds give 60.
        fingerprint.rawTotalDuration += std::max(0.0, session.end - session.start);
    }
    if (sessions.isEmpty())
        fingerprint.rawLatestEndTime = 0;
    return fingerprint;
}

TimelineDisplayBlock displayBlock(const CachedTimelineBlock& cached)
{
    TimelineDisplayBlock block;
    block.id = cached.id;
    block.start = cached.start;
    block.end = cached.end;
    block.primaryAppName = cached.primaryTitle;
    block.primaryBundleIdentifier = cached.primaryIdentifier;
    block.contributionsByBundle.insert({cached.primaryTitle, cached.primaryIdentifier, cached.primaryDuration});
    // All three values are dereferenced below, so a secondary entry with one of them unset is left
    // out whole.
    if (cached.secondaryTitle && cached.secondaryIdentifier && cached.secondaryDuration) {
        block.contributionsByBundle.insert(
            {*cached.secondaryTitle, *cached.secondaryIdentifier, *cached.secondaryDuration});
    }
    return block;
}

QList<AppUsageSession> sessionsStartingAtOrAfter(const QList<AppUsageSession>& sessions, Date anchor)
{
    QList<AppUsageSession> tail;
    tail.reserve(sessions.size());
    std::ranges::copy_if(sessions, std::back_inserter(tail),
                         [anchor](const AppUsageSession& session) { return session.start >= anchor; });
    return tail;
}

} // namespace vesper
