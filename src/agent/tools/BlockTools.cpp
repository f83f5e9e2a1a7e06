/*
 * Answers three tools: two stage a new block for the user's review, and one lengthens a running
 * one-time block at once. Both suggestion functions follow the same path: parse, resolve the
 * group, check the daily fields, settle the kind, then build result and suggestion together in
 * stageBlockSuggestion. A refusal carries a message for the model and no suggestion. The extension
 * takes the tracker as mutable, picks one active block, applies the change through the rules and
 * reads the block back to report its new end.
 */
#include "agent/tools/BlockTools.h"

#include "agent/AgentEvents.h"
#include "agent/ToolArguments.h"
#include "agent/ToolCatalogue.h"
#include "agent/ToolNames.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "agent/tools/ToolRow.h"
#include "agent/tools/ToolValues.h"
#include "model/RawValue.h"
#include "tracker/AppUsageTracker.h"

#include <QJsonObject>

#include <algorithm>

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by both suggestion tools, so that a failed lookup reads the same and points the model to
// the tool that lists valid groups.
const QString kGroupNotFound = QStringLiteral("Could not find that group. Use list_current_groups first.");

/// The recommendation fields of a staged block; a daily recommendation must carry both.
struct Recommendation
{
    std::optional<QString> message;
    std::optional<RecommendationCategory> category;

    // The refusal text when the daily run left a field out, or nothing when the block may be
    // staged. The message is tested first, so a call lacking both hears about the category only on
    // its next attempt.
    std::optional<QString> dailyRefusal(SuggestionSource source) const
    {
        if (source != SuggestionSource::dailyRecommendation)
            return std::nullopt;
        if (!message)
            return QStringLiteral("recommendation_message is required for a daily recommendation.");
        if (!category)
            return QStringLiteral("recommendation_category is required for a daily recommendation.");
        return std::nullopt;
    }

    // Writes both keys even when a value is absent, as an empty string, so the result has the same
    // shape for each source.
    void addTo(QJsonObject& result) const
    {
        result.insert(QStringLiteral("recommendation_message"), message.value_or(QString()));
        result.insert(QStringLiteral("recommendation_category"), category ? rawValue(*category) : QString());
    }
};

// Receives a result that already holds the fields particular to the kind, such as
// duration_minutes, and adds the common ones. The group must have been resolved and the daily
// fields checked by then, since nothing is refused here.
BlockSuggestionOutcome stageBlockSuggestion(const AppUsageTracker& tracker, const AppGroup& group,
                                            AgentBlockSuggestion::Kind kind, bool strictMode,
                                            const Recommendation& recommendation, SuggestionSource source,
                                            QJsonObject result)
{
    result.insert(QStringLiteral("success"), true);
    result.insert(QStringLiteral("requires_ui_review"), true);
    result.insert(QStringLiteral("group_ref"), groupRef(tracker, group.id));
    result.insert(QStringLiteral("group_name"), group.name);
    result.insert(QStringLiteral("strict_mode"), strictMode);
    recommendation.addTo(result);
    BlockSuggestionOutcome outcome;
    // The suggestion is set only inside the callback, so stagedResult decides whether it comes
    // into being. If the callback does not run, the outcome carries a result and no suggestion.
    outcome.result = stagedResult(result, [&] {
        // Keeps the group's name beside its id, as it was when the suggestion was made.
        outcome.staged = AgentBlockSuggestion{.id = QUuid::createUuid(),
                                              .groupID = group.id,
                                              .groupName = group.name,
                                              .strictMode = strictMode,
                                              .kind = kind,
                                              .recommendationMessage = recommendation.message,
                                              .recommendationCategory = recommendation.category,
                                              .createdAt = tracker.now(),
                                              .source = source};
    });
    return outcome;
}

// Leaves the staged part empty, which is how a caller tells a refusal from a suggestion without
// reading the result text.
BlockSuggestionOutcome refused(const QString& message)
{
    return {failureResult(message), std::nullopt};
}

} // namespace

