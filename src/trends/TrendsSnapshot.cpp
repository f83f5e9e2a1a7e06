#include "trends/TrendsSnapshot.h"

#include "model/DayBoundary.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/SessionTransforms.h"
#include "trends/BlockFriction.h"
#include "trends/PeriodAnalysis.h"
#include "trends/TrendsClock.h"

#include <cmath>

namespace vesper::trends {

namespace {

/// Sessions of one application at most this far apart count as one.
constexpr double kMergeGap = 1;

int rangeDays(ProductivityTrendsRange range)
{
    switch (range) {
    case ProductivityTrendsRange::sevenDays:
        return 7;
    case ProductivityTrendsRange::thirtyDays:
        return 30;
    case ProductivityTrendsRange::ninetyDays:
        return 90;
    case ProductivityTrendsRange::allTime:
        break;
    }
    return 0;
}

QList<AppUsageSession> clippedTo(const QList<AppUsageSession>& sessions, const DateInterval& interval)
{
    QList<AppUsageSession> clipped;
    for (const AppUsageSession& session : sessions) {
        if (session.end <= interval.start || session.start >= interval.end)
            continue;
        if (std::optional<AppUsageSession> part = session.clipped(interval))
            clipped.append(std::move(*part));
    }
    return clipped;
}

} // namespace

QList<AppUsageSession> preparedTrendHistory(const QList<AppUsageSession>& sessions, const QString& nsfwUsageLabel,
                                            const HostPredicate& isAdultHost)
{
    QList<AppUsageSession> kept;
    kept.reserve(sessions.size());
    for (const AppUsageSession& session : sessions) {
        if (isIgnoredApplication(session.bundleIdentifier, session.appName) || !(session.end - session.start > 0))
            continue;
        kept.append(session);
    }
    const QList<AppUsageSession> labelled = applyingNSFWUsageLabel(kept, nsfwUsageLabel, isAdultHost);
    return resolvingOverlaps(mergingContiguousSessions(labelled, kMergeGap));
}

Date addingCalendarDays(Date instant, int days, const Calendar& calendar)
{
    const double whole = std::floor(instant.secondsSince1970());
    const QTime time = calendar.localTime(Date(whole));
    const Date minute = calendar.instantAt(calendar.localDate(Date(whole)).addDays(days), time.hour(), time.minute());
    return minute + (time.second() + (instant.secondsSince1970() - whole));
}

Date trendsPeriodStart(ProductivityTrendsRange range, Date now, const QList<AppUsageSession>& preparedHistory,
                       int dayStartHour, const Calendar& calendar)
{
    const Date todayStart = dayStart(now, dayStartHour, calendar);
    Date candidate = todayStart;
    if (range == ProductivityTrendsRange::allTime) {
        if (!preparedHistory.isEmpty())
            candidate = preparedHistory.constFirst().start;
    } else {
        candidate = addingCalendarDays(todayStart, 1 - rangeDays(range), calendar);
    }
    return std::min(candidate, now);
}

ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(const tracker::TrendsSnapshotInputs& inputs)
{
    QList<AppUsageSession> history = inputs.storedSessions;
    if (inputs.activeSession)
        history.append(*inputs.activeSession);
    return makeProductivityTrendsSnapshot(inputs,
                                          preparedTrendHistory(history, inputs.nsfwUsageLabel, inputs.isAdultHost));
}

ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(const tracker::TrendsSnapshotInputs& inputs,
                                                          const QList<AppUsageSession>& preparedHistory)
{
    const Date now = inputs.now;
    const int startHour = inputs.dayStartHour;
    double lifetime = 0;
    for (const AppUsageSession& session : preparedHistory)
        lifetime += std::max(0.0, session.end - session.start);

    const DateInterval current{trendsPeriodStart(inputs.range, now, preparedHistory, startHour, inputs.calendar), now};
    std::optional<DateInterval> previous;
    if (const int days = rangeDays(inputs.range); days > 0) {
        previous = DateInterval{addingCalendarDays(current.start, -days, inputs.calendar),
                                addingCalendarDays(current.end, -days, inputs.calendar)};
    }

    TrendsClock clock(inputs.calendar, startHour, {previous ? previous->start : current.start, now});
    const PeriodAnalysis analysis =
        analyzeProductivityPeriod(clippedTo(preparedHistory, current), current, inputs.labels, clock);
    std::optional<PeriodAnalysis> previousAnalysis;
    if (previous) {
        previousAnalysis =
            analyzeProductivityPeriod(clippedTo(preparedHistory, *previous), *previous, inputs.labels, clock);
    }

    ProductivityTrendsSnapshot snapshot;
    snapshot.generatedAt = now;
    snapshot.range = inputs.range;
    snapshot.periodStart = current.start;
    snapshot.periodEnd = now;
    if (previousAnalysis)
        snapshot.previousPeriodTotals = previousAnalysis->totals;
    snapshot.lifetimeTrackedDuration = lifetime;
    snapshot.totalTrackedDuration = analysis.totals.trackedDuration;
    snapshot.minimumTrackedDuration = tracker::TrendsFeed::kMinimumTrackedDuration;
    snapshot.productiveDuration = analysis.totals.productiveDuration;
    snapshot.neutralDuration = analysis.totals.neutralDuration;
    snapshot.distractingDuration = analysis.totals.distractingDuration;
    snapshot.topTargets = analysis.topTargets;
    snapshot.dailyBuckets = analysis.dailyBuckets;
    snapshot.weekdayBuckets = analysis.weekdayBuckets;
    snapshot.hourBuckets = analysis.hourBuckets;
    snapshot.heatmapCells = analysis.heatmapCells;
    snapshot.routineInsights = analysis.routineInsights;
    snapshot.focusInsights = analysis.focusInsights;
    snapshot.targetMovements = makeTargetMovements(
        analysis.targetTotals, previousAnalysis ? std::optional(previousAnalysis->targetTotals) : std::nullopt);
    snapshot.blockFrictionInsights =
        blockFrictionInsights(inputs.blockRuleEvents, current.start, now, startHour, inputs.calendar);
    return snapshot;
}

tracker::TrendsSnapshotBuilder trendsSnapshotBuilder()
{
    return [](const tracker::TrendsSnapshotInputs& inputs) { return makeProductivityTrendsSnapshot(inputs); };
}

} // namespace vesper::trends
