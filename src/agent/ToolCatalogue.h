#pragma once

#include "agent/ModelWireFormat.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vesper::agent {

// The tools offered to the model: thirteen definitions for the chat, in a fixed order, and the daily list derived
// from them. Each stored definition is made once, on first use, and read only afterwards.

/// The shared `recommendation_category` parameter: the six categories of a daily recommendation.
const OpenAISchemaNode& recommendationCategoryParameter();
const OpenAIToolDefinition& chatSuggestGroupWithBlockTool();
const OpenAIToolDefinition& dailySuggestGroupWithBlockTool();
/// The chat's thirteen definitions, in the catalogue's order.
const QList<OpenAIToolDefinition>& chatTools();
/// The tools the daily run never offers: {"extend_active_block", "suggest_group", "suggest_one_time_block"}.
const QSet<QString>& dailyExcludedToolNames();
/// The daily run's ten definitions: the chat list without the excluded names, with the daily form of
/// "suggest_group_with_block" in its place. Built anew on every call.
QList<OpenAIToolDefinition> dailyRecommendationTools();

} // namespace vesper::agent