// Suggests a one-time block. Nothing is blocked yet: the tracker is const here, and the outcome
// only describes the block.
BlockSuggestionOutcome suggestOneTimeBlock(const QString& arguments, const AppUsageTracker& tracker,
                                           SuggestionSource source)
{
    const std::optional<SuggestBlockArgs> args = readToolArguments<SuggestBlockArgs>(arguments);
    if (!args)
        return refused(QStringLiteral("Invalid arguments for suggest_one_time_block."));
    // Takes an id, a handle or a name, and leaves it to resolveGroup which of them to go by.
    // Without a group there is nothing to block, so this comes before the remaining fields.
    const std::optional<AppGroup> group = resolveGroup(args->group_id, args->group_ref, args->group_name, tracker);
    if (!group)
        return refused(kGroupNotFound);
    // A missing duration becomes 60 minutes, while one out of range moves to the nearest bound: 0
    // gives 1 and 5000 gives 1440. The result reports this value, so the model sees what was
    // really staged.
    const qint64 duration = args->duration_minutes ? std::clamp<qint64>(*args->duration_minutes, 1, 1440) : 60;
    const Recommendation recommendation{normalizedRecommendationMessage(args->recommendation_message),
                                        recommendationCategory(args->recommendation_category)};
    if (const std::optional<QString> refusal = recommendation.dailyRefusal(source))
        return refused(*refusal);
    return stageBlockSuggestion(tracker, *group, AgentBlockSuggestion::Kind::oneTime(duration),
                                args->strict_mode.value_or(false), recommendation, source,
                                {{QStringLiteral("duration_minutes"), duration}});
}

// Suggests a recurring block in one of three modes. Each branch sets the kind and adds its own
// fields to the result, so the two must be kept in step when a mode is added.
BlockSuggestionOutcome suggestRecurringBlock(const QString& arguments, const AppUsageTracker& tracker,
                                             SuggestionSource source)
{
    const std::optional<SuggestTimeArgs> args = readToolArguments<SuggestTimeArgs>(arguments);
    if (!args)
        return refused(QStringLiteral("Invalid arguments for suggest_recurring_block."));
    const std::optional<AppGroup> group = resolveGroup(args->group_id, args->group_ref, args->group_name, tracker);
    if (!group)
        return refused(kGroupNotFound);
    const Recommendation recommendation{normalizedRecommendationMessage(args->recommendation_message),
                                        recommendationCategory(args->recommendation_category)};
    if (const std::optional<QString> refusal = recommendation.dailyRefusal(source))
        return refused(*refusal);

    // Only a missing mode means scheduled; a blank one is refused below as unknown. Case and outer
    // spaces are ignored, but a hyphen is not turned into an underscore here, so "usage-limit" is
    // refused although edit_block takes it.
    const QString mode = args->mode ? args->mode->trimmed().toLower() : QStringLiteral("scheduled");
    QJsonObject result{{QStringLiteral("mode"), mode}};
    AgentBlockSuggestion::Kind kind;
    if (mode == QStringLiteral("always")) {
        kind = AgentBlockSuggestion::Kind::recurringAlways();
    } else if (mode == QStringLiteral("usage_limit")) {
        // The limit has no default, so leaving it out is refused. A given one is clamped instead:
        // 2 becomes 5, and 2000 becomes 1440.
        if (!args->minutes_per_day)
            return refused(QStringLiteral("minutes_per_day is required when mode is usage_limit."));
        const qint64 minutesPerDay = std::clamp<qint64>(*args->minutes_per_day, 5, 1440);
        kind = AgentBlockSuggestion::Kind::recurringUsageLimit(minutesPerDay);
        result.insert(QStringLiteral("minutes_per_day"), minutesPerDay);
    } else if (mode == QStringLiteral("scheduled")) {
        // A missing time and an unreadable one both end up empty and meet the same refusal, so one
        // message covers both mistakes.
        const std::optional<int> start = args->start_time ? timeOfDayMinutes(*args->start_time) : std::nullopt;
        const std::optional<int> end = args->end_time ? timeOfDayMinutes(*args->end_time) : std::nullopt;
        if (!start || !end)
            return refused(
                QStringLiteral("start_time and end_time are required in HH:mm format when mode is scheduled."));
        kind = AgentBlockSuggestion::Kind::recurringScheduled(*start, *end);
        // Echoes the times as the model wrote them, while the kind above holds the parsed minutes.
        result.insert(QStringLiteral("start_time"), *args->start_time);
        result.insert(QStringLiteral("end_time"), *args->end_time);
    } else {
        return refused(QStringLiteral("mode must be one of: scheduled, usage_limit, always."));
    }
    return stageBlockSuggestion(tracker, *group, kind, args->strict_mode.value_or(false), recommendation, source,
                                result);
}

