/*
 * Builds the timelines from recorded sessions plus the one in progress. Sessions are stripped of
 * ignored applications, clipped to the usage day, and labelled for display before blocks are made.
 * The selected day's condensed and granular timelines are extended at their tail on ordinary
 * refreshes and rebuilt when forced, while cachedTimelineBlocks serves whichever day is asked for
 * without touching the shown blocks. Condensed blocks go through the database cache, keyed by day,
 * algorithm version and a fingerprint of the sessions.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/DayTimeline.h"
#include "tracking/SessionTransforms.h"
#include "tracking/UsageDatabase.h"

namespace vesper {

namespace {

// Used by both condensed routes. With different gaps the same day would merge differently, and the
// fingerprint of one route might not match what the other had saved.
constexpr double kMergeGap = 1;

QList<AppUsageSession> withoutIgnoredClippedTo(const QList<AppUsageSession>& sessions, const DateInterval& day)
{
    QList<AppUsageSession> result;
    result.reserve(sessions.size());
    for (const AppUsageSession& session : sessions) {
        if (isIgnoredApplication(session.bundleIdentifier, session.appName))
            continue;
        // A session that yields nothing when clipped to the day is left out.
        if (std::optional<AppUsageSession> clipped = session.clipped(day))
            result.append(std::move(*clipped));
    }
    return result;
}

} // namespace

HostPredicate AppUsageTracker::adultHostPredicate() const
{
    // The predicate holds this pointer, so it must not be used after the blocklist is gone.
    AdultSiteBlocklist* list = m_adultSiteBlocklist;
    return [list](const QString& host) { return list->contains(host); };
}

QList<AppUsageSession> AppUsageTracker::labelledForDisplay(const QList<AppUsageSession>& sessions) const
{
    return applyingNSFWUsageLabel(sessions, m_nsfwUsageLabel, adultHostPredicate());
}

// Presents the open session as if it ended now. Each call creates a new id, so the id cannot be
// used to recognise the session from one call to the next.
std::optional<AppUsageSession> AppUsageTracker::activeSessionUntil(Date now) const
{
    if (!m_activeSession)
        return std::nullopt;
    return AppUsageSession{QUuid::createUuid(), m_activeSession->appName, m_activeSession->bundleIdentifier,
                           m_activeSession->focusedURL, m_activeSession->start, now};
}

QList<AppUsageSession> AppUsageTracker::sessionsForSelectedDay() const
{
    const std::optional<AppUsageSession> open = activeSessionUntil(now());
    if (!open)
        return withoutIgnoredClippedTo(m_storedSessions, usageDayInterval(m_selectedDate));
    QList<AppUsageSession> sessions;
    sessions.reserve(m_storedSessions.size() + 1);
    sessions.append(m_storedSessions);
    // Appended whichever day is selected; clipping then cuts it to the part that falls within that
    // day.
    sessions.append(*open);
    return withoutIgnoredClippedTo(sessions, usageDayInterval(m_selectedDate));
}

void AppUsageTracker::refreshTimeline(Date now, bool force)
{
    // Unforced calls within the interval since the last refresh do nothing, and do not move that
    // time either, so frequent calls cannot postpone the next refresh.
    if (!force && now - m_lastTimelineRefreshAt < timelineRefreshInterval)
        return;
    // Labels are applied before overlaps are resolved, so the granular blocks are built from
    // sessions as they will be shown.
    const QList<AppUsageSession> granularInput = resolvingOverlaps(labelledForDisplay(sessionsForSelectedDay()));
    publish(m_timelineBlocks, condensedTimelineBlocks(force), Field::TimelineBlocks);
    publish(m_granularTimelineBlocks, granularTimelineBlocks(granularInput, force), Field::GranularTimelineBlocks);
    m_lastTimelineRefreshAt = now;
}

// Takes one of three ways: a full build when forced or when fewer than two blocks are shown, the
// cache when none are shown, or else a new tail on the shown blocks. The last way does not check
// that those blocks belong to the selected day, so after a change of day they must be cleared or
// the refresh forced.
QList<TimelineDisplayBlock> AppUsageTracker::condensedTimelineBlocks(bool force)
{
    const QList<AppUsageSession> raw = mergingContiguousSessions(sessionsForSelectedDay(), kMergeGap);
    const QList<AppUsageSession> labelled = labelledForDisplay(raw);
    // Taken before relabelling: a new label alone leaves it unchanged (the label change clears the cache).
    const TimelineCacheFingerprint fingerprint = timelineCacheFingerprint(raw);

    const auto fullBuild = [&] {
        QList<TimelineDisplayBlock> blocks = TimelineDisplayBlock::buildBlocks(labelled);
        saveCachedTimeline(blocks, std::nullopt, fingerprint);
        return blocks;
    };
    if (force)
        return fullBuild();
    // The cache is only a starting point for an empty timeline; once blocks are shown, they are
    // extended instead.
    if (m_timelineBlocks.isEmpty()) {
        if (std::optional<QList<TimelineDisplayBlock>> cached = loadCachedTimeline(std::nullopt, fingerprint))
            return *cached;
    }
    if (m_timelineBlocks.size() < 2)
        return fullBuild();

    // Only the tail after the second-to-last block is condensed again; earlier blocks keep their ids.
    const Date anchor = m_timelineBlocks.at(m_timelineBlocks.size() - 2).end;
    const QList<TimelineDisplayBlock> tail = TimelineDisplayBlock::buildBlocks(sessionsStartingAtOrAfter(labelled, anchor));
    QList<TimelineDisplayBlock> blocks;
    blocks.reserve(m_timelineBlocks.size() - 1 + tail.size());
    // The last block is dropped because it may still grow. With blocks ending at 9:30, 10:00 and
    // 10:20, the anchor is 10:00: the first two stay, and sessions starting at 10:00 or later are
    // condensed again in place of the third.
    blocks.append(m_timelineBlocks.first(m_timelineBlocks.size() - 1));
    blocks.append(tail);
    saveCachedTimeline(blocks, std::nullopt, fingerprint);
    return blocks;
}

// Extends its tail in the same way as the condensed timeline, but has no cache. The sessions must
// arrive already labelled and free of overlaps.
QList<TimelineDisplayBlock> AppUsageTracker::granularTimelineBlocks(const QList<AppUsageSession>& sessions,
                                                                    bool force) const
{
    const auto build = [](const QList<AppUsageSession>& input) {
        return TimelineDisplayBlock::mergeAdjacentSameTarget(TimelineDisplayBlock::buildGranularBlocks(input, 0));
    };
    if (force || m_granularTimelineBlocks.size() < 2)
        return build(sessions);
    const Date anchor = m_granularTimelineBlocks.at(m_granularTimelineBlocks.size() - 2).end;
    const QList<TimelineDisplayBlock> tail = build(sessionsStartingAtOrAfter(sessions, anchor));
    QList<TimelineDisplayBlock> blocks;
    blocks.reserve(m_granularTimelineBlocks.size() - 1 + tail.size());
    blocks.append(m_granularTimelineBlocks.first(m_granularTimelineBlocks.size() - 1));
    blocks.append(tail);
    return blocks;
}

int AppUsageTracker::timelineCacheAlgorithmVersion() const
{
    // Puts the start hour into the version, so blocks cached under another day boundary are not
    // asked for. A base of 3 with a start hour of 4 would give 304; the factor of 100 keeps the
    // hour from running into the base.
    return condensedTimelineCacheAlgorithmBaseVersion * 100 + static_cast<int>(m_dayBoundarySettings.startHour);
}

QString AppUsageTracker::selectedDayKey() const
{
    // The key comes from the start of the usage day, not from the selected time, so every time
    // within one usage day shares a key.
    return dayKey(usageDayInterval(m_selectedDate).start);
}

// No key means the selected day. A missing database, a cache miss and a failed read all return
// nothing, which callers answer by building the blocks; a cached but empty list counts as a hit.
std::optional<QList<TimelineDisplayBlock>> AppUsageTracker::loadCachedTimeline(const std::optional<QString>& key,
                                                                               const TimelineCacheFingerprint& fingerprint)
{
    if (!m_database)
        return std::nullopt;
    try {
        const std::optional<QList<CachedTimelineBlock>> rows =
            m_database->loadCachedTimeline(key.value_or(selectedDayKey()), timelineCacheAlgorithmVersion(), fingerprint);
        if (!rows)
            return std::nullopt;
        QList<TimelineDisplayBlock> blocks;
        blocks.reserve(rows->size());
        for (const CachedTimelineBlock& row : *rows)
            blocks.append(displayBlock(row));
        return blocks;
    } catch (const UsageDatabaseError& error) {
        setErrorMessage(QStringLiteral("Loading cached timeline failed: ") + error.description());
        return std::nullopt;
    }
}

void AppUsageTracker::saveCachedTimeline(const QList<TimelineDisplayBlock>& blocks, const std::optional<QString>& key,
                                         const TimelineCacheFingerprint& fingerprint)
{
    if (!m_database)
        return;
    QList<CachedTimelineBlock> rows;
    rows.reserve(blocks.size());
    for (const TimelineDisplayBlock& block : blocks)
        rows.append(block.cachedBlock());
    try {
        m_database->saveCachedTimeline(key.value_or(selectedDayKey()), timelineCacheAlgorithmVersion(), fingerprint,
                                       rows, now());
    } catch (const UsageDatabaseError& error) {
        // A failed save only shows a message; the caller still has its blocks and goes on with
        // them.
        setErrorMessage(QStringLiteral("Saving cached timeline failed: ") + error.description());
    }
}

// Returns sessions that may reach beyond the period, since the open session is added without
// comparing it, so callers must clip the result. After a failed read only the open session is
// left.
QList<AppUsageSession> AppUsageTracker::sessionsIncludingActive(const DateInterval& period, Date now)
{
    QList<AppUsageSession> sessions;
    if (m_database) {
        try {
            sessions = m_database->fetchSessions(period);
        } catch (const UsageDatabaseError& error) {
            setErrorMessage(QStringLiteral("Loading usage failed: ") + error.description());
        }
    } else {
        const DateInterval selectedDay = usageDayInterval(m_selectedDate);
        // Without a database only the selected day's sessions are at hand, so they serve only a
        // period that overlaps or touches that day.
        if (period.start <= selectedDay.end && selectedDay.start <= period.end)
            sessions = m_storedSessions;
    }
    if (std::optional<AppUsageSession> open = activeSessionUntil(now))
        sessions.append(*open);
    return sessions;
}

std::pair<QString, QList<CachedTimelineBlock>> AppUsageTracker::cachedTimelineBlocks(Date dayContaining)
{
    const Date now = this->now();
    const DateInterval day = usageDayInterval(dayContaining);
    // Clips first and merges second, as the selected day's timeline does, so that both routes take
    // their fingerprints from sessions prepared alike.
    const QList<AppUsageSession> raw =
        mergingContiguousSessions(withoutIgnoredClippedTo(sessionsIncludingActive(day, now), day), kMergeGap);
    const TimelineCacheFingerprint fingerprint = timelineCacheFingerprint(raw);
    const QString key = dayKey(day.start);

    QList<TimelineDisplayBlock> blocks;
    if (std::optional<QList<TimelineDisplayBlock>> cached = loadCachedTimeline(key, fingerprint)) {
        blocks = *cached;
    } else {
        // The fingerprint above comes from the unlabelled sessions; labels are applied only here,
        // when blocks really have to be built.
        blocks = TimelineDisplayBlock::buildBlocks(labelledForDisplay(raw));
        saveCachedTimeline(blocks, key, fingerprint);
    }
    QList<CachedTimelineBlock> rows;
    for (const TimelineDisplayBlock& block : blocks)
        rows.append(block.cachedBlock());
    return {key, rows};
}

} // namespace vesper
