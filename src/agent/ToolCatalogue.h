#pragma once

#include "agent/ModelWireFormat.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vesper::agent {

// The tools offered to the model: the tool table's definitions for the chat, in its order, and the daily list
// derived from them. Each stored definition is made once, on first use, and read only afterwards.

/// The shared `recommendation_category` parameter: the six categories of a daily recommendation.
const OpenAISchemaNode& recommendationCategoryParameter();
const OpenAIToolDefinition& chatSuggestGroupWithBlockTool();
const OpenAIToolDefinition& dailySuggestGroupWithBlockTool();
/// The chat's definitions, one per row of the tool table, in its order.
const QList<OpenAIToolDefinition>& chatTools();
/// The tools the daily run never offers: extend_active_block, suggest_group and suggest_one_time_block
/// (`toolnames::kExtendActiveBlock`, `kSuggestGroup`, `kSuggestOneTimeBlock`).
const QSet<QString>& dailyExcludedToolNames();
/// The daily run's definitions: the chat list without the excluded names, with the daily form of
/// `toolnames::kSuggestGroupWithBlock` in its place. Built anew on every call.
QList<OpenAIToolDefinition> dailyRecommendationTools();

} // namespace vesper::agent
