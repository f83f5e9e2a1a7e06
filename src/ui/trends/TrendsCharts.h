#pragma once

#include "model/ProductivityValues.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace vesper::ui {

// The trends page's painted pieces: each draws all its bars or cells itself and answers tooltips by hit tests.

/// The days' stacked bars over their date labels; as many of the latest days as the width holds.
class DailyActivityChart : public QWidget
{
    Q_OBJECT

public:
    explicit DailyActivityChart(QList<ProductivityDayBucket> days, QWidget* parent = nullptr);

    /// The tooltip of the bar column under the point; nothing between bars.
    std::optional<QString> tooltipAt(QPoint point) const;
    QSize sizeHint() const override { return {320, 136}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ProductivityDayBucket> m_days;
};

/// The weekday-by-hour grid of average activity: an hour axis, seven rows of 24 cells.
class FocusHeatmap : public QWidget
{
    Q_OBJECT

public:
    FocusHeatmap(QList<ProductivityHeatmapCell> cells, QStringList weekdayLabels, QWidget* parent = nullptr);

    /// The cell under the point, as weekday index and hour.
    std::optional<std::pair<int, int>> cellAt(QPoint point) const;
    std::optional<QString> tooltipAt(QPoint point) const;
    /// Where the cell of the weekday and hour is drawn.
    QRectF cellRect(int weekdayIndex, int hour) const;
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ProductivityHeatmapCell> m_cells;
    QStringList m_weekdayLabels;
    double m_maxCellTotal = 0;
};

/// The average weekday: one row per weekday of its label, its stacked capsule and its total.
class WeekdayChart : public QWidget
{
    Q_OBJECT

public:
    explicit WeekdayChart(QList<ProductivityTimeBucket> buckets, QWidget* parent = nullptr);

    /// The track of the row: where its full-width capsule lies.
    QRectF trackRect(int row) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<ProductivityTimeBucket> m_buckets;
    double m_maxTotal = 0;
};

/// The three labels' colours, 14 points apart.
class LabelLegend : public QWidget
{
    Q_OBJECT

public:
    explicit LabelLegend(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A capsule track filled from the left to the fraction.
class UnlockProgressBar : public QWidget
{
    Q_OBJECT

public:
    explicit UnlockProgressBar(QWidget* parent = nullptr);

    void setProgress(double progress);
    double progress() const { return m_progress; }
    /// The filled part's width at the current size.
    double fillWidth() const { return width() * m_progress; }
    QSize sizeHint() const override { return {200, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_progress = 0;
};

/// A thin horizontal rule.
class Divider : public QWidget
{
    Q_OBJECT

public:
    explicit Divider(double opacity = 1.0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity;
};

} // namespace vesper::ui
