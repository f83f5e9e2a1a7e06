/*
 * Decides which running applications the blocked rows reach, either one application at a time with
 * the row that blocks it, or a whole list through an index of the hard rows. Both ways compare the
 * bundle identifier and, as a second route, the install path of a hard-block target, which leads
 * back to the row of the target's identifier. Breaks count only in the single check; the index
 * knows nothing of them. Ends are compared with now at each question, so the index stays usable as
 * rows run out.
 */
#include "blocking/rules/ApplicationVerdict.h"

#include "tracking/ApplicationIdentity.h"

#include <QDir>

#include <algorithm>

namespace vesper {

namespace {

/// Paths compare with "." and ".." resolved.
QString standardizedPath(const QString& path)
{
    // This works on the text alone: "/opt/a/../b" becomes "/opt/b", but symbolic links are not
    // followed.
    return QDir::cleanPath(path);
}

// Gives the first row of the identifier that still runs. A row ending exactly at now has run out,
// and is passed over so that a later row of the same identifier can still match.
std::optional<BlockedApp> rowInForce(const QList<BlockedApp>& rows, const QString& bundleIdentifier, Date now)
{
    for (const BlockedApp& row : rows) {
        if (row.bundleIdentifier == bundleIdentifier && row.blockedUntil > now)
            return row;
    }
    return std::nullopt;
}

} // namespace

std::optional<BlockedApp> blockingApplicationRow(const platform::RunningApplication& application,
                                                 const QList<BlockedApp>& rows,
                                                 const QList<HardBlockTarget>& hardBlockTargets,
                                                 const BreakExemptions& exemptions, Date now)
{
    const QString bundleIdentifier = bundleIdentifierOrUnknown(application.bundleIdentifier);
    // Asked before both routes, so an exempt application is not caught by its path either. The
    // look-up uses lower case, while rows are compared with their exact spelling.
    if (exemptions.bundleIdentifiers.contains(bundleIdentifier.toLower()))
        return std::nullopt;
    if (std::optional<BlockedApp> row = rowInForce(rows, bundleIdentifier, now))
        return row;

    if (!application.bundlePath)
        return std::nullopt;
    const QString path = standardizedPath(*application.bundlePath);
    const auto target = std::ranges::find_if(hardBlockTargets, [&](const HardBlockTarget& candidate) {
        return candidate.applicationPath && standardizedPath(*candidate.applicationPath) == path;
    });
    if (target == hardBlockTargets.end())
        return std::nullopt;
    const std::optional<BlockedApp> row = rowInForce(rows, target->bundleIdentifier, now);
    // A soft row blocks only through the application's own identifier; reached through the path it
    // counts for nothing.
    return row && row->strength == BlockStrength::hard ? row : std::nullopt;
}

HardBlockedApplications::HardBlockedApplications(const QList<BlockedApp>& rows,
                                                 const QList<HardBlockTarget>& hardBlockTargets)
{
    const auto extend = [](QHash<QString, Date>& ends, const QString& key, Date end) {
        const auto existing = ends.find(key);
        if (existing == ends.end())
            ends.insert(key, end);
        else
            *existing = std::max(*existing, end);
    };
    for (const BlockedApp& row : rows) {
        if (row.strength != BlockStrength::hard)
            continue;
        extend(m_endByBundleIdentifier, row.bundleIdentifier, row.blockedUntil);
        m_latestEnd = std::max(m_latestEnd, row.blockedUntil);
    }
    // Runs after all hard rows are in, because each path copies the final end of its identifier.
    // Targets without a hard row are left out.
    for (const HardBlockTarget& target : hardBlockTargets) {
        const auto end = m_endByBundleIdentifier.constFind(target.bundleIdentifier);
        if (target.applicationPath && end != m_endByBundleIdentifier.cend()) {
            const QString path = standardizedPath(*target.applicationPath);
            extend(m_endByPath, path, *end);
            m_pathsByBundleIdentifier.insert(target.bundleIdentifier, path);
        }
    }
}

bool HardBlockedApplications::raiseEnds(const QList<BlockedApp>& rows)
{
    for (const BlockedApp& row : rows) {
        if (row.strength != BlockStrength::hard)
            continue;
        // Returning here can leave earlier rows of the list already raised, so after false the
        // index must not be used further.
        const auto end = m_endByBundleIdentifier.find(row.bundleIdentifier);
        if (end == m_endByBundleIdentifier.end())
            return false;
        if (row.blockedUntil <= *end)
            continue;
        *end = row.blockedUntil;
        m_latestEnd = std::max(m_latestEnd, row.blockedUntil);
        // Entries of one key lie next to each other in a QMultiHash, so the walk stops at the
        // first other key.
        for (auto path = m_pathsByBundleIdentifier.constFind(row.bundleIdentifier);
             path != m_pathsByBundleIdentifier.cend() && path.key() == row.bundleIdentifier; ++path) {
            // Two identifiers may share a path, hence the later end wins: 10:30 stays when this
            // row ends at 10:00.
            Date& pathEnd = m_endByPath[*path];
            pathEnd = std::max(pathEnd, row.blockedUntil);
        }
    }
    return true;
}

QList<platform::RunningApplication>
HardBlockedApplications::matching(const QList<platform::RunningApplication>& running, Date now) const
{
    if (!anyInForce(now))
        return {};
    const auto inForce = [now](const QHash<QString, Date>& ends, const QString& key) {
        const auto end = ends.constFind(key);
        return end != ends.cend() && *end > now;
    };
    // The list shared, then thinned in place, rather than built by appending: an append copies through a temporary
    // whose optional fields GCC 14's optimiser takes for possibly unset, and it warns.
    QList<platform::RunningApplication> matched = running;
    matched.removeIf([&](const platform::RunningApplication& application) {
        return !inForce(m_endByBundleIdentifier, bundleIdentifierOrUnknown(application.bundleIdentifier)) &&
               !(application.bundlePath && inForce(m_endByPath, standardizedPath(*application.bundlePath)));
    });
    return matched;
}

} // namespace vesper