// Lengthens a running one-time block right away, without staging, which is why the tracker is not
// const here. Everything up to the call of extendSessionBlock only reads, so a refusal before it
// leaves the blocks untouched.
QString extendActiveBlock(const QString& arguments, AppUsageTracker& tracker)
{
    const std::optional<ExtendActiveBlockArgs> args = readToolArguments<ExtendActiveBlockArgs>(arguments);
    if (!args)
        return failureResult(QStringLiteral("Invalid arguments for extend_active_block."));
    // Half an hour when not given, otherwise held between 1 and 1440. The lower bound keeps a
    // negative number from turning an extension into a reduction.
    const qint64 addMinutes = args->add_minutes ? std::clamp<qint64>(*args->add_minutes, 1, 1440) : 30;
    const Date now = tracker.now();
    // Only blocks still running at this moment can be chosen; one that ends exactly now no longer
    // counts.
    QList<SessionBlock> candidates;
    for (const SessionBlock& block : tracker.sessionBlocks()) {
        if (block.blockedUntil > now)
            candidates.append(block);
    }
    // Among the candidates the test accepts, returns a copy of the one that ends last, or nothing
    // when none fits. On equal ends the earlier one in the list stays, because only a strictly
    // later end replaces it.
    const auto latestEnding = [&](auto accepts) -> std::optional<SessionBlock> {
        std::optional<SessionBlock> chosen;
        for (const SessionBlock& block : candidates) {
            if (accepts(block) && (!chosen || block.blockedUntil > chosen->blockedUntil))
                chosen = block;
        }
        return chosen;
    };

    // A named block or group that matches nothing is refused: extending whichever block ends last instead could
    // lengthen a strict block nobody asked about, and a strict block can never be shortened again.
    const bool referenceGiven = [&] {
        // Looks at all five ways to name a block or group. A field with only spaces does not
        // count, so blanks filled in by the model still allow the choice without a reference.
        for (const std::optional<QString>& text :
             {args->block_id, args->block_ref, args->group_id, args->group_ref, args->group_name}) {
            if (text && !text->trimmed().isEmpty())
                return true;
        }
        return false;
    }();
    std::optional<SessionBlock> block;
    // A block takes precedence over a group. Once its id resolves, the group fields are not
    // consulted, so naming a block that has ended gives a failure and not another block of the
    // same group. A block reference that does not resolve still lets a valid group decide.
    if (const std::optional<QUuid> id = resolveBlockID(args->block_id, args->block_ref, tracker)) {
        block = latestEnding([&](const SessionBlock& candidate) { return candidate.id == *id; });
    } else if (const std::optional<AppGroup> group =
                   resolveGroup(args->group_id, args->group_ref, args->group_name, tracker)) {
        block = latestEnding([&](const SessionBlock& candidate) { return candidate.groupID == group->id; });
    } else if (!referenceGiven) {
        // Reached only when the call names nothing at all, as with a plain request for more time.
        block = latestEnding([](const SessionBlock&) { return true; });
    }
    if (!block)
        return failureResult(QStringLiteral("No matching active one-time block found to extend."));

    // Read before the extension, so the result can show the end on both sides of the change.
    const Date oldEnd = block->blockedUntil;
    // The rules take seconds: 30 minutes are passed as 1800. They may refuse, and their own
    // message is preferred to the general one.
    if (const RuleChange extended = tracker.rules().extendSessionBlock(block->id, double(addMinutes) * 60); !extended)
        return failureResult(extended.refusalMessage().value_or(QStringLiteral("Failed to extend active block.")));
    // The chosen block is a copy made before the extension and still has the old end, so the new
    // one is read from the tracker.
    const auto reloaded = std::find_if(tracker.sessionBlocks().cbegin(), tracker.sessionBlocks().cend(),
                                       [&](const SessionBlock& candidate) { return candidate.id == block->id; });
    // The extension has already been applied here, and the message says so; a model told only of a
    // failure might add the time again.
    if (reloaded == tracker.sessionBlocks().cend())
        return failureResult(QStringLiteral("Block was extended but could not be reloaded."));
    // Reports the end the tracker now holds instead of computing it from the old one, and the
    // minutes after clamping, so asking for 2000 shows 1440.
    return toolResult(
        {{QStringLiteral("success"), true},
         {QStringLiteral("block_ref"), blockRefs(tracker).value(reloaded->id, fallbackRef(reloaded->id, "blk"))},
         {QStringLiteral("group_ref"), groupRef(tracker, reloaded->groupID)},
         {QStringLiteral("added_minutes"), addMinutes},
         {QStringLiteral("old_blocked_until"), isoTimestamp(oldEnd)},
         {QStringLiteral("new_blocked_until"), isoTimestamp(reloaded->blockedUntil)}});
}

