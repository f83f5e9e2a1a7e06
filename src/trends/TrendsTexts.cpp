/*
 * Turns the figures of a trends analysis into short English phrases, and picks the time bucket
 * with the highest productive share. The functions keep no state between calls and can be called
 * in any order; beyond their arguments they read only the default locale and the current calendar.
 * Figures too thin to judge yield a fixed phrase or an empty optional, so callers must handle
 * both.
 */
#include "trends/TrendsTexts.h"

#include "model/Calendar.h"
#include "model/TimeTexts.h"
#include "tracking/DurationFormat.h"

#include <QLocale>
#include <QTime>

#include <cmath>

namespace vesper::trends {

namespace {

const QString kNotEnoughData = QStringLiteral("Not enough data");
const QString kAboutTheSame = QStringLiteral("About the same");

/// A share of a total as a whole number of percent.
qlonglong wholePercent(double part, double total)
{
    // The total must be above zero; the caller checks that before dividing.
    return qlonglong(roundedInt(part / total * 100));
}

// Uses the system's current calendar, not the one a snapshot was built with.
QDate localDate(Date date)
{
    return Calendar::current().localDate(date);
}

// An empty bucket counts as 0, which avoids dividing by zero.
double productiveShare(const ProductivityTimeBucket& bucket)
{
    const double total = bucket.productiveDuration + bucket.neutralDuration + bucket.distractingDuration;
    return total > 0 ? bucket.productiveDuration / total : 0;
}

} // namespace

// Takes a fraction, not a percentage: 0.256 gives 26 and the locale's percent sign.
QString percentText(double fraction)
{
    const QLocale locale;
    return locale.toString(qlonglong(roundedInt(fraction * 100))) + locale.percent();
}

QString routineConsistencyText(std::optional<int> variationMinutes)
{
    if (!variationMinutes)
        return kNotEnoughData;
    // Both limits are inclusive: 30 minutes is still "Consistent", 31 to 60 is "Somewhat
    // consistent", 61 is "Variable".
    const int v = *variationMinutes;
    const QString word = v <= 30   ? QStringLiteral("Consistent")
                         : v <= 60 ? QStringLiteral("Somewhat consistent")
                                   : QStringLiteral("Variable");
    return word + QStringLiteral(" · usually within ±") + QString::number(v) + u'm';
}

std::optional<QString> durationChangeText(double current, std::optional<double> previous)
{
    // A base under five minutes would turn small differences into huge percentages, and a base of
    // zero would divide by zero.
    if (!previous || *previous < 300)
        return std::nullopt;
    // Relative to the previous value: 4500 s after 3600 s gives 0.25, "Increased" by 25 percent.
    const double change = (current - *previous) / *previous;
    if (std::abs(change) < 0.01)
        return kAboutTheSame;
    return (change > 0 ? QStringLiteral("Increased ") : QStringLiteral("Decreased ")) + percentText(std::abs(change));
}

std::optional<QString> shareChangeText(double current, std::optional<double> previous)
{
    if (!previous)
        return std::nullopt;
    // Compares shares by their difference, not their ratio: 0.42 after 0.35 is +7 points. Rounding
    // comes before the zero test, so a text never shows a signed 0.
    const std::int64_t points = roundedInt((current - *previous) * 100);
    if (points == 0)
        return kAboutTheSame;
    return (points > 0 ? QStringLiteral("+") : QStringLiteral("\u2212")) + QString::number(std::abs(points)) +
           QStringLiteral(" percentage points");
}

std::optional<ProductivityTimeBucket> bestTimeBucket(const QList<ProductivityTimeBucket>& buckets)
{
    std::optional<ProductivityTimeBucket> best;
    for (const ProductivityTimeBucket& bucket : buckets) {
        const double total = bucket.productiveDuration + bucket.neutralDuration + bucket.distractingDuration;
        // A bucket needs at least three sampled days and two hours of tracked time to compete; if
        // none has both, the result is empty.
        if (bucket.sampleDayCount < 3 || total < 7200)
            continue;
        if (!best) {
            best = bucket;
            continue;
        }
        const double share = productiveShare(bucket);
        const double bestShare = productiveShare(*best);
        // Equal shares go to the bucket with more productive time; if that is equal too, the
        // earlier one in the list stays.
        if (share > bestShare || (share == bestShare && bucket.productiveDuration > best->productiveDuration))
            best = bucket;
    }
    return best;
}

QString dayBucketSummaryText(const ProductivityDayBucket& bucket)
{
    return QLocale().toString(localDate(bucket.date), QStringLiteral("MMM d, yyyy")) + QStringLiteral(": ") +
           formatDurationText(bucket.totalDuration()) + QStringLiteral(" tracked \u2014 ") +
           formatDurationText(bucket.productiveDuration) + QStringLiteral(" productive, ") +
           formatDurationText(bucket.neutralDuration) + QStringLiteral(" neutral, ") +
           formatDurationText(bucket.distractingDuration) + QStringLiteral(" distracting");
}

QString shortDayText(Date date)
{
    return QLocale().toString(localDate(date), QStringLiteral("MMM d"));
}

QString minuteOfDayText(std::optional<int> minuteOfDay)
{
    if (!minuteOfDay)
        return kNotEnoughData;
    // Expects 0 to 1439, as 1440 would give the invalid hour 24. For example, 545 becomes 9 hours
    // and 5 minutes.
    return shortTimeText(QTime(*minuteOfDay / 60, *minuteOfDay % 60));
}

QString lateNightText(const ProductivityRoutineInsights& insights)
{
    if (insights.trackedDayCount < 1)
        return kNotEnoughData;
    if (insights.lateNightDayCount < 1)
        return QStringLiteral("None after midnight");
    return QString::number(insights.lateNightDayCount) + QStringLiteral(" of ") +
           QString::number(insights.trackedDayCount) + QStringLiteral(" days · ") +
           formatDurationText(insights.lateNightDuration);
}

QString morningStartsText(const ProductivityRoutineInsights& insights)
{
    if (insights.evaluatedMorningCount < 3)
        return kNotEnoughData;
    const int productive = insights.productiveMorningCount;
    const int distracting = insights.distractingMorningCount;
    if (productive == distracting)
        return QStringLiteral("Evenly mixed");
    const QString word = distracting < productive ? QStringLiteral("Productive ") : QStringLiteral("Distracting ");
    // The share is of all evaluated mornings, not of the two counts' sum: 5 productive and 2
    // distracting out of 10 give "Productive" and 50 percent.
    return word + percentText(double(std::max(productive, distracting)) / insights.evaluatedMorningCount);
}

// Expects an hour from 0 to 23 and does not check it; 13 gives "1p".
QString hourLabel(int hour)
{
    if (hour == 0)
        return QStringLiteral("12a");
    if (hour < 12)
        return QString::number(hour) + u'a';
    if (hour == 12)
        return QStringLiteral("12p");
    return QString::number(hour - 12) + u'p';
}

QString heatmapCellSummaryText(const std::optional<ProductivityHeatmapCell>& cell)
{
    const double total = cell ? cell->productiveDuration + cell->neutralDuration + cell->distractingDuration : 0;
    // A missing cell has total 0 and returns here, so the cell is dereferenced below only when
    // present.
    if (!(total > 0))
        return QStringLiteral("No tracked activity");
    return QStringLiteral("Average ") + formatDurationText(total) + QStringLiteral(" tracked · ") +
           QString::number(wholePercent(cell->productiveDuration, total)) + QStringLiteral("% productive · ") +
           QString::number(wholePercent(cell->distractingDuration, total)) + QStringLiteral("% distracting");
}

} // namespace vesper::trends
