#pragma once

#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteAddress.h"

#include <QHash>
#include <QList>
#include <QMap>

namespace vesper {

/// The bundle identifier that relabelled adult-site sessions carry.
inline constexpr char kNSFWBundleIdentifier[] = "usage-category:nsfw";

/// Verdicts of the adult-site list by lower-cased host, filled during one relabelling.
using HostVerdictCache = QHash<QString, bool>;

/// Same name, bundle identifier and focused URL: pieces of one target, which mergingContiguousSessions joins.
bool isSameTarget(const AppUsageSession& a, const AppUsageSession& b);

/// "web:" and the website host for a session on a real web page, else the session's bundle identifier.
QString targetKey(const AppUsageSession& session);
/// The target key of a session of that bundle identifier on that website host (nothing: not on a web page).
QString targetKey(const QString& bundleIdentifier, const std::optional<QString>& host);

/// Relabels the sessions on listed hosts (label trimmed, "nsfw" when empty); same length and order.
QList<AppUsageSession> applyingNSFWUsageLabel(const QList<AppUsageSession>& sessions, const QString& label,
                                              const HostPredicate& isListedHost);
/// Relabels the sessions on listed hosts with the label as given, asking the predicate once per host not yet
/// in the cache. A relabelled session keeps its id and times, takes the label as name, kNSFWBundleIdentifier
/// as bundle identifier and loses its focused URL.
QList<AppUsageSession> labellingNSFWSessions(const QList<AppUsageSession>& sessions, const QString& label,
                                             HostVerdictCache& cache, const HostPredicate& isListedHost);

/// Sorted in session order and free of overlaps: a later-starting session wins the time it overlaps, and the part
/// of an earlier session after it is dropped. Empty sessions are left out.
QList<AppUsageSession> resolvingOverlaps(const QList<AppUsageSession>& sessions);
/// As resolvingOverlaps, but pieces of one target (same name, bundle identifier and focused URL) at most
/// maximumGap seconds apart, or overlapping, are first joined into one session.
QList<AppUsageSession> mergingContiguousSessions(const QList<AppUsageSession>& sessions, double maximumGap);

/// The sessions of each target key, in input order.
QMap<QString, QList<AppUsageSession>> sessionsGroupedByTarget(const QList<AppUsageSession>& sessions);
/// One total per target key, in usage total order (ties of duration and title in target key order).
QList<AppUsageTotal> usageTotals(const QList<AppUsageSession>& sessions);

} // namespace vesper
