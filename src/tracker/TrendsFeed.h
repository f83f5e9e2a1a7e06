#pragma once

#include "model/Calendar.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "platform/Date.h"
#include "tracker/ErrorReport.h"
#include "tracker/PublishedFields.h"
#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteAddress.h"
#include "trends/TrendsSnapshotInputs.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QThreadPool;

namespace vesper {

class UsageDatabase;

namespace platform {
class KeyValueStore;
}

namespace tracker {

class RuleBook;
class SessionRecorder;
class TimelineFeed;
class UsageDay;

// The snapshot's inputs and builder belong to the trends analysis; the feed gathers the one and calls the other.
using trends::normalizedProductivityKey;
using trends::TrendsSnapshotBuilder;
using trends::TrendsSnapshotInputs;

/// The productivity trends: the labels the user gave applications and sites (kept in the store), the range shown,
/// and the snapshot, refreshed at most every five minutes unless forced. The snapshot comes from the builder it is
/// given; without one, a snapshot states only what was asked.
class TrendsFeed
{
public:
    static constexpr double kRefreshInterval = 300;
    static constexpr double kMinimumTrackedDuration = trends::kMinimumTrackedDuration;
    static inline const QString kProductivityLabelsKey = QStringLiteral("vesper.productive-targets.v1");

    /// The store keeps the labels; without one they live in memory only.
    TrendsFeed(platform::KeyValueStore* store, SessionRecorder& sessions, const UsageDay& day, TimelineFeed& timeline,
               const RuleBook& rules, ErrorReport& errors, const FieldPublisher& publisher);
    ~TrendsFeed();

    void setBuilder(TrendsSnapshotBuilder builder) { m_builder = std::move(builder); }
    /// From now on the published snapshot is built on a worker thread of its own, with this builder and its own
    /// read-only connection to the store, so that reading the whole history never holds up the window: until the
    /// first one is done there is no snapshot (the trends page shows it loading). Needs a store. The builder given
    /// to setBuilder still serves makeSnapshot, on the caller's thread. `afterTakenIn` runs after each published
    /// snapshot, once what the slots that took it in queued has run.
    void buildInBackground(TrendsSnapshotBuilder builder, std::function<void()> afterTakenIn = {});
    /// While held, the background builds wait; what was asked for meanwhile is built, once, when let go.
    void holdBackgroundBuilds(bool held);

    const QHash<QString, ProductivityLabel>& productivityLabels() const { return m_productivityLabels; }
    /// The label stored under the normalised key; neutral when there is none.
    ProductivityLabel label(const QString& key) const;
    const std::optional<ProductivityTrendsSnapshot>& snapshot() const { return m_snapshot; }
    ProductivityTrendsRange range() const { return m_range; }
    Date lastRefreshAt() const { return m_lastRefreshAt; }

    void loadProductivityLabels();
    /// Writes the labels; a failure is silent, and the next change writes them again.
    void saveProductivityLabels();
    /// Stores the label under the normalised key, saves and rebuilds now. An empty key does nothing.
    void setLabel(ProductivityLabel label, const QString& key, Date now);
    /// Stores the labels that change (never over a stored one unless asked), then saves and rebuilds now when any
    /// did.
    void applyLabels(const QHash<QString, ProductivityLabel>& labels, bool overwriteExisting, Date now);
    /// A new range is rebuilt now; the range shown already is only refreshed when due.
    void setRange(ProductivityTrendsRange range, Date now);

    /// Replaces the snapshot unless the last one is under five minutes old and nothing forces it.
    void refreshIfDue(Date now, bool force);
    void replaceSnapshot(Date now);
    ProductivityTrendsSnapshot makeSnapshot(Date now, ProductivityTrendsRange range) const;
    /// What a snapshot is built from now. A failing read of the store is shown and leaves the stored sessions out.
    TrendsSnapshotInputs snapshotInputs(Date now, ProductivityTrendsRange range) const;
    /// The stored history up to now: every stored session, or the selected day's without a store.
    QList<AppUsageSession> loadStoredSessions(Date now) const { return readStoredSessions(now).sessions; }
    /// Reads the store again from scratch at the next build; for when sessions were deleted.
    void forgetStoredHistory() const;

    /// The stored sessions as last read: each build reads only the rows stored since, while the store only grows.
    struct StoredHistory
    {
        QList<AppUsageSession> sessions{};
        quint64 lineage = 0;
        qint64 lastRowId = 0;
        qint64 count = 0;
        Date latestStart = Date::distantPast();
        /// How many of the lineage's first sessions were let go of, since the builder keeps them.
        qsizetype omitted = 0;
    };

private:
    struct StoredSessions
    {
        QList<AppUsageSession> sessions{};
        quint64 lineage = 0;
    };
    struct Background;
    StoredSessions readStoredSessions(Date now) const;
    /// Everything but the stored sessions.
    TrendsSnapshotInputs inputsWithoutStoredSessions(Date now, ProductivityTrendsRange range) const;
    void startBackgroundBuild();
    void finishBackgroundBuild(ProductivityTrendsSnapshot snapshot, const std::optional<QString>& failure);

    platform::KeyValueStore* m_store;
    SessionRecorder& m_sessions;
    const UsageDay& m_day;
    TimelineFeed& m_timeline;
    const RuleBook& m_rules;
    ErrorReport& m_errors;
    const FieldPublisher& m_publisher;
    TrendsSnapshotBuilder m_builder;
    QHash<QString, ProductivityLabel> m_productivityLabels;
    std::optional<ProductivityTrendsSnapshot> m_snapshot;
    ProductivityTrendsRange m_range = ProductivityTrendsRange::thirtyDays;
    Date m_lastRefreshAt = Date::distantPast();
    mutable StoredHistory m_history;
    mutable quint64 m_lastLineage = 0;
    std::unique_ptr<Background> m_background;
};

} // namespace tracker

} // namespace vesper
