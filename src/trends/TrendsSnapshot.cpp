#include "trends/TrendsSnapshot.h"

#include "model/DayBoundary.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/SessionTransforms.h"
#include "trends/BlockFriction.h"
#include "trends/PackedSessionTimes.h"
#include "trends/PeriodAnalysis.h"
#include "trends/TrendsClock.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <ranges>
#include <vector>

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

/// The sessions (sorted by start, free of overlaps, so their ends are sorted too) cut to the interval. Whole
/// sessions are shared, not copied; the identity of a cut one is of no account to the analysis.
QList<AppUsageSession> clippedTo(const QList<AppUsageSession>& sessions, const DateInterval& interval)
{
    const auto first = std::partition_point(sessions.cbegin(), sessions.cend(),
                                            [&](const AppUsageSession& s) { return s.end <= interval.start; });
    const auto last =
        std::partition_point(first, sessions.cend(), [&](const AppUsageSession& s) { return s.start < interval.end; });
    QList<AppUsageSession> clipped = first == sessions.cbegin() && last == sessions.cend()
                                         ? sessions
                                         : sessions.mid(first - sessions.cbegin(), last - first);
    if (clipped.isEmpty())
        return clipped;
    if (clipped.constFirst().start < interval.start)
        clipped.first().start = interval.start;
    if (clipped.constLast().end > interval.end)
        clipped.last().end = interval.end;
    return clipped;
}

/// Places in a table: two bytes each while every place fits in them, four from the first one that does not.
class TablePlaces
{
public:
    void reserve(std::size_t count)
    {
        if (m_wide)
            m_wide->reserve(count);
        else
            m_narrow.reserve(count);
    }

    void append(quint32 place)
    {
        if (!m_wide && place > std::numeric_limits<quint16>::max()) {
            m_wide.emplace();
            m_wide->reserve(m_narrow.capacity());
            m_wide->assign(m_narrow.cbegin(), m_narrow.cend());
            m_narrow = {};
        }
        if (m_wide)
            m_wide->push_back(place);
        else
            m_narrow.push_back(quint16(place));
    }

    quint32 operator[](std::size_t index) const { return m_wide ? (*m_wide)[index] : m_narrow[index]; }

private:
    std::vector<quint16> m_narrow;
    std::optional<std::vector<quint32>> m_wide;
};

/// Prepared sessions held compactly, for the long part of a history kept between builds: each session names its
/// target (application, bundle identifier, focused page) by its place in a table of the distinct targets, which a
/// year of history repeats by the thousand, and keeps its two times. The three are held in lists of their own, so
/// that no padding pads them. Read back as sessions only for the part of it that a period needs; those carry no
/// identity.
class CompactSessions
{
public:
    /// Appends these sessions, which start after the held ones end.
    void append(const QList<AppUsageSession>& sessions)
    {
        // Grown by a sixteenth beyond the need: builds add a few sessions at a time to a list of a year's.
        if (const std::size_t needed = m_times.size() + std::size_t(sessions.size()); needed > m_capacity) {
            m_capacity = needed + needed / 16;
            m_targetOf.reserve(m_capacity);
            m_times.reserve(m_capacity);
        }
        for (const AppUsageSession& session : sessions) {
            m_targetOf.append(targetOf(session));
            m_times.append(session.start.secondsSince1970(), session.end.secondsSince1970());
        }
    }

    bool isEmpty() const { return m_times.empty(); }
    Date firstStart() const { return Date(m_times.start(0)); }
    /// The seconds of all held sessions together.
    double totalDuration() const { return m_times.totalLength(); }

