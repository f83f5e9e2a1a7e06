#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/BlockedRows.h"
#include "blocking/rules/TodayUsage.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"

#include <QList>
#include <QUuid>

namespace vesper {

/// What a release took out.
struct TargetRelease
{
    bool appsChanged = false;
    bool websitesChanged = false;

    bool changed() const { return appsChanged || websitesChanged; }
    bool operator==(const TargetRelease&) const = default;
};

/// Takes the rows of a stopped rule's group out at once, target by target, unless some rule still blocks the
/// target: a running one-time block or a recurring rule in force, of any group, not on a break (strictness plays
/// no part). Rows match their target exactly. A hard row of an application listed in hardBlockTargets that
/// ends after now stays. The rules passed must no longer count the stopped rule. When anything left, both lists
/// are sorted. Usage is read at most once, and only while an enabled usage-limit rule exists.
TargetRelease releaseBlockedTargets(BlockedRows& rows, const QUuid& groupID, const BlockRules& rules,
                                    const QList<HardBlockTarget>& hardBlockTargets, Date now, const Calendar& calendar,
                                    TodayUsage& usage);

} // namespace vesper
