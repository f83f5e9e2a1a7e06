#include "blocking/rules/ApplicationVerdict.h"

#include "tracking/ApplicationIdentity.h"

#include <QDir>
#include <QSet>

#include <algorithm>

namespace vesper {

namespace {

/// Paths compare with "." and ".." resolved.
QString standardizedPath(const QString& path)
{
    return QDir::cleanPath(path);
}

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
    return row && row->strength == BlockStrength::hard ? row : std::nullopt;
}

QList<platform::RunningApplication> hardBlockedRunningApplications(const QList<platform::RunningApplication>& running,
                                                                   const QList<BlockedApp>& rows,
                                                                   const QList<HardBlockTarget>& hardBlockTargets,
                                                                   Date now)
{
    QSet<QString> hardBlocked;
    for (const BlockedApp& row : rows) {
        if (row.strength == BlockStrength::hard && row.blockedUntil > now)
            hardBlocked.insert(row.bundleIdentifier);
    }
    QSet<QString> hardBlockedPaths;
    for (const HardBlockTarget& target : hardBlockTargets) {
        if (target.applicationPath && hardBlocked.contains(target.bundleIdentifier))
            hardBlockedPaths.insert(standardizedPath(*target.applicationPath));
    }
    QList<platform::RunningApplication> matched;
    if (hardBlocked.isEmpty() && hardBlockedPaths.isEmpty())
        return matched;
    for (const platform::RunningApplication& application : running) {
        const bool pathMatches =
            application.bundlePath && hardBlockedPaths.contains(standardizedPath(*application.bundlePath));
        if (hardBlocked.contains(bundleIdentifierOrUnknown(application.bundleIdentifier)) || pathMatches)
            matched.append(application);
    }
    return matched;
}

} // namespace vesper