// Marks no parameter as required: the group can be named by handle or by name, and
// suggestOneTimeBlock refuses a call that resolves to none. The default of 60 and the range in the
// text mirror the clamp there.
AgentTool suggestOneTimeBlockTool()
{
    return {
        toolDefinition(
            toolnames::kSuggestOneTimeBlock,
            u"Stage a one-time block that starts now for user review. The target group must already "
            u"exist. Provide duration_minutes and strict_mode when possible."_s,
            {
                {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                {u"group_name"_s,
                 parameter(u"string"_s, u"Name of the target group (fallback if group_ref is unknown)."_s)},
                {u"duration_minutes"_s,
                 parameter(u"integer"_s, u"Block duration in minutes (1-1440). Defaults to 60."_s)},
                {u"strict_mode"_s, parameter(u"boolean"_s, u"Whether to use strict mode. Defaults to false."_s)},
                {u"recommendation_message"_s,
                 parameter(u"string"_s,
                           u"User-facing explanation shown with the suggestion. Required for daily recommendations; at "
                           u"most 240 characters."_s)},
                {u"recommendation_category"_s, recommendationCategoryParameter()},
            },
            {}),
        answeringAtOnce([](const QString& arguments, const ToolContext& context) {
            return suggestOneTimeBlock(arguments, context.tracker, context.source);
        })};
}

// Which fields are needed depends on the mode, so the need is stated in the descriptions and
// enforced in suggestRecurringBlock, while the list of required parameters stays empty.
AgentTool suggestRecurringBlockTool()
{
    return {
        toolDefinition(
            toolnames::kSuggestRecurringBlock,
            u"Stage a recurring block for user review. The target group must already exist. Use "
            u"mode=\"scheduled\" with start_time/end_time for a daily time window, mode=\"usage_limit\" "
            u"with minutes_per_day for a daily limit, or mode=\"always\" for an always-blocked recurring "
            u"rule. If mode is omitted, scheduled is assumed."_s,
            {
                {u"mode"_s,
                 parameter(u"string"_s,
                           u"Recurring block type: scheduled, usage_limit, or always. Defaults to scheduled."_s,
                           {u"scheduled"_s, u"usage_limit"_s, u"always"_s})},
                {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                {u"group_name"_s,
                 parameter(u"string"_s, u"Name of the target group (fallback if group_ref is unknown)."_s)},
                {u"start_time"_s,
                 parameter(u"string"_s,
                           u"Required when mode=scheduled. Start time in HH:mm or h:mm a format (local time)."_s)},
                {u"end_time"_s,
                 parameter(u"string"_s,
                           u"Required when mode=scheduled. End time in HH:mm or h:mm a format (local time)."_s)},
                {u"minutes_per_day"_s,
                 parameter(u"integer"_s, u"Required when mode=usage_limit. Daily usage limit in minutes (5-1440)."_s)},
                {u"strict_mode"_s, parameter(u"boolean"_s, u"Whether to use strict mode. Defaults to false."_s)},
                {u"recommendation_message"_s,
                 parameter(u"string"_s,
                           u"User-facing explanation shown with the suggestion. Required for daily recommendations; at "
                           u"most 240 characters."_s)},
                {u"recommendation_category"_s, recommendationCategoryParameter()},
            },
            {}),
        answeringAtOnce([](const QString& arguments, const ToolContext& context) {
            return suggestRecurringBlock(arguments, context.tracker, context.source);
        })};
}

// All parameters are optional, as a call without any extends the running block that ends last by
// 30 minutes. The handler passes no source on, since nothing is staged.
AgentTool extendActiveBlockTool()
{
    return {
        toolDefinition(toolnames::kExtendActiveBlock,
                       u"Extend an active one-time block by add_minutes. Use when the user asks to add time. "
                       u"Strict blocks may be extended, not reduced."_s,
                       {
                           {u"block_ref"_s, parameter(u"string"_s, u"Handle from list_current_blocks."_s)},
                           {u"group_ref"_s, parameter(u"string"_s, u"Handle from list_current_groups."_s)},
                           {u"group_name"_s, parameter(u"string"_s, u"Group name if refs are unknown."_s)},
                           {u"add_minutes"_s, parameter(u"integer"_s, u"Minutes to add (1-1440). Defaults to 30."_s)},
                       },
                       {}),
        answeringAtOnce([](const QString& arguments, const ToolContext& context) {
            return extendActiveBlock(arguments, context.tracker);
        })};
}

} // namespace vesper::agent::tools
