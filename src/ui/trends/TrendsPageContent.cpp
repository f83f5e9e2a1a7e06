/*
 * Derives what the trends page draws from a ProductivityTrendsSnapshot, without touching a widget
 * or keeping state between calls. trendsPageState picks the page's face first; the other functions
 * then turn parts of the snapshot into texts, colours and bar geometry. Duration wording comes
 * from formatDurationText and the trends helpers, while the arithmetic, fallbacks and colour
 * choices are made here. The heatmap and weekday looks are scaled against a maximum that the
 * caller passes in, so largestCellTotal or largestWeekdayTotal has to run over the same list
 * beforehand.
 */
#include "ui/trends/TrendsPageContent.h"

#include "tracking/DurationFormat.h"
#include "trends/TrendsTexts.h"
#include "ui/trends/TrendsPalette.h"

#include <algorithm>
#include <cmath>

namespace vesper::ui {

namespace tp = trendspalette;

namespace {

const QString kNotEnoughData = QStringLiteral("Not enough data");
const QString kNoPreviousData = QStringLiteral("No previous data");

// Clamped at 0, so a snapshot past its minimum never yields a negative remainder. Both the page
// state and the locked card's text use it, which keeps the two in agreement.
double remainingUntilUnlock(const ProductivityTrendsSnapshot& snapshot)
{
    return std::max(0.0, snapshot.minimumTrackedDuration - snapshot.lifetimeTrackedDuration);
}

// The sum of the three labelled parts is the denominator for a bucket's shares, so the shares add
// up to 1 whenever the total is above 0.
double bucketTotal(const ProductivityTimeBucket& bucket)
{
    return bucket.productiveDuration + bucket.neutralDuration + bucket.distractingDuration;
}

double cellTotal(const ProductivityHeatmapCell& cell)
{
    return cell.productiveDuration + cell.neutralDuration + cell.distractingDuration;
}

/// A comparison card: the change text when there is one, coloured by the raw values; a rise is good or bad by kind.
SummaryCard comparisonCard(const QString& title, const QString& value, std::optional<QString> detail, double current,
                           std::optional<double> previous, bool riseIsGood)
{
    // Stays grey unless there is a change to judge: equal values or a missing previous value leave
    // it as it is.
    QColor color = tp::kSecondaryText;
    if (detail && previous && current != *previous) {
        const bool rose = current > *previous;
        // Comparing two booleans covers the four cases. Distracting time going from 600 to 900 has
        // rose true and riseIsGood false, which differ, so it gets the distracting colour; going
        // from 900 to 600 makes both false, which match, so it gets the productive one.
        color = rose == riseIsGood ? tp::kProductive : tp::kDistracting;
    }
    return {title, value, detail.value_or(kNoPreviousData), detail ? color : tp::kSecondaryText};
}

} // namespace

TrendsPageState trendsPageState(const std::optional<ProductivityTrendsSnapshot>& snapshot)
{
    // Must come first, since the next step dereferences the snapshot.
    if (!snapshot)
        return TrendsPageState::loading;
    // Reaching the minimum exactly leaves 0 and already unlocks the sections.
    return remainingUntilUnlock(*snapshot) > 0 ? TrendsPageState::locked : TrendsPageState::sections;
}

LockedContent lockedContent(const ProductivityTrendsSnapshot& snapshot)
{
    const double minimum = snapshot.minimumTrackedDuration;
    // A minimum of 0 counts as fully unlocked instead of dividing by zero. With 10800 tracked of
    // 43200 the bar is filled to 0.25; the clamp holds it at 1 once the minimum is passed.
    const double progress = minimum > 0 ? std::clamp(snapshot.lifetimeTrackedDuration / minimum, 0.0, 1.0) : 1.0;
    // The 12 hours in the headline is literal text, whereas the detail line and the progress are
    // computed from minimumTrackedDuration.
    return {QStringLiteral("Trends unlock after 12 hours of tracked usage."),
            QStringLiteral("Keep Vesperan running for ") + formatDurationText(remainingUntilUnlock(snapshot)) +
                QStringLiteral(" more to start productivity trends."),
            progress};
}

QString trackedPillText(const ProductivityTrendsSnapshot& snapshot)
{
    return QStringLiteral("Tracked ") + formatDurationText(snapshot.totalTrackedDuration);
}

double productiveShare(const ProductivityTrendsSnapshot& snapshot)
{
    return snapshot.totalTrackedDuration > 0 ? snapshot.productiveDuration / snapshot.totalTrackedDuration : 0;
}

QList<SummaryCard> summaryCards(const ProductivityTrendsSnapshot& snapshot)
{
    const std::optional<ProductivityPeriodTotals>& previous = snapshot.previousPeriodTotals;
    // Reads one field of the previous totals through a member pointer. A missing period becomes
    // nullopt, not 0, so that "nothing to compare with" stays distinct from a period in which that
    // time really was 0.
    const auto previousOf = [&previous](double ProductivityPeriodTotals::*field) -> std::optional<double> {
        return previous ? std::optional<double>((*previous).*field) : std::nullopt;
    };
    const std::optional<double> previousProductive = previousOf(&ProductivityPeriodTotals::productiveDuration);
    const std::optional<double> previousDistracting = previousOf(&ProductivityPeriodTotals::distractingDuration);
    // Stays empty only when there is no previous period. A previous period without tracked time
    // counts as a share of 0, and 3600 productive of 14400 tracked gives 0.25.
    std::optional<double> previousShare;
    if (previous)
        previousShare = previous->trackedDuration > 0 ? previous->productiveDuration / previous->trackedDuration : 0;
    const double share = productiveShare(snapshot);

    QList<SummaryCard> cards;
    cards.append(comparisonCard(QStringLiteral("Productive time"), formatDurationText(snapshot.productiveDuration),
                                trends::durationChangeText(snapshot.productiveDuration, previousProductive),
                                snapshot.productiveDuration, previousProductive, true));
    cards.append(comparisonCard(QStringLiteral("Distracting time"), formatDurationText(snapshot.distractingDuration),
                                trends::durationChangeText(snapshot.distractingDuration, previousDistracting),
                                snapshot.distractingDuration, previousDistracting, false));
    cards.append(comparisonCard(QStringLiteral("Productive percentage"), trends::percentText(share),
                                trends::shareChangeText(share, previousShare), share, previousShare, true));
    // This card compares nothing, so it bypasses comparisonCard: its detail is the hour's own
    // productive share, and without a best hour both lines fall back to placeholders in the
    // secondary colour.
    const std::optional<ProductivityTimeBucket> best = trends::bestTimeBucket(snapshot.hourBuckets);
    cards.append({QStringLiteral("Best focus time"), best ? best->label : kNotEnoughData,
                  best ? productiveShareText(*best) : kNoPreviousData, best ? tp::kAccent : tp::kSecondaryText});
    return cards;
}

QString productiveShareText(const ProductivityTimeBucket& bucket)
{
    const double total = bucketTotal(bucket);
    // An hour without time reads 0% rather than dividing by zero. 1800 productive of 2700 in total
    // is 66.67 before it is turned into a whole number.
    const qlonglong percent = total > 0 ? qlonglong(roundedInt(bucket.productiveDuration / total * 100)) : 0;
    return QString::number(percent) + QStringLiteral("% productive");
}

QList<InsightTile> routineTiles(const ProductivityRoutineInsights& routine)
{
    // The order matters to the layout: the sections code puts the first four entries in a grid and
    // the fifth across the full width, so moving an entry moves its tile.
    return {
        {QStringLiteral("Typical first activity"), trends::minuteOfDayText(routine.typicalFirstActivityMinuteOfDay)},
        {QStringLiteral("Typical last activity"), trends::minuteOfDayText(routine.typicalLastActivityMinuteOfDay)},
        {QStringLiteral("Late-night usage"), trends::lateNightText(routine)},
        {QStringLiteral("Morning starts"), trends::morningStartsText(routine)},
        {QStringLiteral("Schedule consistency"), trends::routineConsistencyText(routine.scheduleVariationMinutes)},
    };
}

QList<InsightTile> focusTiles(const ProductivityFocusInsights& focus)
{
    // A streak under a minute counts as no data: 59 gives the placeholder, 60 gives a duration.
    const auto streak = [](double seconds) { return seconds >= 60 ? formatDurationText(seconds) : kNotEnoughData; };
    return {
        {QStringLiteral("Longest productive streak"), streak(focus.longestProductiveStreak)},
        {QStringLiteral("Long focus streaks"), QString::number(focus.longProductiveStreakCount) + " over 30m"},
        {QStringLiteral("Longest distraction"), streak(focus.longestDistractingStreak)},
        {QStringLiteral("Long distractions"), QString::number(focus.longDistractingStreakCount) + " over 20m"},
    };
}

bool hasDailyActivity(const QList<ProductivityDayBucket>& days)
{
    return std::any_of(days.begin(), days.end(),
                       [](const ProductivityDayBucket& day) { return day.totalDuration() != 0; });
}

DailyChartLayout dailyChartLayout(const QList<ProductivityDayBucket>& days, double width)
{
    // The number of bars at least 18 wide, with gaps of 4, that fit: n bars need 18n + 4(n - 1),
    // hence (width + 4) / 22. A width of 480 gives 22 bars. The limit never goes below 7, so a
    // narrow chart thins its bars instead of losing days.
    const qsizetype shownLimit = std::max<qsizetype>(7, qsizetype(std::trunc((width + 4) / 22)));
    // Days over the limit are dropped from the front of the list, so the chart keeps its end.
    const QList<ProductivityDayBucket> shown = days.mid(std::max<qsizetype>(0, days.size() - shownLimit));
    // At least 1, so that an empty list does not divide by zero below.
    const qsizetype count = std::max<qsizetype>(1, shown.size());
    // The bars share what the gaps leave: 22 bars in 480 get (480 - 84) / 22 = 18 each. The floor
    // of 5 wins over fitting, so seven bars take up 59 even when the width is smaller.
    const double barWidth = std::max(5.0, (width - kDailyBarSpacing * double(count - 1)) / double(count));
    // Taken over the shown days alone, so a tall day that was dropped does not flatten the visible
    // bars.
    double largest = 0;
    for (const ProductivityDayBucket& day : shown)
        largest = std::max(largest, day.totalDuration());

    DailyChartLayout layout;
    // Spaces the date labels so that at most seven fall on the stride. With 22 days it is 4, which
    // labels bars 0, 4, 8, 12, 16 and 20, and the last day is added separately.
    const qsizetype stride = std::max<qsizetype>(1, qsizetype(std::ceil(double(count) / 7)));
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const ProductivityDayBucket& day = shown[i];
        const double total = day.totalDuration();
        DailyChartLayout::Bar bar;
        bar.x = double(i) * (barWidth + kDailyBarSpacing);
        bar.width = barWidth;
        bar.tooltip = trends::dayBucketSummaryText(day);
        if (largest > 0 && total > 0) {
            // The largest day fills the whole area, and a day with a quarter of its time gets 28
            // of 112. Very short days are raised to 2 so that they stay visible.
            bar.height = std::max(2.0, total * kDailyBarAreaHeight / largest);
            // The segments are shares of the final height, after the floor of 2, so a raised bar
            // keeps its proportions.
            bar.distractingHeight = day.distractingDuration / total * bar.height;
            bar.neutralHeight = day.neutralDuration / total * bar.height;
            bar.productiveHeight = day.productiveDuration / total * bar.height;
        }
        layout.bars.append(bar);
        const bool isLast = i == shown.size() - 1;
        if (i % stride == 0 || isLast) {
            // Pulled left where the label would stick out past the right edge. At width 480 with
            // 22 bars the last label moves from 462 to 446; that is 6 from the label of bar 20 at
            // 440, which is therefore removed below.
            const double x =
                std::min((barWidth + kDailyBarSpacing) * double(i), std::max(width - kDateLabelWidth, 0.0));
            // The last day's label is kept; a stride label it would run into gives way.
            if (isLast && !layout.labels.isEmpty() && i % stride != 0 && x - layout.labels.last().x < kDateLabelWidth)
                layout.labels.removeLast();
            layout.labels.append({x, trends::shortDayText(day.date)});
        }
    }
    return layout;
}

