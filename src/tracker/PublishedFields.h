#pragma once

#include <QObject>

#include <concepts>
#include <functional>
#include <utility>

namespace vesper {

namespace tracker {
Q_NAMESPACE

/// The tracker's published fields, named in its change notifications.
enum class Field {
    SelectedDate,
    StoredSessions,
    ActiveApplicationName,
    ErrorMessage,
    ErrorNotices,
    LastRefresh,
    TimelineBlocks,
    GranularTimelineBlocks,
    UsageSummaryTotals,
    UsageSummaryTotalDuration,
    UsageSummaryLeftOutDuration,
    UsageLimitProgressByRecurringBlockID,
    BlockedApps,
    BlockedWebsites,
    HardBlockTargets,
    HardBlockSettings,
    AppGroups,
    SessionBlocks,
    RecurringBlocks,
    ActiveBlockEntries,
    ActiveRecurringBlockIDs,
    BedtimeSettings,
    DayBoundarySettings,
    DailyRecommendationRecords,
    BlockRuleEventRecords,
    PendingAgentBlockSuggestion,
    LatestAgentContextEvent,
    ProductivityLabels,
    ProductivityTrendsSnapshot,
    ProductivityTrendsRange,
    NsfwUsageLabel,
};
Q_ENUM_NS(Field)

/// How the tracker's collaborators publish: a field that they own changes only through publish, which tells the
/// tracker's observers when the value really changed.
class FieldPublisher
{
public:
    explicit FieldPublisher(std::function<void(Field)> notify) : m_notify(std::move(notify)) {}

    /// Stores the value and sends the change notice, unless it equals what is stored.
    template <typename T> void publish(T& member, T value, Field field) const
    {
        if constexpr (std::equality_comparable<T>) {
            if (member == value)
                return;
        }
        member = std::move(value);
        m_notify(field);
    }

    /// Sends the change notice of a field changed in place.
    void changed(Field field) const { m_notify(field); }

private:
    std::function<void(Field)> m_notify;
};

} // namespace tracker

} // namespace vesper
