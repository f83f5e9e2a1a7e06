/*
 * Joins weekday index and hour with a dash, keeping "1-11" and "11-1" distinct.
 */
#include "model/ProductivityValues.h"

namespace vesper {

QString ProductivityHeatmapCell::id() const
{
    return QString::number(weekdayIndex) + u'-' + QString::number(hour);
}

} // namespace vesper