    /// As clippedTo over the held sessions, read back as sessions.
    QList<AppUsageSession> clippedTo(const DateInterval& interval) const
    {
        const double from = interval.start.secondsSince1970();
        const double to = interval.end.secondsSince1970();
        // The held sessions are free of overlaps, so their ends are sorted too.
        const auto places = std::views::iota(std::size_t(0), m_times.size());
        const auto firstPlace =
            std::ranges::partition_point(places, [&](std::size_t i) { return m_times.end(i) <= from; });
        const auto lastPlace = std::ranges::partition_point(firstPlace, places.end(),
                                                            [&](std::size_t i) { return m_times.start(i) < to; });
        const auto first = std::size_t(firstPlace - places.begin());
        const auto last = std::size_t(lastPlace - places.begin());
        QList<AppUsageSession> clipped;
        clipped.reserve(qsizetype(last - first));
        for (std::size_t i = first; i < last; ++i) {
            const Target& target = m_targets[m_targetOf[i]];
            clipped.append({.id = {},
                            .appName = target.appName,
                            .bundleIdentifier = target.bundleIdentifier,
                            .focusedURL = target.focusedURL,
                            .start = Date(std::max(m_times.start(i), from)),
                            .end = Date(std::min(m_times.end(i), to))});
        }
        return clipped;
    }

private:
    struct Target
    {
        QString appName;
        QString bundleIdentifier;
        std::optional<QString> focusedURL;
    };

    quint32 targetOf(const AppUsageSession& session)
    {
        // The three texts joined by characters that none of them holds.
        QString key = session.appName + QChar(0) + session.bundleIdentifier;
        if (session.focusedURL)
            key += QChar(1) + *session.focusedURL;
        const auto found = m_index.constFind(key);
        if (found != m_index.cend())
            return *found;
        const auto index = quint32(m_targets.size());
        m_targets.append({session.appName, session.bundleIdentifier, session.focusedURL});
        m_index.insert(key, index);
        return index;
    }

    QList<Target> m_targets;
    QHash<QString, quint32> m_index;
    TablePlaces m_targetOf;
    PackedSessionTimes m_times;
    std::size_t m_capacity = 0;
};

/// A prepared history in two runs, each sorted by start and free of overlaps, the second starting after the first
/// ends: the part kept between builds, held compactly, and the part prepared at this one.
struct PreparedRuns
{
    const CompactSessions& head;
    const QList<AppUsageSession>& tail;

    std::optional<Date> firstStart() const
    {
        if (!head.isEmpty())
            return head.firstStart();
        if (!tail.isEmpty())
            return tail.constFirst().start;
        return std::nullopt;
    }

    double totalDuration() const
    {
        double total = head.totalDuration();
        for (const AppUsageSession& session : tail)
            total += std::max(0.0, session.end - session.start);
        return total;
    }

    QList<AppUsageSession> clippedTo(const DateInterval& interval) const
    {
        if (head.isEmpty())
            return trends::clippedTo(tail, interval);
        QList<AppUsageSession> clipped = head.clippedTo(interval);
        clipped += trends::clippedTo(tail, interval);
        return clipped;
    }
};

/// The prepared history, kept between builds: the stored sessions that no later session can reach are prepared
/// once; only the rest, with the session in progress, is prepared at each build. A later session reaches an earlier
/// one only by overlapping it or by being joined to the last one prepared, so a cut before a session that starts
/// after every earlier one ends holds when it starts more than the joining gap later, or when it is of another
/// target than the session before it, is kept by the preparing, and no later session (the one in progress
/// included) starts with it and could take its place. Preparing is the same on both sides of such a cut, so the
/// result is that of preparing everything.
class PreparedHistoryCache
{
public:
    /// The history prepared up to the inputs: the kept part, then the rest prepared now (returned). Tells the
    /// inputs how many stored sessions it keeps.
    QList<AppUsageSession> prepare(const TrendsSnapshotInputs& inputs)
    {
        QList<AppUsageSession> rest = prepareRest(inputs);
        if (inputs.keptStoredSessions)
            inputs.keptStoredSessions(m_cut);
        return rest;
    }

