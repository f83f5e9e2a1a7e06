#pragma once

#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteUsageTotal.h"

#include <QList>

namespace vesper {

/// Session order: start ascending, equal starts by end ascending.
bool sessionComesBefore(const AppUsageSession& a, const AppUsageSession& b);
/// Usage total order: duration descending, equal durations by title (localized, ignoring case) ascending.
bool usageTotalComesBefore(const AppUsageTotal& a, const AppUsageTotal& b);
/// Website total order: duration descending, equal durations by host (localized, ignoring case) ascending.
bool websiteTotalComesBefore(const WebsiteUsageTotal& a, const WebsiteUsageTotal& b);

// Stable sorts: elements that tie keep their previous relative order.
void sortSessions(QList<AppUsageSession>& sessions);
void sortUsageTotals(QList<AppUsageTotal>& totals);
void sortWebsiteTotals(QList<WebsiteUsageTotal>& totals);

} // namespace vesper
