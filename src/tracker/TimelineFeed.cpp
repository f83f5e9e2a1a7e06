/*
 * Turns recorded sessions into the selected day's condensed timeline, granular timeline and usage
 * totals, and into cached timelines, reports and an export for other periods. Sessions are read
 * from the recorder, relabelled for display, built into blocks or totals, and published. Unforced
 * timeline refreshes keep all published blocks but the last and rebuild only what follows them.
 * The condensed timeline can also be built on a worker: it is planned on the feed's thread,
 * condensed on the worker, and joined, cached and published back on the feed's thread. A running
 * number decides whether a returning result is still wanted.
 */
#include "tracker/TimelineFeed.h"

#include "blocking/websites/AdultSiteBlocklist.h"
#include "platform/Clock.h"
#include "platform/KeyValueStore.h"
#include "tracking/DayTimeline.h"
#include "tracking/SessionTransforms.h"
#include "tracking/TimelineCacheFingerprint.h"
#include "tracking/UsageDatabase.h"

#include <QObject>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <algorithm>

namespace vesper::tracker {

namespace {

/// Sessions of one application at most this far apart count as one.
constexpr double kMergeGap = 1;
constexpr qsizetype kNSFWUsageLabelMaximumLength = 40;

} // namespace

// The counters and flags are touched only on the feed's thread, so they need no lock. After a
// forced refresh, running is false while unfinished still counts the dropped condensation until it
// comes back.
struct TimelineFeed::Background
{
    /// Lives on the feed's thread: finished condensations are delivered through it. Declared before the pool, so
    /// that the pool, destroyed first, waits for a running condensation while the context still stands.
    QObject context;
    QThreadPool pool;
    /// Each condensation handed to the worker gets the next number; only the latest one is published.
    quint64 lastStarted = 0;
    /// The latest condensation has not been published yet.
    bool running = false;
    /// Condensations handed to the worker whose results have not come back, dropped ones included.
    int unfinished = 0;
    /// An unforced refresh asked for while a condensation ran: it is made again from the published result.
    bool refreshWanted = false;
};

// Trims the label, falls back to a fixed one when nothing is left, and cuts after 40 visible
// characters. The cut position is in UTF-16 units: of 41 emoji taking two units each, the 40th
// ends at position 80, and the first 80 units are kept.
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

// Defined here because destroying the unique_ptr needs the complete Background type.
TimelineFeed::~TimelineFeed() = default;

// Until this is called, condensing happens inline within the refresh. A single worker thread runs
// the condensations one after another; a second call changes nothing.
void TimelineFeed::condenseInBackground()
{
    if (m_background)
        return;
    m_background = std::make_unique<Background>();
    m_background->pool.setMaxThreadCount(1);
}

// Also true while only a dropped condensation is still out.
bool TimelineFeed::isCondensing() const
{
    return m_background && m_background->unfinished > 0;
}

// The predicate holds a pointer to the list, not to the feed, so the list must outlive each copy
// of it.
HostPredicate TimelineFeed::adultHostPredicate() const
{
    AdultSiteBlocklist* list = &m_adultSites;
    return [list](const QString& host) { return list->contains(host); };
}

// Loads the list if needed, and gives a text only when the list holds no hashes after that.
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

// The given now serves the interval check alone; the sessions are read up to the clock's own time.
// With a worker, the granular timeline can be published before the condensed one that belongs to
// the same sessions.
void TimelineFeed::refreshTimeline(Date now, bool force)
{
    if (!force && now - m_lastTimelineRefreshAt < kRefreshInterval)
        return;
    // The day's sessions are read once for both timelines.
    const QList<AppUsageSession> daySessions = m_sessions.sessionsForSelectedDay(m_clock.now());
    const QList<AppUsageSession> granularInput = resolvingOverlaps(labelledForDisplay(daySessions));
    refreshCondensedTimeline(daySessions, force);
    m_publisher.publish(m_granularTimelineBlocks, granularTimelineBlocks(granularInput, force),
                        Field::GranularTimelineBlocks);
    m_lastTimelineRefreshAt = now;
}

QList<TimelineDisplayBlock> TimelineFeed::condensedTimelineBlocks(bool force, Date now)
{
    return condensedTimelineBlocks(m_sessions.sessionsForSelectedDay(now), force);
}

// The inline way through plan, build and finish. A result that came from the cache is returned as
// it is and not saved again.
QList<TimelineDisplayBlock> TimelineFeed::condensedTimelineBlocks(const QList<AppUsageSession>& daySessions, bool force)
{
    const Condensation condensation = plannedCondensation(daySessions, force);
    if (condensation.result)
        return *condensation.result;
    return finishedCondensation(condensation, TimelineDisplayBlock::buildBlocks(condensation.input));
}

// Decides what has to be condensed: nothing when the cache has the answer, the whole day when
// forced or when there is too little to build on, otherwise just the tail.
TimelineFeed::Condensation TimelineFeed::plannedCondensation(const QList<AppUsageSession>& daySessions, bool force)
{
    const QList<AppUsageSession> raw = mergingContiguousSessions(daySessions, kMergeGap);
    Condensation condensation;
    // Taken before relabelling: a new label alone leaves it unchanged (the label change clears the cache).
    condensation.fingerprint = timelineCacheFingerprint(raw);
    condensation.input = labelledForDisplay(raw);
    // A forced plan skips reading the cache, but its result is still saved by
    // finishedCondensation.
    if (force)
        return condensation;
    // The cache is asked only while no blocks are published; after that, the published blocks are
    // the base.
    if (m_timelineBlocks.isEmpty()) {
        if (std::optional<QList<TimelineDisplayBlock>> cached =
                loadCachedTimeline(std::nullopt, condensation.fingerprint)) {
            condensation.result = std::move(*cached);
            return condensation;
        }
    }
    // The last block may still grow, so it can't be kept, and a single block has none before it to
    // mark where the tail begins.
    if (m_timelineBlocks.size() < 2)
        return condensation;
    // Only the tail after the second-to-last block is condensed again; earlier blocks keep their ids.
    const Date anchor = m_timelineBlocks.at(m_timelineBlocks.size() - 2).end;
    condensation.input = sessionsStartingAtOrAfter(condensation.input, anchor);
    // With blocks ending at 9:00, 10:00 and 11:00 the anchor is 10:00: the first two are kept, and
    // sessions from 10:00 on make the replacement for the third.
    condensation.kept = m_timelineBlocks.first(m_timelineBlocks.size() - 1);
    return condensation;
}

// Joins the kept blocks with the new ones and caches the whole. The entry goes under the day
// selected at this moment, not at planning, so a change of day has to come with a forced refresh,
// which drops a running condensation before it gets here.
QList<TimelineDisplayBlock> TimelineFeed::finishedCondensation(const Condensation& condensation,
                                                               const QList<TimelineDisplayBlock>& condensed)
{
    QList<TimelineDisplayBlock> blocks;
    blocks.reserve(condensation.kept.size() + condensed.size());
    blocks.append(condensation.kept);
    blocks.append(condensed);
    saveCachedTimeline(blocks, std::nullopt, condensation.fingerprint);
    return blocks;
}

void TimelineFeed::refreshCondensedTimeline(const QList<AppUsageSession>& daySessions, bool force)
{
    // A forced refresh (the start, another day, another label) is rare and shown at once; it needs nothing that
    // was published and makes a running condensation's result moot.
    if (!m_background || force) {
        if (m_background) {
            // Advancing the number disowns the running condensation: if that was number 7, the
            // latest is now 8, and 7 is dropped on its return. The unfinished count stays, since
            // the result still comes back.
            ++m_background->lastStarted;
            m_background->running = false;
            m_background->refreshWanted = false;
        }
        m_publisher.publish(m_timelineBlocks, condensedTimelineBlocks(daySessions, force), Field::TimelineBlocks);
        return;
    }
    Background& background = *m_background;
    // An unforced refresh builds on the published timeline, which the running condensation is about to replace:
    // it is made once that one is published.
    if (background.running) {
        // However many refreshes are asked for meanwhile, one follow-up covers them, as it reads
        // the sessions afresh.
        background.refreshWanted = true;
        return;
    }
    Condensation condensation = plannedCondensation(daySessions, force);
    if (condensation.result) {
        m_publisher.publish(m_timelineBlocks, std::move(*condensation.result), Field::TimelineBlocks);
        return;
    }
    startBackgroundCondensation(std::move(condensation));
}

// Must be called on the feed's thread with no wanted condensation running, as
// refreshCondensedTimeline ensures.
void TimelineFeed::startBackgroundCondensation(Condensation condensation)
{
    Background& background = *m_background;
    background.running = true;
    ++background.unfinished;
    const quint64 number = ++background.lastStarted;
    QObject* context = &background.context;
    // The worker gets the sessions alone; the feed is touched only back on its own thread.
    background.pool.start([input = std::move(condensation.input), context, number, this,
                           condensation = std::move(condensation)]() mutable {
        QList<TimelineDisplayBlock> condensed = TimelineDisplayBlock::buildBlocks(input);
        // The call is queued to the context's thread. Destroying the context discards calls still
        // waiting, so none reaches a feed that is gone.
        QMetaObject::invokeMethod(
            context,
            [this, number, condensation = std::move(condensation), condensed = std::move(condensed)] {
                Background& background = *m_background;
                // Counted down before the number is checked, so that dropped results count as
                // returned too.
                --background.unfinished;
                if (number != background.lastStarted)
                    return;
                // Cleared before the follow-up below, which would otherwise find a condensation
                // running and merely ask for yet another refresh.
                background.running = false;
                ErrorReport::HandlerScope scope(m_errors);
                m_publisher.publish(m_timelineBlocks, finishedCondensation(condensation, condensed),
                                    Field::TimelineBlocks);
                // The flag is taken and cleared first: the follow-up may start a new condensation,
                // during which it can be set again.
                if (std::exchange(background.refreshWanted, false))
                    refreshCondensedTimeline(m_sessions.sessionsForSelectedDay(m_clock.now()), false);
            },
            Qt::QueuedConnection);
    });
}

// Rebuilds the tail in the same way as the condensed timeline, but always inline and without the
// cache.
QList<TimelineDisplayBlock> TimelineFeed::granularTimelineBlocks(const QList<AppUsageSession>& sessions,
                                                                 bool force) const
{
    const auto build = [](const QList<AppUsageSession>& input) {
        return TimelineDisplayBlock::mergeAdjacentSameTarget(TimelineDisplayBlock::buildGranularBlocks(input, 0));
    };
    if (force || m_granularTimelineBlocks.size() < 2)
        return build(sessions);
    // With blocks ending at 9:10, 9:20 and 9:30, the first two stay and sessions starting from
    // 9:20 on are built again.
    const Date anchor = m_granularTimelineBlocks.at(m_granularTimelineBlocks.size() - 2).end;
    const QList<TimelineDisplayBlock> tail = build(sessionsStartingAtOrAfter(sessions, anchor));
    QList<TimelineDisplayBlock> blocks;
    blocks.reserve(m_granularTimelineBlocks.size() - 1 + tail.size());
    blocks.append(m_granularTimelineBlocks.first(m_granularTimelineBlocks.size() - 1));
    blocks.append(tail);
    return blocks;
}

// Returns whether the summary was made anew. Its interval is kept apart from the timeline's, so
// one can be due while the other is not.
bool TimelineFeed::refreshUsageSummary(Date now, bool force)
{
    if (!force && now - m_lastUsageSummaryRefreshAt < kRefreshInterval)
        return false;
    const QList<AppUsageSession> merged =
        mergingContiguousSessions(m_sessions.sessionsForSelectedDay(m_clock.now()), kMergeGap);
    QList<AppUsageTotal> rows;
    double total = 0;
    double leftOut = 0;
    for (const AppUsageTotal& row : usageTotals(labelledForDisplay(merged))) {
        // A row exactly at the minimum is left out. Were the minimum 60 seconds, rows of 300, 60
        // and 20 would give one row, a total of 300 and 80 left out.
        if (row.duration > kSummaryRowMinimumDuration) {
            rows.append(row);
            total += row.duration;
        } else {
            // A negative duration counts as zero, so it can't shrink the sum.
            leftOut += std::max(row.duration, 0.0);
        }
    }
    m_publisher.publish(m_usageSummaryTotals, std::move(rows), Field::UsageSummaryTotals);
    m_publisher.publish(m_usageSummaryTotalDuration, total, Field::UsageSummaryTotalDuration);
    m_publisher.publish(m_usageSummaryLeftOutDuration, leftOut, Field::UsageSummaryLeftOutDuration);
    m_lastUsageSummaryRefreshAt = now;
    return true;
}

// Puts the day's start hour into the version, so blocks cached under another hour are not asked
// for. Base 7 with hour 4 gives 704; hours stay below 100, so no two pairs share a number.
int TimelineFeed::cacheAlgorithmVersion() const
{
    return kCacheAlgorithmBaseVersion * 100 + m_day.startHour();
}

// Without a key, the selected day is meant. No database, no matching entry and a failed read all
// give nothing, and the callers then build the blocks themselves; only the failure shows an error.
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

// A failed write is shown and goes no further, so the caller's blocks stay usable.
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

// Works for whichever day contains the given date, without touching the published timeline. The
// key is therefore passed on explicitly instead of defaulting to the selected day's.
std::pair<QString, QList<CachedTimelineBlock>> TimelineFeed::cachedTimelineBlocks(Date dayContaining, Date now)
{
    const DateInterval day = m_day.interval(dayContaining);
    const QList<AppUsageSession> raw = mergingContiguousSessions(
        withoutIgnoredClippedTo(m_sessions.readSessionsIncludingActive(day, now), day), kMergeGap);
    // Taken from the merged sessions before relabelling, as in plannedCondensation, while the
    // cached blocks are built from relabelled ones.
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
    // The qualification is needed: inside the class, the bare name would find this method instead
    // of the free function.
    return vesper::makeUsageStatsReport(m_sessions.readSessionsIncludingActive(period, now), period, key, rowLimit,
                                        adultHostPredicate());
}

HistoryExport TimelineFeed::timelineHistoryCSV(Date now)
{
    // A store failure reaches the caller: no partial export is produced.
    return vesper::timelineHistoryCSV(m_sessions.wholeHistory(now), m_day.startHour(), m_day.calendar(),
                                      m_nsfwUsageLabel, adultHostPredicate());
}

// With no stored label the normalized fallback is published; it is not written to the store.
void TimelineFeed::loadNSFWUsageLabel()
{
    if (!m_store)
        return;
    const QString stored = m_store->string(kNSFWUsageLabelKey).value_or(QString());
    m_publisher.publish(m_nsfwUsageLabel, normalizedNSFWUsageLabel(stored), Field::NsfwUsageLabel);
}

// Returns whether the label changed. Nothing is rebuilt here: published blocks and totals keep the
// old label until they are refreshed, and the kept timeline blocks until a forced refresh.
bool TimelineFeed::setNSFWUsageLabel(const QString& label)
{
    const QString normalized = normalizedNSFWUsageLabel(label);
    // Compared after normalizing, so added spaces around the current label cause no write and no
    // clearing.
    if (normalized == m_nsfwUsageLabel)
        return false;
    m_publisher.publish(m_nsfwUsageLabel, normalized, Field::NsfwUsageLabel);
    if (m_store)
        m_errors.reportSettingsWrite(m_store->setString(kNSFWUsageLabelKey, normalized));
    // The fingerprints ignore the label, so entries holding the old one would still match if they
    // stayed.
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
