#pragma once

#include "model/Calendar.h"
#include "platform/Date.h"
#include "tracking/SessionTransforms.h"
#include "tracking/TimelineCondensation.h"

#include <QColor>
#include <QFontMetrics>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::ui::timeline {

/// What a block's hover text names: its second-largest target, or its own target with the block's whole length.
enum class HoverDetailMode { secondaryMostUsed, primaryMostUsed };

constexpr double kBaseHourHeight = 72;
constexpr double kTimeColumnWidth = 58;
/// Blocks lower than this are drawn as a line, not as a card.
constexpr double kShortBlockLineThreshold = 12;
constexpr double kTimelineIconSize = 24.5;
/// The share of the icon box that a favicon fills.
constexpr double kWebsiteIconScale = 0.75;
constexpr double kHorizontalInset = 10;
constexpr double kVerticalInset = 8;
constexpr double kMinimumBlockColumnWidth = 260;
/// The identifier of NSFW website use; its blocks have no icon and explain where their history is deleted.
inline const QString kNSFWIdentifier = QString::fromLatin1(kNSFWBundleIdentifier);

double hourHeight(double zoomScale);
/// The width of the block column beside the hour labels; never narrower than 260 points.
double blockColumnWidth(double availableWidth);

/// The hour marks shown, as indices counted in hours from the day's start: lowerHour...upperHour, both included.
struct HourRange
{
    int lowerHour = 0;
    int upperHour = 1;

    int hourCount() const { return upperHour - lowerHour; }
    bool operator==(const HourRange&) const = default;
};

/// From the mark before the first block to the mark an hour after the last block's end hour, held to the day; an
/// empty day shows all of itself, an empty today the hour before now and the two after it.
HourRange visibleHourRange(const QList<TimelineDisplayBlock>& blocks, DateInterval day, Date now);

/// The wall-clock hour at the mark, as "12am", "9am", "12pm", "1pm"; a day with a clock change shows the hours the
/// clock shows.
QString hourLabel(const Calendar& calendar, Date dayStart, int hourIndex);

/// One colour per distinct target, hues spread evenly in the order of first appearance; one entry per block.
QList<QColor> blockColours(const QList<TimelineDisplayBlock>& blocks);

struct BlockGeometry
{
    /// In the content region's coordinates (inside the insets).
    QRectF frame;
    /// The height the block's time span stands for, at least 0.75 points.
    double spanHeight = 0;
    bool isLine = false;

    bool operator==(const BlockGeometry&) const = default;
};

BlockGeometry blockGeometry(const TimelineDisplayBlock& block, Date firstMark, double hourHeight,
                            double blockColumnWidth);

/// The sizes inside a card of this drawn height.
struct CardMetrics
{
    double inset = 2;
    double iconSize = 8;
    double accentHeight = 6;
    bool showsTimeRange = false;
};

CardMetrics cardMetrics(const BlockGeometry& geometry);
/// Where a card draws its icon: after the accent, centred vertically, inside the card's insets.
QRectF cardIconRect(const BlockGeometry& geometry);
/// The little mark inside a line.
double lineMarkHeight(double drawnHeight);

/// The text broken between words into lines no wider than width, as many as it needs; a word wider than width
/// stands on a line of its own.
QStringList wrappedLines(const QString& text, const QFontMetrics& metrics, int width);

/// "Most-used: Editor (45m)." or "Second-most app: Mail (5m)." / "Second-most app: None.".
QString hoverDetailText(const TimelineDisplayBlock& block, HoverDetailMode mode);
/// "9:10 AM – 9:40 AM" in the user's short time format.
QString timeRangeText(const Calendar& calendar, Date start, Date end);
/// The host of a website identifier ("web:<host>"), trimmed and lower-cased; nothing for other identifiers and
/// for an empty host.
std::optional<QString> websiteHost(const QString& identifier);

} // namespace vesper::ui::timeline