std::optional<ProductivityHeatmapCell> heatmapCell(const QList<ProductivityHeatmapCell>& cells, int weekdayIndex,
                                                   int hour)
{
    // The first match wins if the list holds the same weekday and hour twice.
    for (const ProductivityHeatmapCell& cell : cells) {
        if (cell.weekdayIndex == weekdayIndex && cell.hour == hour)
            return cell;
    }
    return std::nullopt;
}

HeatmapCellLook heatmapCellLook(const std::optional<ProductivityHeatmapCell>& cell, double maxCellTotal)
{
    // Made before the early return, so that an empty or missing cell gets a tooltip too.
    const QString tooltip = trends::heatmapCellSummaryText(cell);
    const double total = cell ? cellTotal(*cell) : 0;
    if (total <= 0)
        return {tp::kTrack, 0.45, tooltip};
    const double productive = cell->productiveDuration / total;
    const double distracting = cell->distractingDuration / total;
    QColor color = tp::kNeutral;
    // A label colours the cell when it both leads the other and reaches 40%. Shares of 0.45 and
    // 0.35 take the leader's colour; 0.38 against 0.3, or a tie, stays neutral.
    if (productive > distracting && productive >= 0.4)
        color = tp::kProductive;
    else if (distracting > productive && distracting >= 0.4)
        color = tp::kDistracting;
    // Runs from 0.25 for little time up to 1 for the busiest cell: 900 against a maximum of 3600
    // gives 0.4375. A maximum smaller than the cell's own total would push it above 1.
    const double opacity = maxCellTotal > 0 ? 0.25 + 0.75 * total / maxCellTotal : 0.25;
    return {color, opacity, tooltip};
}

