#pragma once

#include "model/HistoryRecords.h"
#include "model/Suggestions.h"
#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/TargetUsage.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {

// What the rules screens and the Block Agent record about rules, and the targets they are offered: the outcome of a
// daily recommendation, the one piece of context the Block Agent is handed, and the week's most used applications
// and websites as suggestions for a new group.

/// The period over which suggestions add up use: the last seven days.
inline constexpr double kWeeklySuggestionPeriod = 604800;

/// The records with the record of the id resolved to the outcome at now, then pruned to the last 365 days, newest
/// first. None when nothing is to be done: a suggested outcome, or an id that no record has.
std::optional<QList<DailyRecommendationRecord>>
recordingRecommendationOutcome(const QList<DailyRecommendationRecord>& records, const QUuid& id,
                               DailyRecommendationRecord::Outcome outcome, Date now);

/// The event that hands the message to the Block Agent; none when the message is blank.
std::optional<AgentContextEvent> makeAgentContextEvent(const QString& message, const QUuid& id, Date now);

/// The applications and websites used at least minimumDuration seconds within the period, longest first (ties by
/// title ignoring case), at most maximumCount of them. The sessions are clipped to the period; ignored
/// applications, the application itself, sessions without a bundle identifier and the product's own domain are
/// never suggested. A browser session counts for the browser and for its website.
QList<BlockSuggestion> weeklyBlockSuggestions(const QList<AppUsageSession>& sessions, const DateInterval& period,
                                              qsizetype maximumCount, double minimumDuration,
                                              const std::optional<QString>& appBundleIdentifier);
/// The same suggestions from use already added up over the period (as the usage store adds it up), in order of
/// first use.
QList<BlockSuggestion> weeklyBlockSuggestions(const QList<TargetUsageTotal>& usage, qsizetype maximumCount,
                                              double minimumDuration,
                                              const std::optional<QString>& appBundleIdentifier);

} // namespace vesper
