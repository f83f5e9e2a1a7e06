/*
 * Turns recorded sessions, together with the one still running, into the usage reports and the
 * history export. Both public methods read the clock once and use that instant throughout, so the
 * periods, the sessions and the end given to the running session agree. The start hour and
 * calendar of the tracker go into both.
 */
#include "tracker/AppUsageTracker.h"

#include "tracking/HistoryExport.h"
#include "tracking/UsageDatabase.h"

namespace vesper {

QList<UsageStatsReport> AppUsageTracker::usageStatsReports(qint64 rowLimit)
{
    const Date now = this->now();
    QList<UsageStatsReport> reports;
    for (const ReportPeriod& period : standardReportPeriods(now, static_cast<int>(m_dayBoundarySettings.startHour), m_calendar))
        reports.append(makeUsageStatsReport(period.period, period.key, rowLimit, now));
    return reports;
}

UsageStatsReport AppUsageTracker::makeUsageStatsReport(const DateInterval& period, const QString& key, qint64 rowLimit,
                                                       Date now)
{
    return vesper::makeUsageStatsReport(sessionsIncludingActive(period, now), period, key, rowLimit,
                                        adultHostPredicate());
}

HistoryExport AppUsageTracker::timelineHistoryCSV()
{
    const Date now = this->now();
    // A store failure reaches the caller: no partial export is produced.
    QList<AppUsageSession> sessions =
        m_database ? m_database->fetchSessions({Date::distantPast(), Date::distantFuture()}) : m_storedSessions;
    // The running session is added only when it began before now, so a session of no length or of
    // negative length stays out.
    if (m_activeSession && now > m_activeSession->start)
        sessions.append(*activeSessionUntil(now));
    return vesper::timelineHistoryCSV(sessions, static_cast<int>(m_dayBoundarySettings.startHour), m_calendar,
                                      m_nsfwUsageLabel, adultHostPredicate());
}

} // namespace vesper
