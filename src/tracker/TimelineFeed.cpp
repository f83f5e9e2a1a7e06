#include "tracker/TimelineFeed.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "tracking/DayTimeline.h"
#include "tracking/SessionTransforms.h"
#include "tracking/TimelineCacheFingerprint.h"
#include "tracking/UsageDatabase.h"

#include <QTextBoundaryFinder>

namespace vesper::tracker {

namespace {

/// Sessions of one application at most this far apart count as one.
constexpr double kMergeGap = 1;
constexpr qsizetype kNSFWUsageLabelMaximumLength = 40;

} // namespace

QString normalizedNSFWUsageLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("nsfw");
    // Characters as the user sees them: an emoji or an accented letter is never cut in half.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == kNSFWUsageLabelMaximumLength)
            return trimmed.left(graphemes.position());
    }
    return trimmed;
}

TimelineFeed::TimelineFeed(SessionRecorder& sessions, const UsageDay& day, const platform::Clock& clock,
                           AdultSiteBlocklist& adultSites, platform::KeyValueStore* store, ErrorReport& errors,
                           const FieldPublisher& publisher)
    : m_sessions(sessions), m_day(day), m_clock(clock), m_adultSites(adultSites), m_store(store), m_errors(errors),
      m_publisher(publisher)
{
}

HostPredicate TimelineFeed::adultHostPredicate() const
{
    AdultSiteBlocklist* list = &m_adultSites;
    return [list](const QString& host) { return list->contains(host); };
}

std::optional<QString> TimelineFeed::adultSiteListUnavailableText()
{
    m_adultSites.loadIfNeeded();
    if (m_adultSites.hashCount() >= 1)
        return std::nullopt;
    return m_adultSites.loadFailureMessage().value_or(
        QStringLiteral("Adult site list is unavailable, so NSFW history could not be identified."));
}

QList<AppUsageSession> TimelineFeed::labelledForDisplay(const QList<AppUsageSession>& sessions) const
{
    return applyingNSFWUsageLabel(sessions, m_nsfwUsageLabel, adultHostPredicate());
}

void TimelineFeed::refreshTimeline(Date now, bool force)
{
    if (!force && now - m_lastTimelineRefreshAt < kRefreshInterval)
        return;
    // The day's sessions are read once for both timelines.
    const QList<AppUsageSession> daySessions = m_sessions.sessionsForSelectedDay(m_clock.now());
    const QList<AppUsageSession> granularInput = resolvingOverlaps(labelledForDisplay(daySessions));
    m_publisher.publish(m_timelineBlocks, condensedTimelineBlocks(daySessions, force), Field::TimelineBlocks);
    m_publisher.publish(m_granularTimelineBlocks, granularTimelineBlocks(granularInput, force),
                        Field::GranularTimelineBlocks);
    m_lastTimelineRefreshAt = now;
}

QList<TimelineDisplayBlock> TimelineFeed::condensedTimelineBlocks(bool force, Date now)
{
    return condensedTimelineBlocks(m_sessions.sessionsForSelectedDay(now), force);
}

QList<TimelineDisplayBlock> TimelineFeed::condensedTimelineBlocks(const QList<AppUsageSession>& daySessions, bool force)
{
    const QList<AppUsageSession> raw = mergingContiguousSessions(daySessions, kMergeGap);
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
    if (m_timelineBlocks.isEmpty()) {
        if (std::optional<QList<TimelineDisplayBlock>> cached = loadCachedTimeline(std::nullopt, fingerprint))
            return *cached;
    }
    if (m_timelineBlocks.size() < 2)
        return fullBuild();

    // Only the tail after the second-to-last block is condensed again; earlier blocks keep their ids.
    const Date anchor = m_timelineBlocks.at(m_timelineBlocks.size() - 2).end;
    const QList<TimelineDisplayBlock> tail =
        TimelineDisplayBlock::buildBlocks(sessionsStartingAtOrAfter(labelled, anchor));
    QList<TimelineDisplayBlock> blocks;
    blocks.reserve(m_timelineBlocks.size() - 1 + tail.size());
    blocks.append(m_timelineBlocks.first(m_timelineBlocks.size() - 1));
    blocks.append(tail);
    saveCachedTimeline(blocks, std::nullopt, fingerprint);
    return blocks;
}

