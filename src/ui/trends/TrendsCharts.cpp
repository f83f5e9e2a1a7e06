/*
 * Paints the page's charts, legend, progress bar and rule with QPainter. The charts take their
 * data in the constructor and have no setter for it, so new data means a new widget. Positions
 * depend on the current width and are worked out afresh for each paint; the day chart and the
 * heatmap use the same geometry for tooltip hits, which keeps those in step with the drawing.
 * Stacked bars are plain rectangles filled inside a rounded clip.
 */
#include "ui/trends/TrendsCharts.h"

#include "platform/PlainText.h"
#include "trends/TrendsTexts.h"
#include "ui/trends/TrendsPageContent.h"
#include "ui/trends/TrendsPalette.h"
#include "ui/widgets/TextStyle.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace vesper::ui {

namespace tp = trendspalette;

namespace {

constexpr double kDateLabelGap = 7;
constexpr double kDateLabelHeight = 14;

constexpr double kHeatmapLabelWidth = 34;
constexpr double kHeatmapAxisHeight = 12;
constexpr double kHeatmapAxisGap = 2;
constexpr double kHeatmapCellHeight = 17;
constexpr double kHeatmapGap = 3;

// The columns from the left are label, gap, track, gap and value; the track gets whatever width
// the other four leave.
constexpr double kWeekdayLabelWidth = 38;
constexpr double kWeekdayValueWidth = 58;
constexpr double kWeekdayGap = 8;
constexpr double kWeekdayRowHeight = 16;
constexpr double kWeekdayRowSpacing = 6;
constexpr double kWeekdayBarHeight = 9;

/// Shows the text as a tooltip over the area, or hides any tooltip when there is none.
void answerToolTip(QWidget* widget, QHelpEvent* help, const std::optional<QString>& text)
{
    if (text)
        QToolTip::showText(help->globalPos(), platform::plainTextToolTip(*text), widget);
    else
        QToolTip::hideText();
}

QFont roundedFont(double pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = styledFont(TextStyle::caption2, weight, FontDesign::rounded);
    // setPixelSize() replaces the size that came with the style. The cast drops any fraction, so
    // 8.7 would give 8.
    font.setPixelSize(int(pixels));
    return font;
}

} // namespace

DailyActivityChart::DailyActivityChart(QList<ProductivityDayBucket> days, QWidget* parent)
    : QWidget(parent), m_days(std::move(days))
{
    setObjectName(QStringLiteral("dailyActivityChart"));
    setMinimumHeight(int(kDailyBarAreaHeight + kDateLabelGap + kDateLabelHeight + 3));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The same 136 stands in sizeHint(), so the two have to change together.
    setFixedHeight(136);
}

std::optional<QString> DailyActivityChart::tooltipAt(QPoint point) const
{
    // The full height of the bar area counts, not just the painted part, so a short bar can be hit
    // well above its top. The date labels below give no tooltip.
    if (point.y() < 0 || point.y() > kDailyBarAreaHeight)
        return std::nullopt;
    for (const DailyChartLayout::Bar& bar : dailyChartLayout(m_days, width()).bars) {
        // The right edge is excluded, so two bars that touch never both claim a point.
        if (point.x() >= bar.x && point.x() < bar.x + bar.width)
            return bar.tooltip;
    }
    return std::nullopt;
}

bool DailyActivityChart::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        answerToolTip(this, help, tooltipAt(help->pos()));
        // Returning true ends the handling here, so QWidget doesn't go on to show its own
        // toolTip() text.
        return true;
    }
    return QWidget::event(event);
}

void DailyActivityChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const DailyChartLayout layout = dailyChartLayout(m_days, width());
    for (const DailyChartLayout::Bar& bar : layout.bars) {
        if (bar.height <= 0)
            continue;
        // Bars stand on the bottom of the bar area: y grows downwards, so a taller bar starts at a
        // smaller y.
        const QRectF rect(bar.x, kDailyBarAreaHeight - bar.height, bar.width, bar.height);
        QPainterPath clip;
        clip.addRoundedRect(rect, 4, 4);
        painter.save();
        // The clip rounds only the outer corners of the stack and keeps the seams between segments
        // straight. It is undone by restore(), as otherwise it would also cut the next bar and the
        // date labels.
        painter.setClipPath(clip);
        double top = rect.top();
        // Listed from top to bottom, which puts productive time on the baseline. With heights 10,
        // 20 and 30 in a bar of 60, distracting covers 0 to 10 below the top, neutral 10 to 30 and
        // productive 30 to 60.
        const std::pair<double, QColor> segments[] = {{bar.distractingHeight, tp::kDistracting},
                                                      {bar.neutralHeight, tp::kNeutral},
                                                      {bar.productiveHeight, tp::kProductive}};
        for (const auto& [height, color] : segments) {
            painter.fillRect(QRectF(rect.left(), top, rect.width(), height), color);
            top += height;
        }
        painter.restore();
    }
    painter.setFont(roundedFont(9));
    painter.setPen(tp::kSecondaryText);
    const double labelTop = kDailyBarAreaHeight + kDateLabelGap;
    for (const DailyChartLayout::DateLabel& label : layout.labels) {
        // The text box is 60 wide whatever the bar's width, so narrow bars don't cut their date
        // short.
        painter.drawText(QRectF(label.x, labelTop, 60, kDateLabelHeight), Qt::AlignLeft | Qt::AlignVCenter, label.text);
    }
}