double largestCellTotal(const QList<ProductivityHeatmapCell>& cells)
{
    double largest = 0;
    for (const ProductivityHeatmapCell& cell : cells)
        largest = std::max(largest, cellTotal(cell));
    return largest;
}

WeekdayRowLook weekdayRowLook(const ProductivityTimeBucket& bucket, double maxTotal)
{
    const double total = bucketTotal(bucket);
    WeekdayRowLook look;
    look.label = bucket.label;
    look.value = total > 0 ? formatDurationText(total) : QStringLiteral("\u2014");
    // The row's length relative to the busiest weekday. With a total of 7200, a maximum of 14400
    // and 3600 productive, the fraction is 0.5 and the productive segment 0.25 of the track.
    look.fraction = maxTotal > 0 ? total / maxTotal : 0;
    if (total > 0) {
        look.productiveWidth = bucket.productiveDuration / total * look.fraction;
        look.neutralWidth = bucket.neutralDuration / total * look.fraction;
        look.distractingWidth = bucket.distractingDuration / total * look.fraction;
    }
    return look;
}

// Gives 0 for an empty list or one without time, which weekdayRowLook takes as a fraction of 0.
double largestWeekdayTotal(const QList<ProductivityTimeBucket>& buckets)
{
    double largest = 0;
    for (const ProductivityTimeBucket& bucket : buckets)
        largest = std::max(largest, bucketTotal(bucket));
    return largest;
}