QList<TimelineDisplayBlock> TimelineFeed::granularTimelineBlocks(const QList<AppUsageSession>& sessions,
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

bool TimelineFeed::refreshUsageSummary(Date now, bool force)
{
    if (!force && now - m_lastUsageSummaryRefreshAt < kRefreshInterval)
        return false;
    const QList<AppUsageSession> merged =
        mergingContiguousSessions(m_sessions.sessionsForSelectedDay(m_clock.now()), kMergeGap);
    QList<AppUsageTotal> rows;
    double total = 0;
    for (const AppUsageTotal& row : usageTotals(labelledForDisplay(merged))) {
        if (row.duration > kSummaryRowMinimumDuration) {
            rows.append(row);
            total += row.duration;
        }
    }
    m_publisher.publish(m_usageSummaryTotals, std::move(rows), Field::UsageSummaryTotals);
    m_publisher.publish(m_usageSummaryTotalDuration, total, Field::UsageSummaryTotalDuration);
    m_lastUsageSummaryRefreshAt = now;
    return true;
}

int TimelineFeed::cacheAlgorithmVersion() const
{
    return kCacheAlgorithmBaseVersion * 100 + m_day.startHour();
}

std::optional<QList<TimelineDisplayBlock>> TimelineFeed::loadCachedTimeline(const std::optional<QString>& key,
                                                                            const TimelineCacheFingerprint& fingerprint)
{
    UsageDatabase* database = m_sessions.database();
    if (!database)
        return std::nullopt;
    try {
        const std::optional<QList<CachedTimelineBlock>> rows =
            database->loadCachedTimeline(key.value_or(m_day.selectedDayKey()), cacheAlgorithmVersion(), fingerprint);
        if (!rows)
            return std::nullopt;
        QList<TimelineDisplayBlock> blocks;
        blocks.reserve(rows->size());
        for (const CachedTimelineBlock& row : *rows)
            blocks.append(displayBlock(row));
        return blocks;
    } catch (const UsageDatabaseError& error) {
        m_errors.show(QStringLiteral("Loading cached timeline failed: ") + error.description());
        return std::nullopt;
    }
}

void TimelineFeed::saveCachedTimeline(const QList<TimelineDisplayBlock>& blocks, const std::optional<QString>& key,
                                      const TimelineCacheFingerprint& fingerprint)
{
    UsageDatabase* database = m_sessions.database();
    if (!database)
        return;
    QList<CachedTimelineBlock> rows;
    rows.reserve(blocks.size());
    for (const TimelineDisplayBlock& block : blocks)
        rows.append(block.cachedBlock());
    try {
        database->saveCachedTimeline(key.value_or(m_day.selectedDayKey()), cacheAlgorithmVersion(), fingerprint, rows,
                                     m_clock.now());
    } catch (const UsageDatabaseError& error) {
        m_errors.show(QStringLiteral("Saving cached timeline failed: ") + error.description());
    }
}

std::pair<QString, QList<CachedTimelineBlock>> TimelineFeed::cachedTimelineBlocks(Date dayContaining, Date now)
{
    const DateInterval day = m_day.interval(dayContaining);
    const QList<AppUsageSession> raw = mergingContiguousSessions(
        withoutIgnoredClippedTo(m_sessions.readSessionsIncludingActive(day, now), day), kMergeGap);
    const TimelineCacheFingerprint fingerprint = timelineCacheFingerprint(raw);
    const QString key = dayKey(day.start);

    QList<TimelineDisplayBlock> blocks;
    if (std::optional<QList<TimelineDisplayBlock>> cached = loadCachedTimeline(key, fingerprint)) {
        blocks = *cached;
    } else {
        blocks = TimelineDisplayBlock::buildBlocks(labelledForDisplay(raw));
        saveCachedTimeline(blocks, key, fingerprint);
    }
    QList<CachedTimelineBlock> rows;
    for (const TimelineDisplayBlock& block : blocks)
        rows.append(block.cachedBlock());
    return {key, rows};
}

QList<UsageStatsReport> TimelineFeed::usageStatsReports(qint64 rowLimit, Date now)
{
    QList<UsageStatsReport> reports;
    for (const ReportPeriod& period : standardReportPeriods(now, m_day.startHour(), m_day.calendar()))
        reports.append(makeUsageStatsReport(period.period, period.key, rowLimit, now));
    return reports;
}

UsageStatsReport TimelineFeed::makeUsageStatsReport(const DateInterval& period, const QString& key, qint64 rowLimit,
                                                    Date now)
{
    return vesper::makeUsageStatsReport(m_sessions.readSessionsIncludingActive(period, now), period, key, rowLimit,
                                        adultHostPredicate());
}

HistoryExport TimelineFeed::timelineHistoryCSV(Date now)
{
    // A store failure reaches the caller: no partial export is produced.
    return vesper::timelineHistoryCSV(m_sessions.wholeHistory(now), m_day.startHour(), m_day.calendar(),
                                      m_nsfwUsageLabel, adultHostPredicate());
}

void TimelineFeed::loadNSFWUsageLabel()
{
    if (!m_store)
        return;
    const QString stored = m_store->string(kNSFWUsageLabelKey).value_or(QString());
    m_publisher.publish(m_nsfwUsageLabel, normalizedNSFWUsageLabel(stored), Field::NsfwUsageLabel);
}

bool TimelineFeed::setNSFWUsageLabel(const QString& label)
{
    const QString normalized = normalizedNSFWUsageLabel(label);
    if (normalized == m_nsfwUsageLabel)
        return false;
    m_publisher.publish(m_nsfwUsageLabel, normalized, Field::NsfwUsageLabel);
    if (m_store)
        m_errors.reportSettingsWrite(m_store->setString(kNSFWUsageLabelKey, normalized));
    if (UsageDatabase* database = m_sessions.database()) {
        try {
            database->clearTimelineCache();
        } catch (const UsageDatabaseError& error) {
            m_errors.show(QStringLiteral("Clearing timeline cache failed: ") + error.description());
        }
    }
    return true;
}

} // namespace vesper::tracker