// The maximum is computed from the m_cells member, because the cells parameter has been moved from
// by then. This needs m_cells to stay declared before m_maxCellTotal, since members are
// initialised in order of declaration.
FocusHeatmap::FocusHeatmap(QList<ProductivityHeatmapCell> cells, QStringList weekdayLabels, QWidget* parent)
    : QWidget(parent), m_cells(std::move(cells)), m_weekdayLabels(std::move(weekdayLabels)),
      m_maxCellTotal(largestCellTotal(m_cells))
{
    setObjectName(QStringLiteral("focusHeatmap"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize FocusHeatmap::sizeHint() const
{
    // The sum is 12 + 2 + 7 * 17 + 6 * 3 = 151. Only constants go into it, so the constructor can
    // fix the height before the width is known.
    const double height = kHeatmapAxisHeight + kHeatmapAxisGap + 7 * kHeatmapCellHeight + 6 * kHeatmapGap;
    return {400, int(std::ceil(height))};
}

QRectF FocusHeatmap::cellRect(int weekdayIndex, int hour) const
{
    const double left = kHeatmapLabelWidth + kHeatmapGap;
    // The 24 cells share what the label column and 23 gaps leave. At a width of 400 that is (400 -
    // 37 - 69) / 24 = 12.25, so hour 3 starts at 37 + 3 * 15.25 = 82.75. Below a width of 130 the
    // minimum of 1 applies and the last cells run past the right edge.
    const double cellWidth = std::max(1.0, (width() - left - 23 * kHeatmapGap) / 24);
    const double top = kHeatmapAxisHeight + kHeatmapAxisGap + weekdayIndex * (kHeatmapCellHeight + kHeatmapGap);
    return {left + hour * (cellWidth + kHeatmapGap), top, cellWidth, kHeatmapCellHeight};
}

std::optional<std::pair<int, int>> FocusHeatmap::cellAt(QPoint point) const
{
    for (int weekday = 0; weekday < 7; ++weekday) {
        const QRectF first = cellRect(weekday, 0);
        // Gaps belong to no cell, neither between rows nor between hours. At a width of 400, hour
        // 0 spans 37 to 49.25 and hour 1 starts at 52.25, so x = 50 finds nothing.
        if (point.y() < first.top() || point.y() >= first.bottom())
            continue;
        for (int hour = 0; hour < 24; ++hour) {
            const QRectF cell = cellRect(weekday, hour);
            if (point.x() >= cell.left() && point.x() < cell.right())
                return std::pair{weekday, hour};
        }
    }
    return std::nullopt;
}

std::optional<QString> FocusHeatmap::tooltipAt(QPoint point) const
{
    const auto cell = cellAt(point);
    if (!cell)
        return std::nullopt;
    // Uses the same look and the same maximum as paintEvent(), so the text matches the cell that
    // was painted.
    return heatmapCellLook(heatmapCell(m_cells, cell->first, cell->second), m_maxCellTotal).tooltip;
}

bool FocusHeatmap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        answerToolTip(this, help, tooltipAt(help->pos()));
        return true;
    }
    return QWidget::event(event);
}

void FocusHeatmap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(roundedFont(8));
    painter.setPen(tp::kSecondaryText);
    for (int hour = 0; hour < 24; hour += 3) {
        const QRectF cell = cellRect(0, hour);
        // Each hour label may spread over three cell widths, since only every third hour has one.
        painter.drawText(QRectF(cell.left(), 0, cell.width() * 3, kHeatmapAxisHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         trends::hourLabel(hour));
    }
    painter.setFont(styledFont(TextStyle::caption2, QFont::DemiBold, FontDesign::rounded));
    for (int weekday = 0; weekday < 7; ++weekday) {
        const QRectF first = cellRect(weekday, 0);
        painter.setPen(tp::kPrimaryText);
        // value() gives an empty string when the list has fewer than seven labels, where indexing
        // would be out of range.
        painter.drawText(QRectF(0, first.top(), kHeatmapLabelWidth, first.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         m_weekdayLabels.value(weekday));
        // Text needs a pen and the cells must have no outline, so the pen is switched twice in
        // each row.
        painter.setPen(Qt::NoPen);
        for (int hour = 0; hour < 24; ++hour) {
            const HeatmapCellLook look = heatmapCellLook(heatmapCell(m_cells, weekday, hour), m_maxCellTotal);
            painter.setBrush(tp::withOpacity(look.color, look.opacity));
            painter.drawRoundedRect(cellRect(weekday, hour), 3, 3);
        }
    }
}

WeekdayChart::WeekdayChart(QList<ProductivityTimeBucket> buckets, QWidget* parent)
    : QWidget(parent), m_buckets(std::move(buckets)), m_maxTotal(largestWeekdayTotal(m_buckets))
{
    setObjectName(QStringLiteral("weekdayChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

QSize WeekdayChart::sizeHint() const
{
    const qsizetype rows = m_buckets.size();
    // Seven rows give 7 * 16 + 6 * 6 = 148. The lower bound of 0 matters for an empty list, where
    // rows - 1 would make the height -6.
    const double height = rows * kWeekdayRowHeight + std::max<qsizetype>(0, rows - 1) * kWeekdayRowSpacing;
    return {300, int(std::ceil(height))};
}

QRectF WeekdayChart::trackRect(int row) const
{
    const double left = kWeekdayLabelWidth + kWeekdayGap;
    // At a width of 300 the track is 300 - 46 - 8 - 58 = 188 wide. A widget too narrow for the
    // fixed columns gets an empty track instead of a negative width.
    const double trackWidth = std::max(0.0, width() - left - kWeekdayGap - kWeekdayValueWidth);
    const double rowTop = row * (kWeekdayRowHeight + kWeekdayRowSpacing);
    // The bar is centred in its row: (16 - 9) / 2 = 3.5 below the row's top, so row 2 has its
    // track at 44 + 3.5 = 47.5.
    return {left, rowTop + (kWeekdayRowHeight - kWeekdayBarHeight) / 2, trackWidth, kWeekdayBarHeight};
}

void WeekdayChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont labelFont = styledFont(TextStyle::caption, QFont::DemiBold, FontDesign::rounded);
    QFont valueFont = styledFont(TextStyle::caption2, QFont::Normal, FontDesign::rounded);
    valueFont.setStyleHint(QFont::Monospace);
    for (int row = 0; row < m_buckets.size(); ++row) {
        const WeekdayRowLook look = weekdayRowLook(m_buckets[row], m_maxTotal);
        const QRectF track = trackRect(row);
        const double rowTop = row * (kWeekdayRowHeight + kWeekdayRowSpacing);
        painter.setFont(labelFont);
        painter.setPen(tp::kPrimaryText);
        painter.drawText(QRectF(0, rowTop, kWeekdayLabelWidth, kWeekdayRowHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         look.label);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tp::kTrack);
        const double radius = track.height() / 2;
        painter.drawRoundedRect(track, radius, radius);
        QPainterPath capsule;
        // The filled part is a capsule of its own with rounded ends at both sides, laid over the
        // full track. A fraction of 0.5 on a track of 188 makes it 94 wide.
        capsule.addRoundedRect(QRectF(track.left(), track.top(), track.width() * look.fraction, track.height()), radius,
                               radius);
        painter.save();
        painter.setClipPath(capsule);
        double x = track.left();
        // These widths are shares of the whole track, not of the filled capsule: 0.25 on a track
        // of 188 paints 47. Whatever reaches beyond the capsule is cut off by the clip.
        const std::pair<double, QColor> segments[] = {{look.productiveWidth, tp::kProductive},
                                                      {look.neutralWidth, tp::kNeutral},
                                                      {look.distractingWidth, tp::kDistracting}};
        for (const auto& [fraction, color] : segments) {
            painter.fillRect(QRectF(x, track.top(), fraction * track.width(), track.height()), color);
            x += fraction * track.width();
        }
        painter.restore();
        painter.setFont(valueFont);
        painter.setPen(tp::kSecondaryText);
        // Anchored to the widget's right edge, so the totals line up whatever the length of the
        // bars.
        painter.drawText(QRectF(width() - kWeekdayValueWidth, rowTop, kWeekdayValueWidth, kWeekdayRowHeight),
                         Qt::AlignRight | Qt::AlignVCenter, look.value);
    }
}

namespace {

constexpr int kLegendSquare = 7;
constexpr int kLegendInnerGap = 5;
constexpr int kLegendItemGap = 14;

} // namespace

LabelLegend::LabelLegend(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("labelLegend"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize LabelLegend::sizeHint() const
{
    // The same font as in paintEvent(); a different one here would make the hint disagree with the
    // painted width.
    const QFontMetrics metrics(styledFont(TextStyle::caption2, QFont::Normal, FontDesign::rounded));
    int width = 0;
    for (ProductivityLabel label : kChipOrder)
        width += kLegendSquare + kLegendInnerGap + metrics.horizontalAdvance(productivityLabelTitle(label));
    // Three items have two gaps between them. With titles 50, 40 and 60 wide the result is 3 * 12
    // + 150 + 2 * 14 = 214.
    return {width + 2 * kLegendItemGap, metrics.height()};
}

void LabelLegend::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont font = styledFont(TextStyle::caption2, QFont::Normal, FontDesign::rounded);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    int x = 0;
    // Productive first, as the legend reads; the chips keep the other order.
    for (ProductivityLabel label :
         {ProductivityLabel::productive, ProductivityLabel::neutral, ProductivityLabel::distracting}) {
        const QString title = productivityLabelTitle(label);
        painter.fillRect(QRect(x, (height() - kLegendSquare) / 2, kLegendSquare, kLegendSquare),
                         productivityLabelColor(label));
        x += kLegendSquare + kLegendInnerGap;
        painter.setPen(tp::kSecondaryText);
        // The extra pixel gives the text a little room beyond its measured advance; x moves on
        // without it, so the spacing still agrees with sizeHint().
        painter.drawText(QRect(x, 0, metrics.horizontalAdvance(title) + 1, height()), Qt::AlignVCenter, title);
        x += metrics.horizontalAdvance(title) + kLegendItemGap;
    }
}

UnlockProgressBar::UnlockProgressBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unlockProgress"));
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UnlockProgressBar::setProgress(double progress)
{
    // Keeps fillWidth() between 0 and the widget's width: 1.2 is stored as 1, and progress()
    // returns the stored value.
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void UnlockProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = height() / 2.0;
    painter.setBrush(tp::kTrack);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);
    // At 0 only the track is drawn. Otherwise the fill starts at the left edge, and 0.25 of a
    // width of 200 paints 50.
    if (m_progress > 0) {
        painter.setBrush(tp::withOpacity(tp::kAccent, 0.65));
        painter.drawRoundedRect(QRectF(0, 0, fillWidth(), height()), radius, radius);
    }
}

Divider::Divider(double opacity, QWidget* parent) : QWidget(parent), m_opacity(opacity)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The given opacity scales a base of 0.22, so the default of 1.0 paints at 0.22 and 0.5 at
    // 0.11.
    painter.fillRect(rect(), tp::withOpacity(tp::kBorder, 0.22 * m_opacity));
}

} // namespace vesper::ui
