/*
 * Turns a period's sessions into totals, buckets and insights, and compares the target totals of
 * two periods. One pass cuts each session into pieces at clock-hour and usage-day borders and adds
 * every piece to its weekday, hour, heatmap cell and day. The day list and the whole labelled
 * spans gathered in that pass then feed the daily buckets, the routine insights and the streaks.
 * Target totals are kept as a list with a key-to-index table, so that makeTargetMovements can
 * match two periods by key afterwards.
 */
#include "trends/PeriodAnalysis.h"

#include "model/DayBoundary.h"
#include "model/SortOrders.h"
#include "model/TimeTexts.h"
#include "tracking/SessionTransforms.h"
#include "tracking/WebsiteAddress.h"
#include "trends/ProductivityTargets.h"

#include <QLocale>
#include <QTime>

#include <array>
#include <cmath>

namespace vesper::trends {

namespace {

constexpr int kWeekdays = 7;
constexpr int kHours = 24;

struct Durations
{
    double productive = 0;
    double neutral = 0;
    double distracting = 0;

    void add(ProductivityLabel label, double length)
    {
        switch (label) {
        case ProductivityLabel::productive:
            productive += length;
            break;
        case ProductivityLabel::neutral:
            neutral += length;
            break;
        case ProductivityLabel::distracting:
            distracting += length;
            break;
        }
    }
};

/// A weekday, hour or heatmap slot: its durations and the usage days that had time in it. Pieces arrive in time
/// order, so a day is new to a slot exactly when it differs from the last day the slot saw.
struct Slot
{
    Durations durations;
    int sampleDayCount = 0;
    std::optional<Date> lastDay;

