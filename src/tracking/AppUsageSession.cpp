/*
 * Measures a session and cuts it to an interval, counting one that ends before it starts as empty.
 */
#include "tracking/AppUsageSession.h"

#include "tracking/FreshId.h"

#include <algorithm>

namespace vesper {

double AppUsageSession::duration() const
{
    const double length = end - start;
    return length > 0 ? length : 0;
}

std::optional<AppUsageSession> AppUsageSession::clipped(const DateInterval& interval) const
{
    const Date newStart = std::max(interval.start, start);
    const Date newEnd = std::min(interval.end, end);
    // Ranges that only touch give nothing: 9:00 to 10:00 clipped to 10:00 to 11:00.
    if (!(newEnd > newStart))
        return std::nullopt;
    return AppUsageSession{freshId(), appName, bundleIdentifier, focusedURL, newStart, newEnd};
}

} // namespace vesper
