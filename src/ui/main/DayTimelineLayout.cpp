/*
 * Turns a day's blocks into hour marks, rectangles, colours and texts, without drawing anything.
 * visibleHourRange picks the marks; the first of them and the result of hourHeight go into
 * blockGeometry, which places a block in points. cardMetrics and cardIconRect then divide up the
 * frame it returns. Marks and positions count elapsed time from the day's start, and only the
 * label texts go through the calendar to reach wall-clock time.
 */
#include "ui/main/DayTimelineLayout.h"

#include "model/TimeTexts.h"
#include "tracking/DurationFormat.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace vesper::ui::timeline {

namespace {

constexpr double kHour = 3600;

/// Whole hours, held to a range that any day's arithmetic stays far inside.
int wholeHours(double hours)
{
    // std::clamp would let NaN through, and converting NaN to int is undefined.
    if (std::isnan(hours))
        return 0;
    return static_cast<int>(std::clamp(hours, -1e6, 1e6));
}

int floorHours(double seconds)
{
    return wholeHours(std::floor(seconds / kHour));
}

int ceilHours(double seconds)
{
    return wholeHours(std::ceil(seconds / kHour));
}

// Rounded up, so that a part hour at the end of the day still gets its closing mark; an interval
// that runs backwards counts as 0 hours.
int totalHours(DateInterval day)
{
    return ceilHours(std::max(day.duration(), 0.0));
}

} // namespace

double hourHeight(double zoomScale)
{
    // A scale below 1 counts as 1, so an hour is at least 72 points high; a scale of 1.5 gives
    // 108.
    return kBaseHourHeight * std::max(zoomScale, 1.0);
}

double blockColumnWidth(double availableWidth)
{
    // A width of 400 leaves 400 - 58 - 12 = 330; a width of 300 would leave 230 and gets the
    // minimum of 260.
    return std::max(availableWidth - kTimeColumnWidth - 12, kMinimumBlockColumnWidth);
}

HourRange visibleHourRange(const QList<TimelineDisplayBlock>& blocks, DateInterval day, Date now)
{
    const int total = totalHours(day);
    // At least 1 even for an interval without length, so that the range spans an hour.
    const int lastMark = std::max(1, total);
    if (blocks.isEmpty()) {
        if (!day.contains(now))
            return {0, lastMark};
        const int nowHour = floorHours(now - day.start);
        // At 10:20 this gives 9...13; at 0:20 the lower end is held to the day and it gives 0...3.
        return {std::max(0, nowHour - 1), std::min(lastMark, nowHour + 3)};
    }
    // The blocks need not be in order, so both ends are searched for.
    Date earliest = blocks.first().start;
    Date latest = blocks.first().end;
    for (const TimelineDisplayBlock& block : blocks) {
        earliest = std::min(earliest, block.start);
        latest = std::max(latest, block.end);
    }
    // Blocks from 9:10 to 11:30 in a 24-hour day give 8...13: floor(9.17) - 1 below and ceil(11.5)
    // + 1 above. The limit of lastMark - 1 leaves room for one hour after the lower mark.
    const int lower = std::clamp(floorHours(earliest - day.start) - 1, 0, lastMark - 1);
    // A block that reaches or passes the day's end counts as ending in its last second.
    const Date lastInstant = latest >= day.end ? day.end - 1 : latest;
    int candidate = std::max(ceilHours(lastInstant - day.start) + 1, 1);
    candidate = total >= 1 ? std::min(candidate, total) : 1;
    // At least one hour apart, so that the canvas gets a height from the range.
    return {lower, std::max(candidate, lower + 1)};
}

QString hourLabel(const Calendar& calendar, Date dayStart, int hourIndex)
{
    // The index is elapsed time: on a day whose clock jumps from 2 to 3, index 2 reads "3am".
    const int hour = calendar.localTime(dayStart + hourIndex * kHour).hour();
    const int clockHour = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(clockHour) + (hour < 12 ? QStringLiteral("am") : QStringLiteral("pm"));
}

QList<QColor> blockColours(const QList<TimelineDisplayBlock>& blocks)
{
    QHash<QString, int> order;
    for (const TimelineDisplayBlock& block : blocks) {
        if (!order.contains(block.primaryBundleIdentifier))
            order.insert(block.primaryBundleIdentifier, static_cast<int>(order.size()));
    }
    // Three targets get the hues 0, 1/3 and 2/3; a hue of 1 would be the same red as 0 and does
    // not occur. A change in the number of targets shifts the hues of blocks that are otherwise
    // unchanged. Without blocks this is 0, but then nothing is divided by it.
    const double distinct = static_cast<double>(order.size());
    QList<QColor> colours;
    colours.reserve(blocks.size());
    for (const TimelineDisplayBlock& block : blocks)
        colours.append(
            QColor::fromHsvF(static_cast<float>(order.value(block.primaryBundleIdentifier) / distinct), 0.56f, 0.82f));
    return colours;
}

