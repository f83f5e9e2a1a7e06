#pragma once

#include "model/ProductivityValues.h"
#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "trends/RoutineInsights.h"
#include "trends/TrendsClock.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vesper::trends {

/// A target's time over a period, under the title and kind of its first session.
struct TargetAggregate
{
    QString key{};
    QString title{};
    ProductivityTarget::Kind kind = ProductivityTarget::Kind::app;
    double duration = 0;

    bool operator==(const TargetAggregate&) const = default;
};

/// Target totals in the order the targets were first seen, found by key.
struct TargetTotals
{
    QList<TargetAggregate> aggregates{};
    QHash<QString, qsizetype> indexByKey{};

    const TargetAggregate* find(const QString& key) const;
};

/// Everything one period gives: its totals, targets, buckets, heatmap and insights.
struct PeriodAnalysis
{
    ProductivityPeriodTotals totals;
    TargetTotals targetTotals;
    QList<ProductivityTarget> topTargets;
    QList<ProductivityDayBucket> dailyBuckets;
    QList<ProductivityTimeBucket> weekdayBuckets;
    QList<ProductivityTimeBucket> hourBuckets;
    QList<ProductivityHeatmapCell> heatmapCells;
    ProductivityRoutineInsights routineInsights;
    ProductivityFocusInsights focusInsights;
};

/// At most this many targets are listed as the most used.
inline constexpr qsizetype kTopTargetCount = 20;
/// A target whose time changed by less than this is no movement.
inline constexpr double kMovementThreshold = 300;

/// Analyses the sessions of one period: already clipped to it, sorted by start and free of overlaps. Each session is
/// cut at clock hours and usage days; weekday and heatmap durations are averages over the usage days that had time
/// in that slot, hour durations are totals.
PeriodAnalysis analyzeProductivityPeriod(const QList<AppUsageSession>& sessions, const DateInterval& period,
                                         const QHash<QString, ProductivityLabel>& labels, TrendsClock& clock);

/// One bucket per usage day from the day holding the period's start to the period's end, oldest first; days without
/// time are there with zeros.
QList<ProductivityDayBucket> makeDailyBuckets(const QList<TrendsDay>& days, const DateInterval& period,
                                              int dayStartHour, const Calendar& calendar);

/// The hour written as the locale writes a short time, "9:00 AM".
QString hourBucketLabel(int hour);
/// The locale's short weekday names, Monday first.
QStringList mondayFirstWeekdaySymbols();

/// Targets whose time changed by at least 300 s against the previous period, largest change first; nothing without
/// a previous period.
QList<ProductivityTargetMovement> makeTargetMovements(const TargetTotals& current,
                                                      const std::optional<TargetTotals>& previous);

} // namespace vesper::trends
