#include "tracker/SessionRecorder.h"

#include "platform/Logging.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/DurationFormat.h"
#include "tracking/FreshId.h"
#include "tracking/UsageDatabase.h"
#include "tracking/WebsiteAddress.h"

#include <QUuid>

#include <algorithm>

namespace vesper::tracker {

namespace {

/// Both intervals closed: touching at an instant counts.
bool intersects(const DateInterval& a, const DateInterval& b)
{
    return a.start <= b.end && b.start <= a.end;
}

/// The session as stored in these parts of it: the first keeps its id.
QList<AppUsageSession> partsOf(const AppUsageSession& session, const QList<DateInterval>& parts)
{
    QList<AppUsageSession> sessions;
    sessions.reserve(parts.size());
    for (const DateInterval& part : parts) {
        AppUsageSession each = session;
        if (!sessions.isEmpty())
            each.id = freshId();
        each.start = part.start;
        each.end = part.end;
        sessions.append(std::move(each));
    }
    return sessions;
}

/// What the banner says of the use not recorded since the clock was set back.
QString clockSetBackNotice(double notRecorded)
{
    const QString amount =
        notRecorded < 60 ? QString::number(roundedInt(notRecorded)) + u's' : formatDurationText(notRecorded);
    return QStringLiteral("The clock was set back: %1 of use was not recorded, to avoid counting time twice.")
        .arg(amount);
}

} // namespace

namespace {

/// The session stands as it is in the sessions clipped to the interval: not ignored, of positive length, inside it.
bool keptWhole(const AppUsageSession& session, const DateInterval& interval)
{
    return session.start >= interval.start && session.end <= interval.end && session.end > session.start &&
           !isIgnoredApplication(session.bundleIdentifier, session.appName);
}

} // namespace

QList<AppUsageSession> withoutIgnoredClippedTo(const QList<AppUsageSession>& sessions, const DateInterval& interval)
{
    // Usually nothing is left out or clipped: the list itself is the answer, and a day's thousands of sessions are
    // not held twice.
    if (std::ranges::all_of(sessions, [&](const AppUsageSession& session) { return keptWhole(session, interval); }))
        return sessions;
    QList<AppUsageSession> result;
    result.reserve(sessions.size());
    for (const AppUsageSession& session : sessions) {
        if (isIgnoredApplication(session.bundleIdentifier, session.appName))
            continue;
        if (std::optional<AppUsageSession> clipped = session.clipped(interval))
            result.append(std::move(*clipped));
    }
    return result;
}

SessionRecorder::SessionRecorder(std::unique_ptr<UsageDatabase> database, const UsageDay& day, ErrorReport& errors,
                                 const FieldPublisher& publisher)
    : m_database(std::move(database)), m_day(day), m_errors(errors), m_publisher(publisher)
{
}

SessionRecorder::~SessionRecorder() = default;

void SessionRecorder::beginActiveSession(ActiveSession session)
{
    countThrough(session.start);
    m_activeSession = std::move(session);
}

void SessionRecorder::countThrough(Date instant)
{
    if (instant < m_countedThrough)
        ++m_usageJumps;
    else
        m_countedThrough = instant;
}

qint64 SessionRecorder::usageRevision()
{
    // Both parts only grow, so their sum changes whenever either does.
    return m_usageJumps + (m_database ? m_database->sessionsVersion() - m_ownSaves : 0);
}

std::optional<DateInterval> SessionRecorder::finishActiveSession(Date end, bool continuing)
{
    if (!m_activeSession)
        return std::nullopt;
    const ActiveSession session = *m_activeSession;
    countThrough(end);
    if (end <= session.start) {
        // The open session's time so far no longer counts.
        ++m_usageJumps;
        if (!continuing)
            m_activeSession.reset();
        return std::nullopt;
    }
    // Without a store, today's usage is the selected day's list, which takes the session only when it is that day.
    if (!m_database)
        ++m_usageJumps;

    const AppUsageSession finished{QUuid::createUuid(),
                                   session.appName,
                                   session.bundleIdentifier,
                                   hostOnlyURLString(session.focusedURL),
                                   session.start,
                                   end};
    const DateInterval saved{session.start, end};
    // What the store took: the parts where no stored session lies.
    QList<AppUsageSession> stored;
    if (m_database) {
        try {
            const qint64 before = m_database->sessionsVersion();
            const SessionPlacement placement = m_database->insertSessionWhereFree(finished);
            const qint64 after = m_database->sessionsVersion();
            if (after == before + 1)
                ++m_ownSaves;
            stored = partsOf(finished, placement.parts);
            followSave(stored, before, after);
            followPlacement(placement);
        } catch (const UsageDatabaseError& error) {
            ++m_usageJumps;
            m_storedSessionsMatchStore = false;
            m_errors.showKeptThroughReload(QStringLiteral("Saving usage failed: ") + error.description());
            // The day shows it all the same until it is read again.
            stored = {finished};
        }
    } else {
        // The selected day's list is all that is held: the session is placed beside it.
        QList<DateInterval> held;
        held.reserve(m_storedSessions.size());
        for (const AppUsageSession& each : std::as_const(m_storedSessions))
            held.append({each.start, each.end});
        const SessionPlacement placement = placeBesideStored(saved, std::move(held));
        stored = partsOf(finished, placement.parts);
        followPlacement(placement);
    }

    qCDebug(logging::tracking) << "session" << session.bundleIdentifier << (end - session.start) << "s";
    if (continuing)
        m_activeSession = ActiveSession{session.appName, session.bundleIdentifier, session.focusedURL, end};
    else
        m_activeSession.reset();

    for (const AppUsageSession& part : std::as_const(stored)) {
        if (intersects({part.start, part.end}, m_day.selectedDayInterval()))
            insertStoredSession(part);
    }
    return saved;
}

void SessionRecorder::followPlacement(const SessionPlacement& placement)
{
    if (placement.leftOut <= 0) {
        // The clock has passed the stored time: a later set-back is a spell of its own.
        if (!placement.storedTimeAhead)
            m_setBackSpell = false;
        return;
    }
    // Today's use, which counted the open session up to now, is less by what was left out.
    ++m_usageJumps;
    if (!m_setBackSpell) {
        m_setBackSpell = true;
        // A notice of an earlier spell that still stands goes on counting; a dismissed one is not raised again.
        if (!m_setBackCause || !m_errors.raisedCauses().contains(*m_setBackCause)) {
            m_setBackCause = QStringLiteral("clock-set-back.%1").arg(++m_setBackSpells);
            m_notRecorded = 0;
        }
    }
    m_notRecorded += placement.leftOut;
    qCInfo(logging::tracking,
           "The clock stands behind the stored time: %.1f s of use not recorded where stored sessions lie, %.1f s "
           "since it was set back",
           placement.leftOut, m_notRecorded);
    if (roundedInt(m_notRecorded) >= 1)
        m_errors.raiseNotice(*m_setBackCause, clockSetBackNotice(m_notRecorded));
}

void SessionRecorder::followClockJump(const ClockJump& jump)
{
    const std::optional<ActiveSession> open = m_activeSession;
    finishActiveSession(jump.passedUntil, false);
    // Today's use changed otherwise than by time going on: the time between the two instants is nobody's.
    ++m_usageJumps;
    // Counted once here: what ends before the old instants from now on is no further change.
    if (jump.isBackward())
        m_countedThrough = jump.resumedAt;
    if (open) {
        ActiveSession next = *open;
        next.start = jump.resumedAt;
        beginActiveSession(std::move(next));
    }
}

void SessionRecorder::appendStoredSession(const AppUsageSession& session)
{
    // Not a save: the store may not hold it.
    m_storedSessionsMatchStore = false;
    ++m_usageJumps;
    insertStoredSession(session);
}

void SessionRecorder::insertStoredSession(const AppUsageSession& session)
{
    const auto sortsAfter = [&](const AppUsageSession& stored) {
        return stored.start > session.start || (stored.start == session.start && stored.end > session.end);
    };
    // In place: the day's list can be long, and a new session always changes it.
    const auto position = std::find_if(m_storedSessions.begin(), m_storedSessions.end(), sortsAfter);
    const bool isLast = position == m_storedSessions.end();
    const qsizetype index = position - m_storedSessions.begin();
    m_storedSessions.insert(position, sharingTheDaysTexts(session));
    // A session saved at a switch comes last; the positions before it stay as they were.
    if (isLast && m_notKeptWhole) {
        if (!keptWhole(session, m_notKeptWholeDay))
            m_notKeptWhole->append(index);
    } else {
        m_notKeptWhole.reset();
    }
    m_publisher.changed(Field::StoredSessions);
}

AppUsageSession SessionRecorder::sharingTheDaysTexts(AppUsageSession session)
{
    const auto shared = [this](QString& text) { text = *m_daysTexts.insert(text); };
    shared(session.appName);
    shared(session.bundleIdentifier);
    if (session.focusedURL)
        shared(*session.focusedURL);
    return session;
}

bool SessionRecorder::shouldReloadAfterSessionSave(const std::optional<DateInterval>& savedInterval, Date now) const
{
    const DateInterval selectedDay = m_day.selectedDayInterval();
    if (savedInterval && intersects(*savedInterval, selectedDay))
        return true;
    return selectedDay.contains(now);
}

void SessionRecorder::reloadStoredSessions()
{
    m_storedSessionsMatchStore = false;
    ++m_usageJumps;
    m_daysTexts.clear();
    if (!m_database) {
        m_notKeptWhole.reset();
        m_publisher.publish(m_storedSessions, {}, Field::StoredSessions);
        return;
    }
    try {
        const qint64 version = m_database->sessionsVersion();
        QList<AppUsageSession> sessions = m_database->fetchSessions(m_day.selectedDayInterval());
        m_notKeptWhole.reset();
        m_publisher.publish(m_storedSessions, std::move(sessions), Field::StoredSessions);
        m_storedSessionsMatchStore = true;
        m_storedSessionsVersion = version;
        m_storedSessionsDay = m_day.selectedDayInterval();
        qCDebug(logging::tracking) << "day read:" << m_storedSessions.size() << "sessions";
        m_errors.afterSuccessfulReload();
    } catch (const UsageDatabaseError& error) {
        m_notKeptWhole.reset();
        m_publisher.publish(m_storedSessions, {}, Field::StoredSessions);
        m_errors.show(QStringLiteral("Loading usage failed: ") + error.description());
    }
}

void SessionRecorder::refreshStoredSessions()
{
    // A switch saves a session and asks for the day again: reading back the whole day for the one session it
    // already holds would cost more with every session of the day.
    if (m_database && storedSessionsMatchStore() && m_storedSessionsDay == m_day.selectedDayInterval()) {
        m_errors.afterSuccessfulReload();
        return;
    }
    reloadStoredSessions();
}

std::optional<AppUsageSession> SessionRecorder::activeSessionUntil(Date now) const
{
    if (!m_activeSession)
        return std::nullopt;
    return AppUsageSession{freshId(),
                           m_activeSession->appName,
                           m_activeSession->bundleIdentifier,
                           m_activeSession->focusedURL,
                           m_activeSession->start,
                           now};
}

QList<AppUsageSession> SessionRecorder::sessionsForSelectedDay(Date now) const
{
    const DateInterval day = m_day.selectedDayInterval();
    if (!m_notKeptWhole || m_notKeptWholeDay != day) {
        QList<qsizetype> positions;
        for (qsizetype index = 0; index < m_storedSessions.size(); ++index) {
            if (!keptWhole(m_storedSessions.at(index), day))
                positions.append(index);
        }
        m_notKeptWhole = std::move(positions);
        m_notKeptWholeDay = day;
    }
    const std::optional<AppUsageSession> open = activeSessionUntil(now);
    // Nothing to add, drop or clip: the list itself, sharing its memory.
    if (!open && m_notKeptWhole->isEmpty())
        return m_storedSessions;
    QList<AppUsageSession> sessions;
    sessions.reserve(m_storedSessions.size() + 1);
    auto nextLeftOut = m_notKeptWhole->cbegin();
    for (qsizetype index = 0; index < m_storedSessions.size(); ++index) {
        const AppUsageSession& session = m_storedSessions.at(index);
        if (nextLeftOut == m_notKeptWhole->cend() || *nextLeftOut != index) {
            sessions.append(session);
            continue;
        }
        ++nextLeftOut;
        if (isIgnoredApplication(session.bundleIdentifier, session.appName))
            continue;
        if (std::optional<AppUsageSession> clipped = session.clipped(day))
            sessions.append(std::move(*clipped));
    }
    if (open)
        sessions.append(withoutIgnoredClippedTo({*open}, day));
    return sessions;
}

QList<AppUsageSession> SessionRecorder::sessionsIncludingActive(const DateInterval& period, Date now)
{
    try {
        return readSessionsIncludingActive(period, now);
    } catch (const UsageDatabaseError& error) {
        m_errors.show(QStringLiteral("Loading usage failed: ") + error.description());
    }
    QList<AppUsageSession> sessions;
    if (std::optional<AppUsageSession> open = activeSessionUntil(now))
        sessions.append(*open);
    return sessions;
}

QList<AppUsageSession> SessionRecorder::readSessionsIncludingActive(const DateInterval& period, Date now)
{
    QList<AppUsageSession> sessions;
    if (m_database)
        sessions = m_database->fetchSessions(period);
    else if (intersects(period, m_day.selectedDayInterval()))
        sessions = m_storedSessions;
    if (std::optional<AppUsageSession> open = activeSessionUntil(now))
        sessions.append(*open);
    return sessions;
}

QList<TargetUsageTotal> SessionRecorder::targetUsageIncludingActive(const DateInterval& period, Date now)
{
    QList<TargetUsageTotal> totals;
    try {
        if (m_database)
            totals = m_database->fetchTargetUsageTotals(period);
        else if (intersects(period, m_day.selectedDayInterval()))
            totals = totalTargetUsage(m_storedSessions, period);
    } catch (const UsageDatabaseError& error) {
        m_errors.show(QStringLiteral("Loading usage failed: ") + error.description());
    }
    if (std::optional<AppUsageSession> open = activeSessionUntil(now))
        totals.append(totalTargetUsage({*open}, period));
    return totals;
}

QList<AppUsageSession> SessionRecorder::wholeHistory(Date now) const
{
    QList<AppUsageSession> sessions =
        m_database ? m_database->fetchSessions({Date::distantPast(), Date::distantFuture()}) : m_storedSessions;
    if (m_activeSession && now > m_activeSession->start)
        sessions.append(*activeSessionUntil(now));
    return sessions;
}

UsagePair SessionRecorder::todayUsage(Date now)
{
    const DateInterval today = m_day.interval(now);
    UsagePair usage;
    if (m_database) {
        if (const UsagePair* stored = storedUsageOf(today))
            usage = *stored;
    } else if (m_day.isSameDay(m_day.selectedDate(), now)) {
        usage = accumulateUsage(m_storedSessions, today);
    }
    if (std::optional<AppUsageSession> open = activeSessionUntil(now))
        addUsage(usage, *open, today);
    return usage;
}

const UsagePair* SessionRecorder::storedUsageOf(const DateInterval& day)
{
    const qint64 version = m_database->sessionsVersion();
    if (m_keptUsage && m_keptUsageDay == day && m_keptUsageVersion == version)
        return &*m_keptUsage;
    m_keptUsage.reset();
    // The selected day's list, when it is that day and holds what the store holds, spares the read.
    if (storedSessionsMatchStore() && m_storedSessionsDay == day && m_day.selectedDayInterval() == day) {
        m_keptUsage = accumulateUsage(m_storedSessions, day);
    } else {
        try {
            m_keptUsage = accumulateUsage(m_database->fetchSessions(day), day);
        } catch (const UsageDatabaseError& error) {
            m_errors.show(QStringLiteral("Loading usage failed: ") + error.description());
            return nullptr;
        }
    }
    m_keptUsageDay = day;
    m_keptUsageVersion = version;
    return &*m_keptUsage;
}

bool SessionRecorder::storedSessionsMatchStore()
{
    if (m_storedSessionsMatchStore && m_storedSessionsVersion != m_database->sessionsVersion())
        m_storedSessionsMatchStore = false;
    return m_storedSessionsMatchStore;
}

void SessionRecorder::followSave(const QList<AppUsageSession>& parts, qint64 before, qint64 after)
{
    // A save follows the figures only when they held just before it and it was the one write since: a write
    // made elsewhere in between voids them, to be made again from the store.
    const bool onlyThisSave = after == before + 1;
    if (m_storedSessionsVersion == before && onlyThisSave)
        m_storedSessionsVersion = after;
    if (!m_keptUsage || m_keptUsageVersion != before || !onlyThisSave) {
        m_keptUsage.reset();
        return;
    }
    for (const AppUsageSession& part : parts)
        addUsage(*m_keptUsage, part, m_keptUsageDay);
    m_keptUsageVersion = after;
}

std::optional<qint64> SessionRecorder::deleteAdultHistory(const std::function<bool(const QString& host)>& isAdultHost,
                                                          Date now)
{
    const auto isAdultHostPage = [&](const std::optional<QString>& focusedURL) {
        const std::optional<QString> host = websiteHost(focusedURL);
        return host && isAdultHost(*host);
    };
    qint64 deleted = 0;
    ++m_usageJumps;
    // Nothing of the deleted pages stays behind, not even their hosts' texts.
    m_daysTexts.clear();
    if (m_database) {
        // The day held no longer matches the store until it is read again.
        m_keptUsage.reset();
        m_storedSessionsMatchStore = false;
        try {
            deleted = m_database->deleteSessions(isAdultHost);
        } catch (const UsageDatabaseError& error) {
            m_errors.show(QStringLiteral("Deleting NSFW history failed: ") + error.description());
            return std::nullopt;
        }
    } else {
        QList<AppUsageSession> kept = m_storedSessions;
        deleted = kept.removeIf([&](const AppUsageSession& session) { return isAdultHostPage(session.focusedURL); });
        m_notKeptWhole.reset();
        m_publisher.publish(m_storedSessions, std::move(kept), Field::StoredSessions);
    }
    if (m_activeSession && isAdultHostPage(m_activeSession->focusedURL))
        m_activeSession->start = now;
    return deleted;
}

} // namespace vesper::tracker
