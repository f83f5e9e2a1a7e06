#pragma once

#include "blocking/rules/TodayUsage.h"
#include "blocking/rules/UsageLimits.h"
#include "platform/Date.h"
#include "tracker/ErrorReport.h"
#include "tracker/PublishedFields.h"
#include "tracker/UsageDay.h"
#include "tracking/AppUsageSession.h"
#include "tracking/ClockJump.h"
#include "tracking/SessionPlacement.h"
#include "tracking/TargetUsage.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesper {

class UsageDatabase;

namespace tracker {

/// The usage sessions: the one open now, the store they are saved to, and the stored sessions of the selected day
/// (a published field). Everything that reads sessions for a period, with the open one up to now, asks here.
class SessionRecorder
{
public:
    /// The usage session that is open now. The full focused URL lives only here; stored rows keep the host.
    struct ActiveSession
    {
        QString appName;
        QString bundleIdentifier;
        std::optional<QString> focusedURL;
        Date start;

        bool operator==(const ActiveSession&) const = default;
    };

    /// Without a database nothing is saved, and the selected day's sessions live only in memory.
    SessionRecorder(std::unique_ptr<UsageDatabase> database, const UsageDay& day, ErrorReport& errors,
                    const FieldPublisher& publisher);
    ~SessionRecorder();

    UsageDatabase* database() const { return m_database.get(); }
    const QList<AppUsageSession>& storedSessions() const { return m_storedSessions; }
    const std::optional<ActiveSession>& activeSession() const { return m_activeSession; }

    void beginActiveSession(ActiveSession session);
    /// Saves the open session up to the end and closes it, or, continuing, opens its continuation at the end.
    /// Returns the saved interval; nothing when there was nothing to save. Only the parts where no stored session
    /// lies are written: a clock that stands behind the stored time (set back, seen or not, while running or stopped)
    /// would count the rest twice. The banner says how much was not recorded since the clock was set back, once for
    /// each time it was.
    std::optional<DateInterval> finishActiveSession(Date end, bool continuing);
    /// The wall clock was set: the open session is saved up to the time that really passed and goes on from the new
    /// instant. Stored sessions stay as they are; after a clock set back, the saves place the time beside them. The
    /// selected day must be read again afterwards.
    void followClockJump(const ClockJump& jump);
    /// Inserts a saved session into the selected day's list, keeping it ordered by start, then end.
    void appendStoredSession(const AppUsageSession& session);
    /// Whether the selected day must be read again after a save: the save touched it, or it is today.
    bool shouldReloadAfterSessionSave(const std::optional<DateInterval>& savedInterval, Date now) const;
    /// Reads the selected day's sessions from the store. A failure empties them and is shown.
    void reloadStoredSessions();
    /// The same, except that a list already known to hold what the store holds for the selected day (read from it,
    /// then only added to by saves that the store took) is kept as it is rather than read again.
    void refreshStoredSessions();

    /// The open session as a session ending now.
    std::optional<AppUsageSession> activeSessionUntil(Date now) const;
    /// The selected day's sessions with the open one, clipped to the day, without ignored applications.
    QList<AppUsageSession> sessionsForSelectedDay(Date now) const;
    /// The stored sessions of the period plus the open session up to now (unclipped). A read failure is shown.
    QList<AppUsageSession> sessionsIncludingActive(const DateInterval& period, Date now);
    /// The same, but a store that cannot be read throws UsageDatabaseError instead of giving no stored sessions.
    QList<AppUsageSession> readSessionsIncludingActive(const DateInterval& period, Date now);
    /// The use of the period added up per target by the store, then the open session's part of the period. A read
    /// failure is shown, and only the open session counts.
    QList<TargetUsageTotal> targetUsageIncludingActive(const DateInterval& period, Date now);
    /// Every stored session and the open one; throws UsageDatabaseError when the store cannot be read.
    QList<AppUsageSession> wholeHistory(Date now) const;
    /// Seconds used in the usage day of now, by bundle identifier and by lower-cased host, open session included.
    /// The stored part is kept and follows each save: the store is read for it when the day held is not that day,
    /// after a reload or a deletion, and after any write to the store other than the recorder's own saves.
    UsagePair todayUsage(Date now);
    /// Changes whenever today's usage may have changed otherwise than by time going on, sessions being saved and
    /// opened at the instants they end and start: the day read again, sessions written by others or deleted, a
    /// save that failed, a session ended or opened before an instant already counted.
    qint64 usageRevision();
    /// The latest instant up to which a session was saved or from which one was opened.
    Date usageCountedThrough() const { return m_countedThrough; }
    /// The same for the limit tests of one step, read from the store on first need.
    TodayUsage todayUsageOnDemand(Date now)
    {
        return TodayUsage([this, now] { return todayUsage(now); });
    }

