/*
 * Condenses labelled time into figures about daily routine and about unbroken use. The routine
 * part takes the cut pieces of each usage day, gathers the first and last minute of activity and
 * reduces them to medians and deviations. The focus part takes whole sessions and walks them
 * twice, once for productive and once for distracting streaks, each with its own tolerances. Both
 * sort copies by start time, so the order within the lists they receive does not matter.
 */
#include "trends/RoutineInsights.h"

#include "tracking/DurationFormat.h"

#include <algorithm>
#include <cmath>

namespace vesper::trends {

namespace {

// Seconds from the day's first activity, not from a fixed time of day.
constexpr double kMorningWindow = 1800;
constexpr int kLateNightEndHour = 4;

int minutesSince(Date instant, Date dayStart)
{
    // Truncated toward zero, never before the day's start.
    return std::max(0, static_cast<int>((instant - dayStart) / 60));
}

/// A running streak and the streaks already finished.
struct Streaks
{
    // Only the streak's own sessions add up here; tolerated interruptions and gaps do not.
    double running = 0;
    // End of the last session that was counted or tolerated, from which the next gap is measured.
    std::optional<Date> lastEnd;
    QList<double> finished;

    // Closes the running streak, if there is one. It must also be called after the last session,
    // since longest and countAtLeast see finished streaks only.
    void flush()
    {
        if (running > 0)
            finished.append(running);
        running = 0;
        lastEnd.reset();
    }
    void count(const LabelledSpan& span)
    {
        running += std::max(0.0, span.end - span.start);
        lastEnd = span.end;
    }
    /// A session of another label: carried across when short enough and a streak is running, else the end.
    void interrupt(const LabelledSpan& span, double tolerated)
    {
        // With nothing running there is no streak to carry, and the flush clears lastEnd. Each
        // interruption is measured by itself, so two neutral sessions of 100 s both pass a limit
        // of 120 s.
        if (running == 0 || span.end - span.start > tolerated)
            flush();
        else
            lastEnd = span.end;
    }
    void endAfterGap(const LabelledSpan& span, double maximumGap)
    {
        // Call this before the session itself is handled, so that a session after a long gap opens
        // a new streak and does not extend the old one.
        if (lastEnd && span.start - *lastEnd > maximumGap)
            flush();
    }
    // On an empty list max_element returns the end iterator, which must not be dereferenced.
    double longest() const { return finished.isEmpty() ? 0 : *std::max_element(finished.begin(), finished.end()); }
    int countAtLeast(double length) const
    {
        return static_cast<int>(std::count_if(finished.begin(), finished.end(), [&](double d) { return d >= length; }));
    }
};

} // namespace

std::optional<int> median(QList<int> values)
{
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    // Converted before the addition, so that two large values cannot overflow int. The values 10
    // and 13 give 11.5 and thus 12.
    return static_cast<int>(roundedInt((double(values[middle - 1]) + double(values[middle])) / 2));
}

// For 540, 550 and 600 around 550 the distances are 10, 0 and 50 and the result is 10, so a single
// unusual day hardly moves it.
std::optional<int> medianAbsoluteDeviation(const QList<int>& values, std::optional<int> centre)
{
    if (!centre || values.isEmpty())
        return std::nullopt;
    QList<int> deviations;
    deviations.reserve(values.size());
    for (const int value : values)
        deviations.append(std::abs(value - *centre));
    return median(std::move(deviations));
}

ProductivityRoutineInsights makeRoutineInsights(const QList<TrendsDay>& days, int dayStartHour)
{
    ProductivityRoutineInsights insights;
    QList<int> firstMinutes;
    QList<int> lastMinutes;
    for (const TrendsDay& day : days) {
        if (day.segments.isEmpty())
            continue;
        QList<LabelledSegment> segments = day.segments;
        std::stable_sort(segments.begin(), segments.end(),
                         [](const LabelledSegment& a, const LabelledSegment& b) { return a.start < b.start; });
        const LabelledSegment& first = segments.constFirst();
        firstMinutes.append(minutesSince(first.start, day.dayStart));
        // The piece that starts last also ends last, as long as the pieces do not overlap.
        lastMinutes.append(minutesSince(segments.constLast().end, day.dayStart));

        double lateNight = 0;
        double productive = 0;
        double distracting = 0;
        const Date windowEnd = first.start + kMorningWindow;
        for (const LabelledSegment& segment : segments) {
            // The clock hour decides, so with a day start of 4 these pieces lie at the end of the
            // usage day.
            if (segment.hour < kLateNightEndHour)
                lateNight += std::max(0.0, segment.end - segment.start);
            if (segment.start < windowEnd) {
                // Only the part inside the window counts: with a first activity at 9:00, a piece
                // from 9:20 to 10:00 adds 600 s.
                const double inWindow = std::max(0.0, std::min(windowEnd, segment.end) - segment.start);
                if (segment.label == ProductivityLabel::productive)
                    productive += inWindow;
                else if (segment.label == ProductivityLabel::distracting)
                    distracting += inWindow;
            }
        }
        if (lateNight > 0) {
            ++insights.lateNightDayCount;
            insights.lateNightDuration += lateNight;
        }
        // A morning with neutral time only is not evaluated, and a tie counts as productive.
        if (productive > 0 || distracting > 0) {
            ++insights.evaluatedMorningCount;
            if (distracting > productive)
                ++insights.distractingMorningCount;
            else
                ++insights.productiveMorningCount;
        }
    }

    insights.trackedDayCount = static_cast<int>(days.size());
    // The medians are taken before the minutes wrap at midnight. With a day start of 4, ends at
    // 23:50 and 00:10 are minutes 1190 and 1210, whose median 1200 is midnight; clock minutes 1430
    // and 10 would have given noon.
    const std::optional<int> medianFirst = median(firstMinutes);
    const std::optional<int> medianLast = median(lastMinutes);
    // Minutes since the day's start, turned into clock minutes.
    const auto clockMinute = [&](std::optional<int> minutes) -> std::optional<int> {
        if (!minutes)
            return std::nullopt;
        // With a day start of 4, minute 1260 gives (240 + 1260) % 1440 = 60, which is 01:00.
        // Adding 1440 and reducing again keeps the result from being negative.
        return ((60 * dayStartHour + *minutes) % 1440 + 1440) % 1440;
    };
    insights.typicalFirstActivityMinuteOfDay = clockMinute(medianFirst);
    insights.typicalLastActivityMinuteOfDay = clockMinute(medianLast);
    // The less regular of the two ends of the day decides; without any activity this is 0.
    insights.scheduleVariationMinutes = std::max(medianAbsoluteDeviation(firstMinutes, medianFirst).value_or(0),
                                                 medianAbsoluteDeviation(lastMinutes, medianLast).value_or(0));
    return insights;
}

ProductivityFocusInsights makeFocusInsights(QList<LabelledSpan> sessions)
{
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const LabelledSpan& a, const LabelledSpan& b) { return a.start < b.start; });

    // Productive use of 1000 s, neutral use of 100 s and productive use of 900 s in a row make one
    // streak of 1900 s, which counts as long.
    Streaks productive;
    for (const LabelledSpan& session : std::as_const(sessions)) {
        productive.endAfterGap(session, 300);
        switch (session.label) {
        case ProductivityLabel::productive:
            productive.count(session);
            break;
        case ProductivityLabel::neutral:
            productive.interrupt(session, 120);
            break;
        case ProductivityLabel::distracting:
            productive.interrupt(session, 60);
            break;
        }
    }
    productive.flush();

    Streaks distracting;
    for (const LabelledSpan& session : std::as_const(sessions)) {
        distracting.endAfterGap(session, 120);
        switch (session.label) {
        case ProductivityLabel::distracting:
            distracting.count(session);
            break;
        case ProductivityLabel::neutral:
            distracting.interrupt(session, 60);
            break;
        case ProductivityLabel::productive:
            // Productive use of any length ends a distracting streak.
            distracting.flush();
            break;
        }
    }
    distracting.flush();

    return {
        .longestProductiveStreak = productive.longest(),
        .longProductiveStreakCount = productive.countAtLeast(1800),
        .longestDistractingStreak = distracting.longest(),
        .longDistractingStreakCount = distracting.countAtLeast(1200),
    };
}

} // namespace vesper::trends
