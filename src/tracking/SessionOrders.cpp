#include "tracking/SessionOrders.h"

#include "model/TextCompare.h"

#include <algorithm>

namespace vesper {

namespace {

/// Larger duration first; exactly equal durations fall through to the name.
bool precedesByDurationThenName(double durationA, const QString& nameA, double durationB, const QString& nameB)
{
    if (durationA != durationB)
        return durationA > durationB;
    return localizedCaseInsensitiveLess(nameA, nameB);
}

} // namespace

bool sessionComesBefore(const AppUsageSession& a, const AppUsageSession& b)
{
    if (a.start != b.start)
        return a.start < b.start;
    return a.end < b.end;
}

bool usageTotalComesBefore(const AppUsageTotal& a, const AppUsageTotal& b)
{
    return precedesByDurationThenName(a.duration, a.appName, b.duration, b.appName);
}

bool websiteTotalComesBefore(const WebsiteUsageTotal& a, const WebsiteUsageTotal& b)
{
    return precedesByDurationThenName(a.duration, a.host, b.duration, b.host);
}

void sortSessions(QList<AppUsageSession>& sessions)
{
    // The day's sessions mostly come in order already: checked without copying a shared list, and left as they are.
    if (std::is_sorted(sessions.cbegin(), sessions.cend(), sessionComesBefore))
        return;
    std::stable_sort(sessions.begin(), sessions.end(), sessionComesBefore);
}

void sortUsageTotals(QList<AppUsageTotal>& totals)
{
    std::stable_sort(totals.begin(), totals.end(), usageTotalComesBefore);
}

void sortWebsiteTotals(QList<WebsiteUsageTotal>& totals)
{
    std::stable_sort(totals.begin(), totals.end(), websiteTotalComesBefore);
}

} // namespace vesper