BlockGeometry blockGeometry(const TimelineDisplayBlock& block, Date firstMark, double hourHeight,
                            double blockColumnWidth)
{
    const double duration = std::max(block.end - block.start, 0.0);
    // At 72 points an hour, 10 minutes are exactly 12 points and still a card; 5 minutes are 6
    // points, drawn as a 2-point line moved down by (6 - 2) / 2 = 2.
    const double span = std::max(duration / kHour * hourHeight, 0.75);
    const bool isLine = span < kShortBlockLineThreshold;
    // A line stands in the middle of the time it stands for, 2 points high unless shorter.
    const double drawn = (span > 2 && span < kShortBlockLineThreshold) ? 2 : span;
    // A block that starts before the first mark is placed at the mark, not above it.
    const double y = std::max(block.start - firstMark, 0.0) / kHour * hourHeight + (span - drawn) / 2;
    return {QRectF(kTimeColumnWidth + 2, y, blockColumnWidth - 4, drawn), span, isLine};
}

CardMetrics cardMetrics(const BlockGeometry& geometry)
{
    const double height = geometry.frame.height();
    CardMetrics metrics;
    // A height of 60 gives inset 4, inner height 52, icon 24.5 and accent 47; the lowest card, 12,
    // gives inset 2, inner height 8, icon 8 and accent 6.
    metrics.inset = height >= 24 ? 4 : 2;
    const double inner = height - 2 * metrics.inset;
    // Never taller than the card's inner height, so that the icon stays inside its bar.
    metrics.iconSize = std::max(std::min({kTimelineIconSize, 2 * (inner - 2), inner}), 8.0);
    metrics.accentHeight = std::max(inner - 5, 6.0);
    metrics.showsTimeRange = geometry.spanHeight >= 28;
    return metrics;
}

QRectF cardIconRect(const BlockGeometry& geometry)
{
    // The left edge, 15 points in, must agree with the x that paintCard reaches after its accent,
    // as both lay out the same row.
    const CardMetrics metrics = cardMetrics(geometry);
    const QRectF& frame = geometry.frame;
    // After the 6-point lead, the 3-point accent and its 6-point gap.
    return QRectF(frame.left() + 6 + 3 + 6, frame.center().y() - metrics.iconSize / 2, metrics.iconSize,
                  metrics.iconSize);
}

double lineMarkHeight(double drawnHeight)
{
    // A line from blockGeometry is at most 2 points high, so its mark is 4 and stands out above
    // and below it.
    return std::max(std::min(drawnHeight + 2, 9.0), 4.0);
}

QStringList wrappedLines(const QString& text, const QFontMetrics& metrics, int width)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + u' ' + word;
        // A first word is taken whatever its width; otherwise a word that is too wide would put an
        // empty line before itself.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines.append(line);
            line = word;
        } else {
            line = longer;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

QString hoverDetailText(const TimelineDisplayBlock& block, HoverDetailMode mode)
{
    if (mode == HoverDetailMode::primaryMostUsed) {
        const double duration = std::max(block.end - block.start, 0.0);
        return QStringLiteral("Most-used: %1 (%2).").arg(block.primaryAppName, formatDurationText(duration));
    }
    // A condensed block spans from its first start to its last end; its use is what its targets contributed.
    double used = 0;
    for (const TimelineDisplayBlock::Contribution& contribution : block.contributionsByBundle)
        used += std::max(contribution.duration, 0.0);
    const QString usedText = QStringLiteral("Used %1. ").arg(formatDurationText(used));
    const std::optional<TimelineDisplayBlock::Contribution> second = block.secondaryContribution();
    if (!second)
        return usedText + QStringLiteral("Second-most app: None.");
    return usedText +
           QStringLiteral("Second-most app: %1 (%2).").arg(second->appName, formatDurationText(second->duration));
}

QString timeRangeText(const Calendar& calendar, Date start, Date end)
{
    const QLocale locale;
    return shortTimeText(calendar.localTime(start), locale) + QStringLiteral(" \u2013 ") +
           shortTimeText(calendar.localTime(end), locale);
}

std::optional<QString> websiteHost(const QString& identifier)
{
    static const QString prefix = QStringLiteral("web:");
    // The prefix must match in case, while the host after it is lower-cased, so that spellings of
    // one host share one favicon.
    if (!identifier.startsWith(prefix))
        return std::nullopt;
    const QString host = identifier.mid(prefix.size()).trimmed().toLower();
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

} // namespace vesper::ui::timeline