    void add(ProductivityLabel label, double length, Date day)
    {
        durations.add(label, length);
        // An empty lastDay differs from any date, so the first piece counts its day too.
        if (lastDay != day) {
            ++sampleDayCount;
            lastDay = day;
        }
    }
    /// The durations divided by the sample days, when there are any.
    Durations averages() const
    {
        // Without sample days the durations are still zero, and returning them avoids a division
        // by zero. With 3600 s on one Monday and 1800 s on another, the Monday slot gives 5400 / 2
        // = 2700 s.
        if (sampleDayCount <= 0)
            return durations;
        return {durations.productive / sampleDayCount, durations.neutral / sampleDayCount,
                durations.distracting / sampleDayCount};
    }
};

/// The targets of sessions, read once per application and page: parsing a page's address is the costly part, and a
/// history holds few distinct ones. A target's title is taken from the first session of its key only, so the
/// application name of later sessions does not matter.
class TargetCache
{
public:
    // The reference points into a hash whose entries may move on a later insertion, so use it
    // before the next call.
    const SessionTarget& targetOf(const AppUsageSession& session)
    {
        QHash<QString, SessionTarget>& byURL = m_targets[session.bundleIdentifier];
        // Sessions without a URL share one entry per application.
        const QString url = session.focusedURL.value_or(QString());
        auto found = byURL.constFind(url);
        if (found == byURL.constEnd())
            found = byURL.insert(url, productivityTarget(session));
        return *found;
    }

private:
    // Bundle identifier first, then the text of the URL.
    QHash<QString, QHash<QString, SessionTarget>> m_targets;
};

} // namespace

// Null when the key has no total. The pointer leads into aggregates and holds only while that list
// is unchanged.
const TargetAggregate* TargetTotals::find(const QString& key) const
{
    const auto found = indexByKey.constFind(key);
    return found == indexByKey.constEnd() ? nullptr : &aggregates[*found];
}

PeriodAnalysis analyzeProductivityPeriod(const QList<AppUsageSession>& sessions, const DateInterval& period,
                                         const QHash<QString, ProductivityLabel>& labels, TrendsClock& clock)
{
    PeriodAnalysis analysis;
    std::array<Slot, kWeekdays> weekdays;
    std::array<Slot, kHours> hours;
    std::array<Slot, kWeekdays * kHours> cells;
    Durations totals;
    QList<TrendsDay> days;
    QHash<Date, qsizetype> dayIndex;
    QList<LabelledSpan> spans;
    spans.reserve(sessions.size());
    TargetCache targets;
    QHash<QString, ProductivityLabel> labelByKey;

    for (const AppUsageSession& session : sessions) {
        const SessionTarget& target = targets.targetOf(session);
        // The target gets the whole session, while the pieces below stop at the period's end. The
        // two sums agree only when the sessions were clipped to the period beforehand. A session
        // that ends before it starts adds nothing.
        const double length = std::max(0.0, session.end - session.start);
        auto index = analysis.targetTotals.indexByKey.constFind(target.key);
        if (index == analysis.targetTotals.indexByKey.constEnd()) {
            // The size before the append is the index the new entry will have, so the key has to
            // be inserted first.
            index = analysis.targetTotals.indexByKey.insert(target.key, analysis.targetTotals.aggregates.size());
            analysis.targetTotals.aggregates.append({target.key, target.title, target.kind, 0});
        }
        analysis.targetTotals.aggregates[*index].duration += length;

        // Looked up once per key, since productivityLabel normalises the key on each call. The top
        // targets below read the same table.
        auto knownLabel = labelByKey.constFind(target.key);
        if (knownLabel == labelByKey.constEnd())
            knownLabel = labelByKey.insert(target.key, productivityLabel(labels, target.key));
        const ProductivityLabel label = *knownLabel;
        spans.append({session.start, session.end, label});

        // A session from 9:50 to 11:10 gives pieces of 600 s, 3600 s and 600 s when hours start on
        // the full hour and no usage day begins in between.
        Date cursor = session.start;
        const Date stop = std::min(session.end, period.end);
        while (cursor < stop) {
            const DateInterval hour = clock.hourInterval(cursor);
            // Refers to the day the clock remembers, which the next usageDay call may overwrite.
            // The hour calls in between leave it alone.
            const TrendsClock::UsageDay& day = clock.usageDay(cursor);
            const Date pieceEnd = std::min({hour.end, day.interval.end, stop});
            // A piece without length would leave the cursor in place and the loop would not end,
            // so the rest of the session is dropped.
            if (!(pieceEnd - cursor > 0))
                break;
            const double pieceLength = pieceEnd - cursor;
            // The start instant stands for the usage day: the slots compare it and dayIndex is
            // keyed by it.
            const Date dayStart = day.interval.start;
            const int clockHour = clock.hour(cursor);
            // The weekday is that of the usage day's start and the hour is the wall clock's, so
            // time after midnight can sit in the row of the weekday before.
            weekdays[day.weekdayIndex].add(label, pieceLength, dayStart);
            hours[clockHour].add(label, pieceLength, dayStart);
            cells[day.weekdayIndex * kHours + clockHour].add(label, pieceLength, dayStart);
            totals.add(label, pieceLength);

            auto slot = dayIndex.constFind(dayStart);
            if (slot == dayIndex.constEnd()) {
                slot = dayIndex.insert(dayStart, days.size());
                days.append(TrendsDay{.dayStart = dayStart});
            }
            TrendsDay& trendsDay = days[*slot];
            switch (label) {
            case ProductivityLabel::productive:
                trendsDay.productive += pieceLength;
                break;
            case ProductivityLabel::neutral:
                trendsDay.neutral += pieceLength;
                break;
            case ProductivityLabel::distracting:
                trendsDay.distracting += pieceLength;
                break;
            }
            trendsDay.segments.append({cursor, pieceEnd, label, clockHour});
            cursor = pieceEnd;
        }
    }

    // The loop above stored a label for each of these keys, so the neutral fallback is not
    // reached.
    for (const TargetAggregate& aggregate : std::as_const(analysis.targetTotals.aggregates)) {
        analysis.topTargets.append({aggregate.key, aggregate.kind, aggregate.title, aggregate.duration,
                                    labelByKey.value(aggregate.key, ProductivityLabel::neutral)});
    }
    // The sort has to come before the cut, which keeps the front of the list. The size check
    // matters because resize would otherwise fill a shorter list with default entries.
    sortTopTargets(analysis.topTargets);
    if (analysis.topTargets.size() > kTopTargetCount)
        analysis.topTargets.resize(kTopTargetCount);

    const QStringList weekdayNames = mondayFirstWeekdaySymbols();
    // Identifiers count from 0 and the fallback names from 1: index 0 is "weekday-0" and, without
    // a locale name, "Day 1".
    for (int i = 0; i < kWeekdays; ++i) {
        const Durations average = weekdays[i].averages();
        analysis.weekdayBuckets.append({
            .id = QStringLiteral("weekday-") + QString::number(i),
            .label = i < weekdayNames.size() ? weekdayNames[i] : QStringLiteral("Day ") + QString::number(i + 1),
            .productiveDuration = average.productive,
            .neutralDuration = average.neutral,
            .distractingDuration = average.distracting,
            .sampleDayCount = weekdays[i].sampleDayCount,
        });
    }
    for (int h = 0; h < kHours; ++h) {
        analysis.hourBuckets.append({
            .id = QStringLiteral("hour-") + QString::number(h),
            .label = hourBucketLabel(h),
            .productiveDuration = hours[h].durations.productive,
            .neutralDuration = hours[h].durations.neutral,
            .distractingDuration = hours[h].durations.distracting,
            .sampleDayCount = hours[h].sampleDayCount,
        });
    }
    analysis.heatmapCells.reserve(cells.size());
    // Undoes the index used when adding: weekday 2 at hour 9 is 2 * 24 + 9 = 57, and 57 / 24 = 2
    // with remainder 9.
    for (int i = 0; i < kWeekdays * kHours; ++i) {
        const Durations average = cells[i].averages();
        analysis.heatmapCells.append({
            .weekdayIndex = i / kHours,
            .hour = i % kHours,
            .productiveDuration = average.productive,
            .neutralDuration = average.neutral,
            .distractingDuration = average.distracting,
            .sampleDayCount = cells[i].sampleDayCount,
        });
    }
    analysis.dailyBuckets = makeDailyBuckets(days, period, clock.dayStartHour(), clock.calendar());
    analysis.routineInsights = makeRoutineInsights(days, clock.dayStartHour());
    // The last use of the spans, so the list is handed over without a copy.
    analysis.focusInsights = makeFocusInsights(std::move(spans));
    // The overall total is the sum of the three labels, taken from the pieces and not from the
    // target durations.
    analysis.totals = {totals.distracting + totals.neutral + totals.productive, totals.productive, totals.neutral,
                       totals.distracting};
    return analysis;
}

QList<ProductivityDayBucket> makeDailyBuckets(const QList<TrendsDay>& days, const DateInterval& period,
                                              int dayStartHour, const Calendar& calendar)
{
    // Holds pointers into the caller's list. Days are matched by their exact start instant, so
    // dayStartHour and calendar must be the ones the list was built with; otherwise a day with
    // time shows zeros.
    QHash<Date, const TrendsDay*> byStart;
    for (const TrendsDay& day : days)
        byStart.insert(day.dayStart, &day);

    QList<ProductivityDayBucket> buckets;
    Date day = dayStart(period.start, dayStartHour, calendar);
    while (day < period.end) {
        const TrendsDay* known = byStart.value(day);
        buckets.append({
            .id = calendar.localDate(day).toString(QStringLiteral("yyyy-MM-dd")),
            .date = day,
            .productiveDuration = known ? known->productive : 0,
            .neutralDuration = known ? known->neutral : 0,
            .distractingDuration = known ? known->distracting : 0,
        });
        // Steps by calendar date and not by 86400 s, because a day with a clock change is shorter
        // or longer than that.
        const QDate nextDate = calendar.localDate(day).addDays(1);
        const Date next = dayStartHour < 1 ? calendar.startOfDay(nextDate) : calendar.instantAt(nextDate, dayStartHour);
        // A start that does not move forward would repeat this day forever.
        if (!(next > day))
            break;
        day = next;
    }
    return buckets;
}

// Takes hours 0 to 23; QTime is invalid for others.
QString hourBucketLabel(int hour)
{
    return shortTimeText(QTime(hour, 0));
}

QStringList mondayFirstWeekdaySymbols()
{
    QStringList names;
    const QLocale locale;
    // Qt numbers Monday 1 to Sunday 7, as QLocale::dayName expects, so the name at index i belongs
    // to weekday index i.
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        names.append(locale.dayName(day, QLocale::ShortFormat));
    return names;
}

QList<ProductivityTargetMovement> makeTargetMovements(const TargetTotals& current,
                                                      const std::optional<TargetTotals>& previous)
{
    QList<ProductivityTargetMovement> movements;
    if (!previous)
        return movements;
    // Adds a movement for the key unless its change is too small. A target missing from one period
    // counts as 0 there, so a new one needs 300 s to appear: 299 s is left out and 300 s is kept.
    const auto consider = [&](const TargetAggregate& aggregate) {
        const TargetAggregate* now = current.find(aggregate.key);
        const TargetAggregate* before = previous->find(aggregate.key);
        const double currentDuration = now ? now->duration : 0;
        const double previousDuration = before ? before->duration : 0;
        if (std::abs(currentDuration - previousDuration) < kMovementThreshold)
            return;
        // The aggregate comes from one of the two totals, so before is set whenever now is null.
        // The current period's title and kind win.
        const TargetAggregate& named = now ? *now : *before;
        movements.append({aggregate.key, named.kind, named.title, currentDuration, previousDuration});
    };
    for (const TargetAggregate& aggregate : current.aggregates)
        consider(aggregate);
    // Targets present in both periods were handled above; taking them again would list them twice.
    for (const TargetAggregate& aggregate : previous->aggregates) {
        if (!current.find(aggregate.key))
            consider(aggregate);
    }
    sortMovements(movements);
    return movements;
}

} // namespace vesper::trends