MovementSplit splitMovements(const QList<ProductivityTargetMovement>& movements)
{
    constexpr qsizetype kPerColumn = 5;
    MovementSplit split;
    for (const ProductivityTargetMovement& movement : movements) {
        // A target with equal durations matches neither branch, and a gain that finds its column
        // full fails the second test as well, so both are skipped. Nothing is sorted here: the
        // input order decides which five are kept.
        if (movement.currentDuration > movement.previousDuration && split.increased.size() < kPerColumn)
            split.increased.append(movement);
        else if (movement.currentDuration < movement.previousDuration && split.decreased.size() < kPerColumn)
            split.decreased.append(movement);
    }
    return split;
}

MovementRowLook movementRowLook(const ProductivityTargetMovement& movement, bool isIncrease)
{
    // The size of the change loses its sign here and gets it back from isIncrease, so the flag has
    // to match the movement. Going from 5400 to 3600 with the flag false shows a minus and the
    // text for 1800.
    const QString change = formatDurationText(std::abs(movement.currentDuration - movement.previousDuration));
    // The colour follows the direction alone: an increase is drawn in the distracting colour
    // whatever label the target has.
    return {targetIconName(movement.kind), movement.title,
            (isIncrease ? QStringLiteral("+") : QStringLiteral("\u2212")) + change,
            isIncrease ? tp::kDistracting : tp::kProductive};
}

QStringList frictionCountLines(const BlockFrictionInsight& insight)
{
    QStringList lines;
    // Counts of 0 add no line, so the list may come back empty.
    if (insight.disableCount >= 1)
        lines.append(QString::number(insight.disableCount) + QStringLiteral(" disables"));
    if (insight.peakDailyDisableCount >= 1)
        lines.append(QStringLiteral("Peak ") + QString::number(insight.peakDailyDisableCount) + QStringLiteral("/day"));
    if (insight.activeDeletionCount >= 1) {
        lines.append(QString::number(insight.activeDeletionCount) + QStringLiteral(" active deletion") +
                     (insight.activeDeletionCount == 1 ? QString() : QStringLiteral("s")));
    }
    return lines;
}

QString targetIconName(ProductivityTarget::Kind kind)
{
    return kind == ProductivityTarget::Kind::website ? QStringLiteral("globe") : QStringLiteral("app-fill");
}

QString productivityLabelTitle(ProductivityLabel label)
{
    // Without a default case, compilers that check enum switches can point out a label added
    // later. The return after the switch serves values outside the enumerators.
    switch (label) {
    case ProductivityLabel::distracting:
        return QStringLiteral("Distracting");
    case ProductivityLabel::neutral:
        return QStringLiteral("Neutral");
    case ProductivityLabel::productive:
        return QStringLiteral("Productive");
    }
    return {};
}

QColor productivityLabelColor(ProductivityLabel label)
{
    switch (label) {
    case ProductivityLabel::distracting:
        return tp::kDistracting;
    case ProductivityLabel::neutral:
        return tp::kNeutral;
    case ProductivityLabel::productive:
        return tp::kProductive;
    }
    return tp::kNeutral;
}

} // namespace vesper::ui
