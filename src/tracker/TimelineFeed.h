#pragma once

#include "platform/Date.h"
#include "tracker/ErrorReport.h"
#include "tracker/PublishedFields.h"
#include "tracker/SessionRecorder.h"
#include "tracker/UsageDay.h"
#include "tracking/CachedTimelineBlock.h"
#include "tracking/HistoryExport.h"
#include "tracking/TimelineCacheFingerprint.h"
#include "tracking/TimelineCondensation.h"
#include "tracking/UsageReports.h"
#include "tracking/WebsiteAddress.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace vesper {

class AdultSiteBlocklist;

namespace platform {
class Clock;
class KeyValueStore;
} // namespace platform

namespace tracker {

/// What the screens show of the recorded usage: the selected day's condensed and granular timelines (with the
/// condensed blocks cached per day in the store), the usage summary, the usage reports and the history export,
/// all under the NSFW label that adult sites are shown with.
class TimelineFeed
{
public:
    /// Refreshes come at most this often unless forced.
    static constexpr double kRefreshInterval = 60;
    /// Summary rows of this many seconds or less are left out.
    static constexpr double kSummaryRowMinimumDuration = 60;
    static constexpr int kCacheAlgorithmBaseVersion = 3;
    static inline const QString kNSFWUsageLabelKey = QStringLiteral("vesper.nsfw-usage-label.v1");

    /// The store keeps the NSFW label; without one the label lives in memory only.
    TimelineFeed(SessionRecorder& sessions, const UsageDay& day, const platform::Clock& clock,
                 AdultSiteBlocklist& adultSites, platform::KeyValueStore* store, ErrorReport& errors,
                 const FieldPublisher& publisher);
    ~TimelineFeed();

    /// From now on the condensation of a refresh runs on a worker thread of its own, and the condensed timeline is
    /// published (and cached) when it is done, as the same refresh would have published it at once.
    void condenseInBackground();
    /// A condensation handed to the worker has not come back yet.
    bool isCondensing() const;

    const QList<TimelineDisplayBlock>& timelineBlocks() const { return m_timelineBlocks; }
    const QList<TimelineDisplayBlock>& granularTimelineBlocks() const { return m_granularTimelineBlocks; }
    const QList<AppUsageTotal>& usageSummaryTotals() const { return m_usageSummaryTotals; }
    double usageSummaryTotalDuration() const { return m_usageSummaryTotalDuration; }
    /// The use of the targets too short for a row of the summary: the day had it, though the rows leave it out.
    double usageSummaryLeftOutDuration() const { return m_usageSummaryLeftOutDuration; }
    const QString& nsfwUsageLabel() const { return m_nsfwUsageLabel; }

    /// Rebuilds both timelines, unless the last refresh is under a minute old and nothing forces it.
    void refreshTimeline(Date now, bool force);
    /// The selected day condensed; only the tail after the second-to-last block is condensed again unless forced.
    QList<TimelineDisplayBlock> condensedTimelineBlocks(bool force, Date now);
    QList<TimelineDisplayBlock> granularTimelineBlocks(const QList<AppUsageSession>& sessions, bool force) const;
    /// True when the summary was rebuilt.
    bool refreshUsageSummary(Date now, bool force);

    std::optional<QList<TimelineDisplayBlock>> loadCachedTimeline(const std::optional<QString>& dayKey,
                                                                  const TimelineCacheFingerprint& fingerprint);
    void saveCachedTimeline(const QList<TimelineDisplayBlock>& blocks, const std::optional<QString>& dayKey,
                            const TimelineCacheFingerprint& fingerprint);
    /// The day key and the condensed blocks of the usage day that holds the date, through the cache. These
    /// readers throw UsageDatabaseError when the store cannot be read.
    std::pair<QString, QList<CachedTimelineBlock>> cachedTimelineBlocks(Date dayContaining, Date now);
    /// 300 plus the day-boundary start hour.
    int cacheAlgorithmVersion() const;

    /// "today", "past_7_days" and "past_30_days", each list cut to the row limit.
    QList<UsageStatsReport> usageStatsReports(qint64 rowLimit, Date now);
    UsageStatsReport makeUsageStatsReport(const DateInterval& period, const QString& key, qint64 rowLimit, Date now);
    /// The whole history as CSV; throws UsageDatabaseError when the store cannot be read.
    HistoryExport timelineHistoryCSV(Date now);

    void loadNSFWUsageLabel();
    /// Stores the label and drops the cached timelines that show the old one. False when the normalised label is
    /// the one in use.
    bool setNSFWUsageLabel(const QString& label);
    HostPredicate adultHostPredicate() const;
    /// Why adult sites cannot be told apart now (the list failed to load or is empty); nothing when they can.
    std::optional<QString> adultSiteListUnavailableText();

private:
    /// What a refresh of the condensed timeline does: either its result, or the sessions to condense and what the
    /// condensed tail is put after.
    struct Condensation
    {
        std::optional<QList<TimelineDisplayBlock>> result;
        QList<TimelineDisplayBlock> kept;
        QList<AppUsageSession> input;
        TimelineCacheFingerprint fingerprint;
    };
    struct Background;

    QList<TimelineDisplayBlock> condensedTimelineBlocks(const QList<AppUsageSession>& daySessions, bool force);
    Condensation plannedCondensation(const QList<AppUsageSession>& daySessions, bool force);
    QList<TimelineDisplayBlock> finishedCondensation(const Condensation& condensation,
                                                     const QList<TimelineDisplayBlock>& condensed);
    void refreshCondensedTimeline(const QList<AppUsageSession>& daySessions, bool force);
    void startBackgroundCondensation(Condensation condensation);
    QList<AppUsageSession> labelledForDisplay(const QList<AppUsageSession>& sessions) const;

    SessionRecorder& m_sessions;
    const UsageDay& m_day;
    const platform::Clock& m_clock;
    AdultSiteBlocklist& m_adultSites;
    platform::KeyValueStore* m_store;
    ErrorReport& m_errors;
    const FieldPublisher& m_publisher;

    QList<TimelineDisplayBlock> m_timelineBlocks;
    QList<TimelineDisplayBlock> m_granularTimelineBlocks;
    QList<AppUsageTotal> m_usageSummaryTotals;
    double m_usageSummaryTotalDuration = 0;
    double m_usageSummaryLeftOutDuration = 0;
    QString m_nsfwUsageLabel = QStringLiteral("nsfw");
    Date m_lastTimelineRefreshAt = Date::distantPast();
    Date m_lastUsageSummaryRefreshAt = Date::distantPast();
    std::unique_ptr<Background> m_background;
};

/// The label trimmed; "nsfw" when nothing remains, else its first 40 characters.
QString normalizedNSFWUsageLabel(const QString& label);

} // namespace tracker

} // namespace vesper
