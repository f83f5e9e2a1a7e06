/*
 * Computes column widths, pane heights and split fractions as plain numbers, with clampedFraction
 * as the one gate that stored, dragged and spoken fractions pass through.
 */
#include "ui/main/DashboardLayout.h"

#include <algorithm>
#include <cmath>

namespace vesper::ui::dashboard {

ColumnWidths columnWidths(int sectionWidth)
{
    const int free = std::max(0, sectionWidth - kColumnGap);
    const int left = free / 2;
    return {left, std::max(0, free - left)};
}

double clampedFraction(double fraction)
{
    // NaN compares false with everything and would slip through std::min below, so it is caught
    // here and becomes 0.3.
    if (std::isnan(fraction) || fraction <= kMinimumTopFraction)
        return kMinimumTopFraction;
    return std::min(fraction, kMaximumTopFraction);
}

ColumnSplit columnSplit(double columnHeight, double storedFraction)
{
    const double free = std::max(0.0, columnHeight - kHandleHeight);
    const double top = free * clampedFraction(storedFraction);
    return {free, top, std::max(0.0, free - top)};
}

double draggedFraction(double startFraction, double startFreeHeight, double verticalDistance)
{
    // With 600 points free, dragging 60 down from 0.5 gives 0.6.
    const double scale = std::max(startFreeHeight, 1.0);
    return clampedFraction(clampedFraction(startFraction) + verticalDistance / scale);
}

QString handleValueText(double fraction)
{
    const int percent = static_cast<int>(std::trunc(clampedFraction(fraction) * 100));
    return QStringLiteral("Top panel %1 percent").arg(percent);
}

} // namespace vesper::ui::dashboard
