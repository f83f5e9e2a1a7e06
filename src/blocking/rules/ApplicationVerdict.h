#pragma once

#include "blocking/rules/BreakExemptions.h"
#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "platform/Date.h"
#include "platform/Workspace.h"

#include <QList>

#include <optional>

namespace vesper {

/// The row that blocks a running application now: its own row in force, unless a running break releases it; else,
/// for an application installed where a hard-block target points, that target's row when it is hard.
std::optional<BlockedApp> blockingApplicationRow(const platform::RunningApplication& application,
                                                 const QList<BlockedApp>& rows,
                                                 const QList<HardBlockTarget>& hardBlockTargets,
                                                 const BreakExemptions& exemptions, Date now);

/// The running applications that a hard row in force names, by bundle identifier or by install path.
QList<platform::RunningApplication> hardBlockedRunningApplications(const QList<platform::RunningApplication>& running,
                                                                   const QList<BlockedApp>& rows,
                                                                   const QList<HardBlockTarget>& hardBlockTargets,
                                                                   Date now);

} // namespace vesper
