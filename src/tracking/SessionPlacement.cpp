#include "tracking/SessionPlacement.h"

#include <algorithm>

namespace vesper {

SessionPlacement placeBesideStored(const DateInterval& session, QList<DateInterval> stored)
{
    SessionPlacement placement;
    std::ranges::sort(stored, {}, &DateInterval::start);
    // The free time runs from here on; what the stored intervals cover of it moves it past them.
    Date freeFrom = session.start;
    for (const DateInterval& interval : std::as_const(stored)) {
        if (interval.end > session.end)
            placement.storedTimeAhead = true;
        if (interval.end <= freeFrom || interval.start >= session.end)
            continue;
        if (interval.start > freeFrom)
            placement.parts.append({freeFrom, interval.start});
        placement.leftOut += std::min(interval.end, session.end) - std::max(interval.start, freeFrom);
        freeFrom = std::min(interval.end, session.end);
    }
    if (session.end > freeFrom)
        placement.parts.append({freeFrom, session.end});
    return placement;
}

} // namespace vesper