    /// Deletes every stored session on an adult site, and restarts the open session now when its page
    /// is one of them, so its time so far is never saved. Returns how many went; nothing when the store failed.
    std::optional<qint64> deleteAdultHistory(const std::function<bool(const QString& host)>& isAdultHost, Date now);

private:
    /// Inserts into the selected day's list in order, as appendStoredSession does, for a session being saved.
    void insertStoredSession(const AppUsageSession& session);
    /// The stored sessions' usage in the day, kept for it; nothing when the store could not be read.
    const UsagePair* storedUsageOf(const DateInterval& day);
    /// Adds the parts of a session the store took to the kept usage of its day and to what the list is known to
    /// match, given the store's sessions version just before and just after the save.
    void followSave(const QList<AppUsageSession>& parts, qint64 before, qint64 after);
    /// Counts what a save left out where stored sessions lie, and raises or brings up to date the notice of it.
    void followPlacement(const SessionPlacement& placement);
    /// Whether the selected day's list holds what the store holds: read from it and since then only added to by
    /// saves, with no write made elsewhere.
    bool storedSessionsMatchStore();
    /// The session with its texts (names, identifier, page) replaced by the equal ones the day's list already holds,
    /// so that a day of switching between a few applications and pages holds each text once.
    AppUsageSession sharingTheDaysTexts(AppUsageSession session);

    std::unique_ptr<UsageDatabase> m_database;
    const UsageDay& m_day;
    ErrorReport& m_errors;
    const FieldPublisher& m_publisher;
    QList<AppUsageSession> m_storedSessions;
    /// The list is the store's rows of the selected day: read from it and since then only added to by saves that
    /// the store took.
    bool m_storedSessionsMatchStore = false;
    /// The selected day the list was read for.
    DateInterval m_storedSessionsDay;
    /// The store's sessions version the list matches.
    qint64 m_storedSessionsVersion = -1;
    /// The positions in the list of the sessions the day's refreshes do not take as they stand (an ignored
    /// application, no length, or reaching outside m_notKeptWholeDay), kept until the list or the day changes: a busy
    /// day holds thousands of sessions, the timeline and the summary take them at every refresh, and a day whose
    /// first session began the evening before would otherwise hold a second, clipped copy of them all.
    mutable std::optional<QList<qsizetype>> m_notKeptWhole;
    mutable DateInterval m_notKeptWholeDay;
    /// The texts of the sessions added to the day's list since it was last read or replaced: no more than the day's
    /// own distinct texts, and emptied with the list.
    QSet<QString> m_daysTexts;
    std::optional<ActiveSession> m_activeSession;
    /// Counted into the usage revision: changes of usage other than by time going on, and the recorder's own saves
    /// that were the store's only write (the store's count of writes less these is what others wrote).
    qint64 m_usageJumps = 0;
    qint64 m_ownSaves = 0;
    Date m_countedThrough = Date::distantPast();
    /// The clock stands behind the stored time: from a save that left time out until one that left nothing out and
    /// found no stored session ending after it. The seconds not recorded since the spell began, and the cause their
    /// notice is raised under: a new one for each spell, unless the last spell's notice still stands.
    bool m_setBackSpell = false;
    double m_notRecorded = 0;
    std::optional<QString> m_setBackCause;
    int m_setBackSpells = 0;
    /// Notes a session ending or opening at the instant: before one already counted, usage went back.
    void countThrough(Date instant);
    /// The stored sessions' usage in m_keptUsageDay (the usage day of the last limit test): every window switch
    /// judges the usage limits, and a busy day holds thousands of sessions.
    std::optional<UsagePair> m_keptUsage;
    DateInterval m_keptUsageDay;
    /// The store's sessions version the kept usage matches.
    qint64 m_keptUsageVersion = -1;
};

/// The sessions clipped to the interval, without the ones of ignored applications; the list itself (sharing its
/// memory) when that changes nothing.
QList<AppUsageSession> withoutIgnoredClippedTo(const QList<AppUsageSession>& sessions, const DateInterval& interval);

} // namespace tracker

} // namespace vesper
