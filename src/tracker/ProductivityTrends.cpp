#include "tracker/AppUsageTracker.h"

namespace vesper {

AppUsageTracker::ProductivityTrendsSnapshot AppUsageTracker::makeProductivityTrendsSnapshot(Date now,
                                                                                          ProductivityTrendsRange range)
{
    // The analysis proper belongs to the trends page; until it runs, a snapshot states only what was asked.
    ProductivityTrendsSnapshot snapshot;
    snapshot.generatedAt = now;
    snapshot.range = range;
    snapshot.periodEnd = now;
    snapshot.periodStart = now;
    snapshot.minimumTrackedDuration = trendsMinimumTrackedDuration;
    return snapshot;
}

} // namespace vesper
