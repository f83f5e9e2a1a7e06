#pragma once

#include "model/ProductivityValues.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper::ui {

// What the trends page shows of a snapshot, as texts, colours and geometry, decided without widgets.

/// Which of its three faces the page shows.
enum class TrendsPageState { loading, locked, sections };

TrendsPageState trendsPageState(const std::optional<ProductivityTrendsSnapshot>& snapshot);

/// The card shown until enough time is tracked.
struct LockedContent
{
    QString headline;
    QString detail;
    /// How much of the unlock bar is filled, 0...1.
    double progress = 0;
};

LockedContent lockedContent(const ProductivityTrendsSnapshot& snapshot);

/// "Tracked 3h 20m": the chosen period's total.
QString trackedPillText(const ProductivityTrendsSnapshot& snapshot);

/// The period's productive share; 0 without tracked time.
double productiveShare(const ProductivityTrendsSnapshot& snapshot);

struct SummaryCard
{
    QString title;
    QString value;
    /// "No previous data" when there is nothing to compare with.
    QString detail;
    QColor detailColor;

    bool operator==(const SummaryCard&) const = default;
};

/// The four summary cards, left to right.
QList<SummaryCard> summaryCards(const ProductivityTrendsSnapshot& snapshot);

/// "<N>% productive" of one hour.
QString productiveShareText(const ProductivityTimeBucket& bucket);

/// A label above its value.
struct InsightTile
{
    QString label;
    QString value;

    bool operator==(const InsightTile&) const = default;
};

/// The four grid tiles and then the full-width schedule tile.
QList<InsightTile> routineTiles(const ProductivityRoutineInsights& routine);
QList<InsightTile> focusTiles(const ProductivityFocusInsights& focus);

/// The bars and date labels of the daily chart for an available width.
struct DailyChartLayout
{
    struct Bar
    {
        double x = 0;
        double width = 0;
        /// 0 for a day without time, which draws nothing.
        double height = 0;
        /// Heights from the top: distracting, neutral, productive.
        double distractingHeight = 0;
        double neutralHeight = 0;
        double productiveHeight = 0;
        QString tooltip;
    };
    struct DateLabel
    {
        double x = 0;
        QString text;
    };

    QList<Bar> bars;
    QList<DateLabel> labels;
};

inline constexpr double kDailyBarAreaHeight = 112;
inline constexpr double kDailyBarSpacing = 4;
/// The room a date label takes under the bars.
inline constexpr double kDateLabelWidth = 34;

/// False when no day has time: the section then shows its empty message instead of a chart.
bool hasDailyActivity(const QList<ProductivityDayBucket>& days);
DailyChartLayout dailyChartLayout(const QList<ProductivityDayBucket>& days, double width);

/// How one heatmap cell is drawn.
struct HeatmapCellLook
{
    QColor color;
    double opacity = 0;
    QString tooltip;
};

/// The cell of the weekday and hour; nothing when the snapshot has none.
std::optional<ProductivityHeatmapCell> heatmapCell(const QList<ProductivityHeatmapCell>& cells, int weekdayIndex,
                                                   int hour);
HeatmapCellLook heatmapCellLook(const std::optional<ProductivityHeatmapCell>& cell, double maxCellTotal);
double largestCellTotal(const QList<ProductivityHeatmapCell>& cells);

/// One row of the average weekday chart; the segments are fractions of the whole track.
struct WeekdayRowLook
{
    QString label;
    QString value;
    double fraction = 0;
    double productiveWidth = 0;
    double neutralWidth = 0;
    double distractingWidth = 0;
};

WeekdayRowLook weekdayRowLook(const ProductivityTimeBucket& bucket, double maxTotal);
double largestWeekdayTotal(const QList<ProductivityTimeBucket>& buckets);

/// The first five gains and the first five losses, in the snapshot's order.
struct MovementSplit
{
    QList<ProductivityTargetMovement> increased;
    QList<ProductivityTargetMovement> decreased;
};

MovementSplit splitMovements(const QList<ProductivityTargetMovement>& movements);

struct MovementRowLook
{
    /// "globe" for a website, "app-fill" for an application.
    QString iconName;
    QString title;
    /// "+1h 15m" or "−30m".
    QString changeText;
    QColor changeColor;
};

MovementRowLook movementRowLook(const ProductivityTargetMovement& movement, bool isIncrease);

/// At most this many rules under pressure are listed.
inline constexpr qsizetype kFrictionRowLimit = 8;

/// "2 disables", "Peak 1/day", "1 active deletion": the lines of the counts that are at least 1.
QStringList frictionCountLines(const BlockFrictionInsight& insight);

/// The icon of a target's kind.
QString targetIconName(ProductivityTarget::Kind kind);

/// The three labels in the order of the chips, with their titles and colours.
QString productivityLabelTitle(ProductivityLabel label);
QColor productivityLabelColor(ProductivityLabel label);
inline constexpr ProductivityLabel kChipOrder[] = {ProductivityLabel::distracting, ProductivityLabel::neutral,
                                                   ProductivityLabel::productive};

} // namespace vesper::ui
