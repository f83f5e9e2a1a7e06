#pragma once

#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteUsageTotal.h"

#include <QList>

namespace vesper {

/// Session order: start ascending, equal starts by end ascending.
bool precedesInSessionOrder(const AppUsageSession& a, const AppUsageSession& b);
/// Usage total order: duration descending, equal durations by title (localized, ignoring case) ascending.
bool precedesInUsageTotalOrder(const AppUsageTotal& a, const AppUsageTotal& b);
/// Website total order: duration descending, equal durations by host (localized, ignoring case) ascending.
bool precedesInWebsiteTotalOrder(const WebsiteUsageTotal& a, const WebsiteUsageTotal& b);

// Stable sorts: elements that tie keep their previous relative order.
void sortInSessionOrder(QList<AppUsageSession>& sessions);
void sortInUsageTotalOrder(QList<AppUsageTotal>& totals);
void sortInWebsiteTotalOrder(QList<WebsiteUsageTotal>& totals);

} // namespace vesper
