/*
 * Moves the running session into stored history and refills the published figures from it. A
 * finished session goes to the database first and then, if it touches the selected day, straight
 * into the in-memory list, so that list can grow without a fetch. The saved interval is handed
 * back so that shouldReloadAfterSessionSave can decide on a reload. A reload replaces the list
 * first, then stamps the refresh time, then rebuilds what is derived from both.
 */
#include "tracker/AppUsageTracker.h"

#include "tracking/WebsiteAddress.h"
#include "tracking/UsageDatabase.h"

namespace vesper {

namespace {

/// Both intervals closed: touching at an instant counts.
bool intersects(const DateInterval& a, const DateInterval& b)
{
    return a.start <= b.end && b.start <= a.end;
}

} // namespace

// With continuing, the session is split at end: one that began at 10:00 and is finished at 10:05
// is stored as 10:00 to 10:05, and the same application and address go on from 10:05. The interval
// is returned even when the insert failed or there is no database.
std::optional<DateInterval> AppUsageTracker::finishActiveSession(Date end, bool continuing)
{
    if (!m_activeSession)
        return std::nullopt;
    const ActiveSession session = *m_activeSession;
    // A session of no length, or one whose end precedes its start, is not stored; a continuing one
    // keeps its first start.
    if (end <= session.start) {
        if (!continuing)
            m_activeSession.reset();
        return std::nullopt;
    }

    const AppUsageSession finished{QUuid::createUuid(), session.appName, session.bundleIdentifier,
                                   hostOnlyURLString(session.focusedURL), session.start, end};
    if (m_database) {
        try {
            m_database->insertSession(finished);
        } catch (const UsageDatabaseError& error) {
            setErrorMessage(QStringLiteral("Saving usage failed: ") + error.description());
            // reloadUsage sets the error message from this field, so a failure not kept here would
            // vanish at the next successful reload.
            m_errorKeptThroughReload = m_errorMessage;
        }
    }

    const DateInterval saved{session.start, end};
    if (continuing)
        m_activeSession = ActiveSession{session.appName, session.bundleIdentifier, session.focusedURL, end};
    else
        m_activeSession.reset();

    if (intersects(saved, usageDayInterval(m_selectedDate)))
        appendStoredSession(finished);
    return saved;
}

void AppUsageTracker::appendStoredSession(const AppUsageSession& session)
{
    // Keeps the list ordered by start, then end; a session equal to a stored one goes after it.
    const auto sortsAfter = [&](const AppUsageSession& stored) {
        return stored.start > session.start || (stored.start == session.start && stored.end > session.end);
    };
    // In place: the day's list can be long, and a new session always changes it.
    m_storedSessions.insert(std::find_if(m_storedSessions.begin(), m_storedSessions.end(), sortsAfter), session);
    Q_EMIT publishedFieldChanged(Field::StoredSessions);
}

bool AppUsageTracker::shouldReloadAfterSessionSave(const std::optional<DateInterval>& savedInterval, Date now) const
{
    const DateInterval selectedDay = usageDayInterval(m_selectedDate);
    if (savedInterval && intersects(*savedInterval, selectedDay))
        return true;
    return selectedDay.contains(now);
}

void AppUsageTracker::beginActiveSession(ActiveSession session)
{
    m_activeSession = std::move(session);
}

void AppUsageTracker::reloadUsage(bool forceTimelineRefresh, bool forceSummaryRefresh)
{
    // Without a database the list is emptied and everything is rebuilt, whatever the force flags
    // say.
    if (!m_database) {
        publish(m_storedSessions, {}, Field::StoredSessions);
        publish(m_lastRefresh, now(), Field::LastRefresh);
        refreshTimeline(m_lastRefresh, true);
        refreshUsageSummary(m_lastRefresh, true);
        publish(m_productivityTrendsSnapshot,
                std::optional(makeProductivityTrendsSnapshot(m_lastRefresh, m_productivityTrendsRange)),
                Field::ProductivityTrendsSnapshot);
        m_lastTrendsRefreshAt = m_lastRefresh;
        return;
    }

    try {
        QList<AppUsageSession> sessions = m_database->fetchSessions(usageDayInterval(m_selectedDate));
        publish(m_storedSessions, std::move(sessions), Field::StoredSessions);
        // A failure that the same handler just reported stays visible through this reload.
        setErrorMessage(m_errorKeptThroughReload);
    } catch (const UsageDatabaseError& error) {
        publish(m_storedSessions, {}, Field::StoredSessions);
        setErrorMessage(QStringLiteral("Loading usage failed: ") + error.description());
    }
    publish(m_lastRefresh, now(), Field::LastRefresh);
    refreshTimeline(m_lastRefresh, forceTimelineRefresh);
    refreshUsageSummary(m_lastRefresh, forceSummaryRefresh);
    refreshProductivityTrendsIfDue(m_lastRefresh, false);
}

} // namespace vesper