    QList<AppUsageSession> prepareRest(const TrendsSnapshotInputs& inputs)
    {
        // Positions count from the lineage's first session; the stored list starts after the omitted ones.
        const QList<AppUsageSession>& stored = inputs.storedSessions;
        const qsizetype omitted = inputs.storedSessionsOmitted;
        const qsizetype total = omitted + stored.size();
        if (inputs.storedHistoryLineage == 0 || inputs.storedHistoryLineage != m_lineage ||
            inputs.nsfwUsageLabel != m_nsfwUsageLabel || total < m_cut) {
            *this = {};
            m_lineage = inputs.storedHistoryLineage;
            m_nsfwUsageLabel = inputs.nsfwUsageLabel;
        }
        const auto reachable = [](double latestEnd, const AppUsageSession& session) {
            return !(session.start.secondsSince1970() - latestEnd > kMergeGap);
        };
        const auto startsAfter = [](const std::optional<AppUsageSession>& session, double start) {
            return !session || session->start.secondsSince1970() > start;
        };
        if (inputs.activeSession && reachable(m_latestEnd, *inputs.activeSession) &&
            !startsAfter(inputs.activeSession, m_cutStart)) {
            // Nothing kept can be used; the whole history is prepared now.
            *this = {};
            m_lineage = inputs.storedHistoryLineage;
            m_nsfwUsageLabel = inputs.nsfwUsageLabel;
        }
        if (omitted > m_cut) {
            // What was left out is no longer kept here: the caller builds again with everything.
            return {};
        }

        // The latest cut past the prefix that the session in progress cannot reach either.
        const auto keptByPreparing = [](const AppUsageSession& session) {
            return session.end - session.start > 0 && !isIgnoredApplication(session.bundleIdentifier, session.appName);
        };
        const auto ofAnotherTarget = [&](const AppUsageSession& a, const AppUsageSession& b) {
            if (isSameTarget(a, b))
                return false;
            if (!a.focusedURL && !b.focusedURL)
                return true;
            const QList<AppUsageSession> labelled =
                applyingNSFWUsageLabel({a, b}, inputs.nsfwUsageLabel, inputs.isAdultHost);
            return !isSameTarget(labelled[0], labelled[1]);
        };
        qsizetype cut = m_cut;
        double cutLatestEnd = m_latestEnd;
        double cutStart = m_cutStart;
        double latestEnd = m_latestEnd;
        for (qsizetype i = m_cut; i < total; ++i) {
            const AppUsageSession& session = stored[i - omitted];
            const double start = session.start.secondsSince1970();
            const bool apart = !reachable(latestEnd, session) &&
                               !(inputs.activeSession && reachable(latestEnd, *inputs.activeSession));
            // Right after the session before it, which stays the last one prepared before the cut: none before it
            // starts with it.
            const bool followsAnother =
                !apart && i > m_cut && i + 1 < total && start >= latestEnd &&
                (i - 1 == m_cut || stored[i - 2 - omitted].start < stored[i - 1 - omitted].start) &&
                stored[i + 1 - omitted].start.secondsSince1970() > start && startsAfter(inputs.activeSession, start) &&
                keptByPreparing(session) && keptByPreparing(stored[i - 1 - omitted]) &&
                ofAnotherTarget(stored[i - 1 - omitted], session);
            if (apart || followsAnother) {
                cut = i;
                cutLatestEnd = latestEnd;
                cutStart = start;
            }
            latestEnd = std::max(latestEnd, session.end.secondsSince1970());
        }
        if (cut > m_cut) {
            m_prefix.append(preparedTrendHistory(stored.mid(m_cut - omitted, cut - m_cut), inputs.nsfwUsageLabel,
                                                 inputs.isAdultHost));
            m_cut = cut;
            m_latestEnd = cutLatestEnd;
            m_cutStart = cutStart;
        }
        return preparedTrendHistory(withActive(stored, m_cut - omitted, inputs), inputs.nsfwUsageLabel,
                                    inputs.isAdultHost);
    }

