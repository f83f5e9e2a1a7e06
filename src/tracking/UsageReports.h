#pragma once

#include "model/Calendar.h"
#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteAddress.h"
#include "tracking/WebsiteUsageTotal.h"

#include <QList>
#include <QString>

namespace vesper {

/// The name under which every website of the adult-site list is reported.
inline constexpr char kNSFWWebsitesName[] = "NSFW Websites";

/// The time per application, the time per website and the total of one period.
struct UsageStatsReport
{
    /// The period's name: "today", "past_7_days", "past_30_days", or the caller's own key.
    QString key;
    Date start;
    Date end;
    /// Per bundle identifier, longest first, at most the row limit.
    QList<AppUsageTotal> appTotals;
    /// Per website host (listed adult sites gathered under kNSFWWebsitesName), longest first, at most the row limit.
    QList<WebsiteUsageTotal> websiteTotals;
    /// Seconds of all tracked use in the period, whatever the row limit cut.
    double totalDuration = 0;
    // No equality: application totals have none.
};

/// A named period that a report covers.
struct ReportPeriod
{
    QString key;
    DateInterval period;

    bool operator==(const ReportPeriod&) const = default;
};

/// The report of one period over the given sessions (the open one included), which need not lie inside it: every
/// session is clipped to the period. Ignored applications are left out. Application time is not relabelled: time on
/// an adult site counts for the browser that showed it, and only the website list gathers such hosts into one row.
UsageStatsReport makeUsageStatsReport(const QList<AppUsageSession>& sessionsIncludingActive, const DateInterval& period,
                                      const QString& key, qint64 rowLimit, const HostPredicate& isAdultHost);

/// "today" (from the start of the current usage day), "past_7_days" and "past_30_days", in this order, all ending at
/// now.
QList<ReportPeriod> standardReportPeriods(Date now, int startHour, const Calendar& calendar);

} // namespace vesper
