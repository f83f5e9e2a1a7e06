#include "tracking/TargetUsage.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace vesper {

QList<TargetUsageTotal> totalTargetUsage(const QList<AppUsageSession>& sessions, const DateInterval& period)
{
    QList<TargetUsageTotal> totals;
    QHash<QStringList, qsizetype> indexByKey;
    for (const AppUsageSession& session : sessions) {
        const std::optional<AppUsageSession> clipped = session.clipped(period);
        if (!clipped)
            continue;
        // An absent URL and an empty one are told apart by the list's length.
        QStringList key{session.appName, session.bundleIdentifier};
        if (session.focusedURL)
            key.append(*session.focusedURL);
        const auto found = indexByKey.constFind(key);
        if (found == indexByKey.constEnd()) {
            indexByKey.insert(key, totals.size());
            totals.append(
                {session.appName, session.bundleIdentifier, session.focusedURL, clipped->duration(), session.start});
            continue;
        }
        TargetUsageTotal& total = totals[*found];
        total.duration += clipped->duration();
        total.firstStart = std::min(total.firstStart, session.start);
    }
    std::ranges::stable_sort(totals, {}, &TargetUsageTotal::firstStart);
    return totals;
}

} // namespace vesper
