#pragma once

#include "blocking/rules/BreakExemptions.h"
#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "platform/Date.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vesper {

/// The row that blocks a running application now: its own row in force, unless a running break releases it; else,
/// for an application installed where a hard-block target points, that target's row when it is hard.
std::optional<BlockedApp> blockingApplicationRow(const platform::RunningApplication& application,
                                                 const QList<BlockedApp>& rows,
                                                 const QList<HardBlockTarget>& hardBlockTargets,
                                                 const BreakExemptions& exemptions, Date now);

/// The hard rows of a set of rows by bundle identifier and by install path, made once when the rows change so that
/// the enforcement tick matches the running applications by look-up instead of walking every row.
class HardBlockedApplications
{
public:
    HardBlockedApplications(const QList<BlockedApp>& rows, const QList<HardBlockTarget>& hardBlockTargets);

    /// Follows rows that only moved their ends later or turned hard since the index was made: the same rows by
    /// target, in any order. False when a hard row names a target the index does not know; it must then be made again.
    bool raiseEnds(const QList<BlockedApp>& rows);
    /// Some hard row is in force at now.
    bool anyInForce(Date now) const { return m_latestEnd > now; }
    /// The running applications that a hard row in force names, by bundle identifier or by install path.
    QList<platform::RunningApplication> matching(const QList<platform::RunningApplication>& running, Date now) const;

private:
    /// The latest end of the hard rows of each bundle identifier, and of each target path through its identifier.
    QHash<QString, Date> m_endByBundleIdentifier;
    QHash<QString, Date> m_endByPath;
    /// The install paths of the hard-block targets by bundle identifier.
    QMultiHash<QString, QString> m_pathsByBundleIdentifier;
    Date m_latestEnd = Date::distantPast();
};

} // namespace vesper
