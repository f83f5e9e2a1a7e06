/*
 * Derives new session lists, groups and totals from given ones without changing the input. The two
 * functions that remove overlaps sort a copy and then treat the output as a stack, comparing each
 * session with the last one kept. Two notions of a target are in use: joining needs an equal name,
 * bundle identifier and URL, while grouping and totals go by the target key, under which all pages
 * of one host fall together.
 */
#include "tracking/SessionTransforms.h"

#include "tracking/FreshId.h"

#include "tracking/SessionOrders.h"

namespace vesper {

namespace {

/// A copy of the session over a new span, with a new identity.
AppUsageSession respanned(const AppUsageSession& session, Date start, Date end)
{
    return AppUsageSession{freshId(), session.appName, session.bundleIdentifier, session.focusedURL, start, end};
}

/// The session makes way for one that starts at `cut` (inside it): the last output element is trimmed to end there,
/// or removed when nothing of positive length would remain.
void trimLastToEndAt(QList<AppUsageSession>& output, Date cut)
{
    const AppUsageSession last = output.takeLast();
    if (cut > last.start)
        output.append(respanned(last, last.start, cut));
}

} // namespace

bool isSameTarget(const AppUsageSession& a, const AppUsageSession& b)
{
    // Two pages of one host differ here although they share a target key, so they are totalled
    // together but never joined.
    return a.bundleIdentifier == b.bundleIdentifier && a.appName == b.appName && a.focusedURL == b.focusedURL;
}

QString targetKey(const AppUsageSession& session)
{
    return targetKey(session.bundleIdentifier, websiteHost(session.focusedURL));
}

QString targetKey(const QString& bundleIdentifier, const std::optional<QString>& host)
{
    // Lower-casing puts "Example.com" and "example.com" into one group.
    return host ? QStringLiteral("web:") + host->toLower() : bundleIdentifier;
}

QList<AppUsageSession> applyingNSFWUsageLabel(const QList<AppUsageSession>& sessions, const QString& label,
                                              const HostPredicate& isListedHost)
{
    QString trimmedLabel = label.trimmed();
    if (trimmedLabel.isEmpty())
        trimmedLabel = QStringLiteral("nsfw");
    HostVerdictCache cache;
    cache.reserve(sessions.size());
    return labellingNSFWSessions(sessions, trimmedLabel, cache, isListedHost);
}

QList<AppUsageSession> labellingNSFWSessions(const QList<AppUsageSession>& sessions, const QString& label,
                                             HostVerdictCache& cache, const HostPredicate& isListedHost)
{
    QList<AppUsageSession> result;
    result.reserve(sessions.size());
    for (const AppUsageSession& session : sessions) {
        const std::optional<QString> host = websiteHost(session.focusedURL);
        if (!host) {
            result.append(session);
            continue;
        }
        const QString key = host->toLower();
        auto verdict = cache.constFind(key);
        // The verdict is stored whether or not the host is listed, so many sessions on one host
        // cost a single question. An empty predicate lists no host.
        if (verdict == cache.constEnd())
            verdict = cache.insert(key, isListedHost && isListedHost(key));
        if (!verdict.value()) {
            result.append(session);
            continue;
        }
        // Without a focused URL the session is keyed by the category identifier, so relabelled
        // sessions of different hosts add up to one total.
        result.append(AppUsageSession{session.id, label, QString::fromLatin1(kNSFWBundleIdentifier), std::nullopt,
                                      session.start, session.end});
    }
    return result;
}

QList<AppUsageSession> resolvingOverlaps(const QList<AppUsageSession>& sessions)
{
    QList<AppUsageSession> sorted = sessions;
    sortSessions(sorted);
    QList<AppUsageSession> output;
    output.reserve(sorted.size());
    for (const AppUsageSession& session : sorted) {
        while (!output.isEmpty()) {
            const AppUsageSession& last = output.constLast();
            // Sessions that only touch do not overlap: one starting at the very end of the last
            // leaves it whole.
            if (session.start >= last.end)
                break;
            // The input is sorted, so this means an equal start. The session that ends later comes
            // later and replaces the other: 0 to 30 gives way to 0 to 50.
            if (session.start <= last.start) {
                output.removeLast();
                continue;
            }
            // With 0 to 100 kept and 40 to 60 coming in, the first becomes 0 to 40; its part from
            // 60 to 100 is not restored. The reference to the last element is invalid after this
            // call.
            trimLastToEndAt(output, session.start);
            break;
        }
        if (session.end > session.start)
            output.append(session);
    }
    return output;
}

QList<AppUsageSession> mergingContiguousSessions(const QList<AppUsageSession>& sessions, double maximumGap)
{
    QList<AppUsageSession> sorted = sessions;
    sortSessions(sorted);
    QList<AppUsageSession> output;
    output.reserve(sorted.size());
    for (AppUsageSession current : sorted) {
        while (!output.isEmpty()) {
            const AppUsageSession& last = output.constLast();
            // The gap is negative for overlapping pieces, so they pass this test too. With a
            // maximum of 1, pieces 0 to 10 and 10.5 to 20 become 0 to 20, the gap included.
            if (isSameTarget(last, current) && current.start - last.end <= maximumGap) {
                // The later end is kept because a piece may lie inside the last one: 0 to 50 and
                // 10 to 20 stay 0 to 50. This must come before removeLast, as the reference points
                // into the output.
                current = respanned(last, last.start, std::max(last.end, current.end));
                output.removeLast();
                continue;
            }
            if (current.start < last.end) {
                if (current.start <= last.start) {
                    // Removal exposes the element before, which may be of the same target, hence
                    // another pass: A 0 to 10, B 10 to 11 and A 10 to 20 end as A 0 to 20.
                    output.removeLast();
                    continue;
                }
                trimLastToEndAt(output, current.start);
            }
            break;
        }
        if (current.end > current.start)
            output.append(current);
    }
    return output;
}

QMap<QString, QList<AppUsageSession>> sessionsGroupedByTarget(const QList<AppUsageSession>& sessions)
{
    QMap<QString, QList<AppUsageSession>> groups;
    for (const AppUsageSession& session : sessions)
        groups[targetKey(session)].append(session);
    return groups;
}

QList<AppUsageTotal> usageTotals(const QList<AppUsageSession>& sessions)
{
    const QMap<QString, QList<AppUsageSession>> groups = sessionsGroupedByTarget(sessions);
    QList<AppUsageTotal> totals;
    totals.reserve(groups.size());
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        // A group exists only once a session has been appended to it, so there is always a first
        // one. Its name and URL give the title for the whole group.
        const AppUsageSession& first = group.value().constFirst();
        double duration = 0;
        for (const AppUsageSession& session : group.value())
            duration += session.duration();
        totals.append(AppUsageTotal{group.key(), sessionTitle(first.appName, first.focusedURL), group.key(), duration});
    }
    sortUsageTotals(totals);
    return totals;
}

} // namespace vesper
