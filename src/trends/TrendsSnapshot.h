#pragma once

#include "model/ProductivityValues.h"
#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteAddress.h"
#include "trends/TrendsSnapshotInputs.h"

#include <QList>
#include <QString>

namespace vesper::trends {

/// The history a trends snapshot reads: ignored applications and empty sessions dropped, adult sites under the NSFW
/// label, sessions of one target at most 1 s apart joined, and overlaps resolved; sorted by start.
QList<AppUsageSession> preparedTrendHistory(const QList<AppUsageSession>& sessions, const QString& nsfwUsageLabel,
                                            const HostPredicate& isAdultHost);

/// The day n calendar days after the instant's day, at the same wall-clock time (a time in a gap moves to its end).
Date addingCalendarDays(Date instant, int days, const Calendar& calendar);

/// The start of the range's current period: today's usage day and the days before it, or the first session of the
/// prepared history for all time; never after now.
Date trendsPeriodStart(ProductivityTrendsRange range, Date now, const QList<AppUsageSession>& preparedHistory,
                       int dayStartHour, const Calendar& calendar);

/// The trends of the range from the whole history, read afresh: the current period, the previous period of the same
/// length one range earlier (none for all time), the lifetime total and the rules under pressure.
ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(const TrendsSnapshotInputs& inputs);

/// The snapshot from an already prepared history.
ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(const TrendsSnapshotInputs& inputs,
                                                          const QList<AppUsageSession>& preparedHistory);

/// The builder the tracker makes its snapshots with. It keeps the prepared history of one lineage of stored
/// sessions between builds, so that a build prepares only what was stored since; its snapshots equal those made
/// afresh.
TrendsSnapshotBuilder trendsSnapshotBuilder();

} // namespace vesper::trends
