/*
 * Brings the day's views up to date in a fixed order: sessions first, then the refresh time, then
 * the timeline, summary and trends, which are all computed as of that time. Refreshing a view
 * before the sessions are read would show the old day.
 */
#include "tracker/DayRefresh.h"

#include "platform/Clock.h"
#include "tracker/PublishedFields.h"
#include "tracker/SessionRecorder.h"
#include "tracker/TimelineFeed.h"
#include "tracker/TrendsFeed.h"

namespace vesper::tracker {

DayRefresh::DayRefresh(SessionRecorder& sessions, TimelineFeed& timeline, TrendsFeed& trends,
                       const FieldPublisher& publisher, const platform::Clock& clock)
    : m_sessions(sessions), m_timeline(timeline), m_trends(trends), m_publisher(publisher), m_clock(clock),
      m_lastRefresh(clock.now())
{
}

void DayRefresh::publishLastRefresh(Date now)
{
    m_publisher.publish(m_lastRefresh, now, Field::LastRefresh);
}

void DayRefresh::reload(bool forceTimelineRefresh, bool forceSummaryRefresh)
{
    m_sessions.reloadStoredSessions();
    publishLastRefresh(m_clock.now());
    refreshViews(forceTimelineRefresh, forceSummaryRefresh);
}

void DayRefresh::afterSessionSave()
{
    m_sessions.refreshStoredSessions();
    refreshViews(false, false);
}

void DayRefresh::refreshSummary(Date now, bool force)
{
    // The trends follow only when the summary reports a change.
    if (m_timeline.refreshUsageSummary(now, force))
        m_trends.refreshIfDue(now, false);
}

void DayRefresh::refreshViews(bool forceTimelineRefresh, bool forceSummaryRefresh)
{
    // Without a database both refreshes are forced whatever the caller asked, and the trends
    // snapshot is replaced outright instead of waiting until it is due.
    m_timeline.refreshTimeline(m_lastRefresh, m_sessions.database() ? forceTimelineRefresh : true);
    refreshSummary(m_lastRefresh, m_sessions.database() ? forceSummaryRefresh : true);
    if (m_sessions.database())
        m_trends.refreshIfDue(m_lastRefresh, false);
    else
        m_trends.replaceSnapshot(m_lastRefresh);
}

} // namespace vesper::tracker
