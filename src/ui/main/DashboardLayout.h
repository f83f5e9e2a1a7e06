#pragma once

#include <QString>

namespace vesper::ui::dashboard {

/// Between the two columns, and the height of each column's split handle.
constexpr int kColumnGap = 16;
constexpr int kHandleHeight = 16;
/// A column's top pane gets between 30% and 70% of the column's free height.
constexpr double kMinimumTopFraction = 0.3;
constexpr double kMaximumTopFraction = 0.7;
/// One keyboard or accessibility step of a handle.
constexpr double kFractionStep = 0.05;

struct ColumnWidths
{
    int left = 0;
    int right = 0;

    bool operator==(const ColumnWidths&) const = default;
};

/// The columns of a section width: half the width less the gap each, rounded down on the left, so the right
/// column gets the odd point.
ColumnWidths columnWidths(int sectionWidth);

struct ColumnSplit
{
    /// The column's height without the handle.
    double free = 0;
    double top = 0;
    double bottom = 0;

    bool operator==(const ColumnSplit&) const = default;
};

/// The fraction held to 0.3...0.7.
double clampedFraction(double fraction);

/// How a column of this height divides at this stored fraction (clamped, the stored value left alone).
ColumnSplit columnSplit(double columnHeight, double storedFraction);

/// The fraction while a handle is dragged: the clamped fraction at the drag's start moved by the drag's vertical
/// distance over the free height at its start (at least 1 point).
double draggedFraction(double startFraction, double startFreeHeight, double verticalDistance);

/// "Top panel 67 percent": the clamped fraction in whole percent, truncated.
QString handleValueText(double fraction);

} // namespace vesper::ui::dashboard
