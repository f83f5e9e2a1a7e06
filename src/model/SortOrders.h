#pragma once

#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "model/Suggestions.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vesper {

// The orders in which the model's lists stand. Each comes-before test is a strict weak ordering meant for a stable
// sort: elements that tie on every key keep their previous relative order. Names and hosts compare locale-aware and
// ignoring case, so names equal but for case tie.

/// By name, ignoring case.
bool groupComesBefore(const AppGroup& a, const AppGroup& b);
/// By application name, ignoring case.
bool appTargetComesBefore(const GroupAppTarget& a, const GroupAppTarget& b);
/// Case-sensitive and locale-independent: every capital ASCII letter before every small one.
bool plainStringComesBefore(const QString& a, const QString& b);
/// Ending sooner first, then by host ignoring case.
bool blockedWebsiteComesBefore(const BlockedWebsite& a, const BlockedWebsite& b);
/// Ending sooner first, then by application name ignoring case.
bool blockedAppComesBefore(const BlockedApp& a, const BlockedApp& b);
/// Recurring entries before one-time ones (their raw texts in plain order), then by group name ignoring case.
bool activeBlockComesBefore(const ActiveBlockEntry& a, const ActiveBlockEntry& b);
/// By application name, ignoring case.
bool hardTargetComesBefore(const HardBlockTarget& a, const HardBlockTarget& b);
/// Newest first.
bool recordComesBefore(const DailyRecommendationRecord& a, const DailyRecommendationRecord& b);
bool recordComesBefore(const BlockRuleEventRecord& a, const BlockRuleEventRecord& b);
/// Longest use first, then by title ignoring case.
bool suggestionComesBefore(const BlockSuggestion& a, const BlockSuggestion& b);
/// Longest use first, then by title ignoring case.
bool topTargetComesBefore(const ProductivityTarget& a, const ProductivityTarget& b);
/// Largest change of use first, whichever its direction.
bool movementComesBefore(const ProductivityTargetMovement& a, const ProductivityTargetMovement& b);
/// Highest friction first: each deletion of an active rule weighs as three disables.
bool frictionComesBefore(const BlockFrictionInsight& a, const BlockFrictionInsight& b);

// Stable in-place sorts with the orders above.
void sortGroups(QList<AppGroup>& groups);
void sortAppTargets(QList<GroupAppTarget>& targets);
void sortPlainStrings(QStringList& strings);
void sortBlockedWebsites(QList<BlockedWebsite>& rows);
void sortBlockedApps(QList<BlockedApp>& rows);
void sortActiveBlocks(QList<ActiveBlockEntry>& entries);
void sortHardTargets(QList<HardBlockTarget>& targets);
void sortRecords(QList<DailyRecommendationRecord>& records);
void sortRecords(QList<BlockRuleEventRecord>& records);
void sortSuggestions(QList<BlockSuggestion>& suggestions);
void sortTopTargets(QList<ProductivityTarget>& targets);
void sortMovements(QList<ProductivityTargetMovement>& movements);
void sortFrictionInsights(QList<BlockFrictionInsight>& insights);

} // namespace vesper
