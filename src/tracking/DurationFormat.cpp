#include "tracking/DurationFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vesper {

namespace {

/// A whole-numbered double (or an infinity) as a 64-bit integer, clamped to the representable range.
std::int64_t saturated(double wholeValue)
{
    // 2^63 is exact as a double; every double below it and at or above -2^63 converts without overflow.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isnan(wholeValue))
        return 0;
    if (wholeValue >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (wholeValue <= -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(wholeValue);
}

bool isPositiveFinite(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

} // namespace

std::int64_t roundedInt(double value)
{
    return saturated(std::round(value));
}

std::int64_t ceiledInt(double value)
{
    return saturated(std::ceil(value));
}

std::int64_t ceiledMinutes(double seconds)
{
    if (!isPositiveFinite(seconds))
        return 0;
    return std::max<std::int64_t>(saturated(std::ceil(seconds / 60)), 1);
}

std::int64_t roundedMinutes(double seconds)
{
    if (!isPositiveFinite(seconds))
        return 0;
    return std::max<std::int64_t>(saturated(std::round(seconds / 60)), 0);
}

QString formatDurationText(double seconds)
{
    if (!isPositiveFinite(seconds))
        return QStringLiteral("0m");
    const std::int64_t minutes = std::max<std::int64_t>(saturated(std::trunc(seconds / 60)), 1);
    if (minutes < 60)
        return QString::number(minutes) + u'm';
    const std::int64_t hours = minutes / 60;
    const std::int64_t remainder = minutes % 60;
    if (remainder == 0)
        return QString::number(hours) + u'h';
    return QString::number(hours) + QStringLiteral("h ") + QString::number(remainder) + u'm';
}

} // namespace vesper
