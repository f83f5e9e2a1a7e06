#pragma once

#include "platform/Date.h"

namespace vesper {

namespace platform {
class Clock;
} // namespace platform

namespace tracker {

class FieldPublisher;
class SessionRecorder;
class TimelineFeed;
class TrendsFeed;

/// The day's refresh: the selected day's sessions read again, and what shows them (the timeline, the usage summary,
/// the trends) refreshed as of the refresh time, which it publishes. A part beside the tracking loop, which asks for it
/// at its start, after a saved session and at a rollover; the tracker asks for it after its own changes.
class DayRefresh
{
public:
    DayRefresh(SessionRecorder& sessions, TimelineFeed& timeline, TrendsFeed& trends, const FieldPublisher& publisher,
               const platform::Clock& clock);
    /// The loop's tests stand in one that notes what the loop asked for.
    virtual ~DayRefresh() = default;
    DayRefresh(const DayRefresh&) = delete;
    DayRefresh& operator=(const DayRefresh&) = delete;

    Date lastRefresh() const { return m_lastRefresh; }
    void publishLastRefresh(Date now);

    /// Reads the selected day's sessions again and refreshes what shows them.
    virtual void reload(bool forceTimelineRefresh, bool forceSummaryRefresh);
    /// The reload after a session was saved: the day is read again only when the sessions held for it may differ from
    /// the store's. The switch that saved the session has just published its refresh time: none is published again.
    virtual void afterSessionSave();
    /// The usage summary, and the trends when it changed.
    virtual void refreshSummary(Date now, bool force);

private:
    void refreshViews(bool forceTimelineRefresh, bool forceSummaryRefresh);

    SessionRecorder& m_sessions;
    TimelineFeed& m_timeline;
    TrendsFeed& m_trends;
    const FieldPublisher& m_publisher;
    const platform::Clock& m_clock;
    Date m_lastRefresh;
};

} // namespace tracker

} // namespace vesper