    /// The part kept between builds, which the rest returned by prepare() follows.
    const CompactSessions& kept() const { return m_prefix; }

private:
    static QList<AppUsageSession> withActive(const QList<AppUsageSession>& stored, qsizetype from,
                                             const TrendsSnapshotInputs& inputs)
    {
        QList<AppUsageSession> sessions = stored.mid(from);
        if (inputs.activeSession)
            sessions.append(*inputs.activeSession);
        return sessions;
    }

    quint64 m_lineage = 0;
    QString m_nsfwUsageLabel;
    qsizetype m_cut = 0;
    double m_latestEnd = -std::numeric_limits<double>::infinity();
    /// The start of the first session after the cut.
    double m_cutStart = -std::numeric_limits<double>::infinity();
    CompactSessions m_prefix;
};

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

namespace {

Date periodStart(ProductivityTrendsRange range, Date now, std::optional<Date> firstStart, int dayStartHour,
                 const Calendar& calendar)
{
    const Date todayStart = dayStart(now, dayStartHour, calendar);
    Date candidate = todayStart;
    if (range == ProductivityTrendsRange::allTime) {
        if (firstStart)
            candidate = *firstStart;
    } else {
        candidate = addingCalendarDays(todayStart, 1 - rangeDays(range), calendar);
    }
    return std::min(candidate, now);
}

ProductivityTrendsSnapshot snapshotOf(const TrendsSnapshotInputs& inputs, const PreparedRuns& preparedHistory);

} // namespace

Date trendsPeriodStart(ProductivityTrendsRange range, Date now, const QList<AppUsageSession>& preparedHistory,
                       int dayStartHour, const Calendar& calendar)
{
    const CompactSessions none;
    return periodStart(range, now, PreparedRuns{none, preparedHistory}.firstStart(), dayStartHour, calendar);
}

ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(const TrendsSnapshotInputs& inputs)
{
    QList<AppUsageSession> history = inputs.storedSessions;
    if (inputs.activeSession)
        history.append(*inputs.activeSession);
    return makeProductivityTrendsSnapshot(inputs,
                                          preparedTrendHistory(history, inputs.nsfwUsageLabel, inputs.isAdultHost));
}

ProductivityTrendsSnapshot makeProductivityTrendsSnapshot(const TrendsSnapshotInputs& inputs,
                                                          const QList<AppUsageSession>& preparedHistory)
{
    const CompactSessions none;
    return snapshotOf(inputs, PreparedRuns{none, preparedHistory});
}

namespace {

ProductivityTrendsSnapshot snapshotOf(const TrendsSnapshotInputs& inputs, const PreparedRuns& preparedHistory)
{
    const Date now = inputs.now;
    const int startHour = inputs.dayStartHour;
    const double lifetime = preparedHistory.totalDuration();

    const DateInterval current{periodStart(inputs.range, now, preparedHistory.firstStart(), startHour, inputs.calendar),
                               now};
    std::optional<DateInterval> previous;
    if (const int days = rangeDays(inputs.range); days > 0) {
        previous = DateInterval{addingCalendarDays(current.start, -days, inputs.calendar),
                                addingCalendarDays(current.end, -days, inputs.calendar)};
    }

    TrendsClock clock(inputs.calendar, startHour, {previous ? previous->start : current.start, now});
    const PeriodAnalysis analysis =
        analyzeProductivityPeriod(preparedHistory.clippedTo(current), current, inputs.labels, clock);
    std::optional<PeriodAnalysis> previousAnalysis;
    if (previous) {
        previousAnalysis =
            analyzeProductivityPeriod(preparedHistory.clippedTo(*previous), *previous, inputs.labels, clock);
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
    snapshot.minimumTrackedDuration = kMinimumTrackedDuration;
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

} // namespace

TrendsSnapshotBuilder trendsSnapshotBuilder()
{
    auto cache = std::make_shared<PreparedHistoryCache>();
    return [cache](const TrendsSnapshotInputs& inputs) {
        const QList<AppUsageSession> rest = cache->prepare(inputs);
        return snapshotOf(inputs, PreparedRuns{cache->kept(), rest});
    };
}

} // namespace vesper::trends
