/*
 * Turns the model's request to edit an existing block into a change staged for the user's
 * approval, or into a refusal text. The tool row's handler calls editBlock, which parses the
 * arguments, resolves the block and branches by its kind. The recurring path first settles the
 * complete state the rule would have, then derives from it and the current rule the card's lines,
 * the stricter and looser lists and the change itself. Helpers hand a refusal back as the text in
 * a variant, and the first one ends the edit. The tracker is read through a const reference
 * throughout, so staging alters no block.
 */
#include "agent/tools/ChangeTools.h"

#include "agent/ToolArguments.h"
#include "agent/ToolCatalogue.h"
#include "agent/ToolNames.h"
#include "agent/tools/ChangeToolOutcomes.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolRow.h"
#include "agent/tools/ToolValues.h"
#include "blocking/rules/OneTimeBlockOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/RecurringBlockOperations.h"
#include "model/RawValue.h"
#include "tracker/AppUsageTracker.h"

#include <QJsonObject>

#include <bitset>
#include <cmath>

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

namespace {

/// The request's fields shared by both kinds of block.
struct EditRequest
{
    // The arguments as parsed. A strict upgrade from the daily run trims a copy of them in
    // recurringEditArguments, so this member keeps what the model sent.
    EditBlockArgs args;
    std::optional<QString> message;
    std::optional<RecommendationCategory> category;
    SuggestionSource source;
    // Empty until editBlock has resolved the id; both edit paths echo it in their results, so it
    // must be set before either is called.
    QString blockRef{};

    // Fills the parts of a change that do not depend on the kind of block, so both paths carry
    // message, category and source alike. Each call makes a new id, so staging the same edit twice
    // gives two distinct changes.
    PendingAgentMutation mutation(PendingAgentMutation::Kind kind, const QString& title, const QStringList& lines,
                                  const QStringList& tightens, const QStringList& loosens) const
    {
        return {.id = QUuid::createUuid(),
                .kind = std::move(kind),
                .title = title,
                .summary = lines,
                .recommendationMessage = message,
                .recommendationCategory = category,
                .source = source,
                .tightens = tightens,
                .loosens = loosens};
    }
};

/// The minutes of the day a condition blocks in all, for a comparison of two conditions of a schedule; a usage limit
/// counts nothing here.
std::bitset<1440> blockedMinutes(const RecurringBlock::Condition& condition)
{
    // Starts with no minute set, which is also what a usage limit returns; compareConditions
    // therefore handles limits before it comes here.
    std::bitset<1440> minutes;
    if (condition.kind() == RecurringBlock::Condition::Kind::always)
        minutes.set();
    // Asks scheduledWindowContains about each minute from 0 to 1439 rather than subtracting start
    // from end, so the reading of a window stays in that one function.
    if (condition.kind() == RecurringBlock::Condition::Kind::scheduled) {
        for (int minute = 0; minute < 1440; ++minute)
            minutes[size_t(minute)] = scheduledWindowContains(condition.window(), minute);
    }
    return minutes;
}

/// What the new condition makes stricter and looser than the current one.
void compareConditions(const RecurringBlock::Condition& current, const RecurringBlock::Condition& chosen,
                       QStringList& tightens, QStringList& loosens)
{
    using Kind = RecurringBlock::Condition::Kind;
    // Past this point the two conditions differ, so two limits that get as far as the next test
    // are not the same limit.
    if (current == chosen)
        return;
    // A lower daily limit is the stricter one: going from 60 to 45 minutes lands in tightens,
    // going from 60 to 90 in loosens.
    if (current.kind() == Kind::usageLimit && chosen.kind() == Kind::usageLimit) {
        const QString limit =
            u"a daily limit of %1 min instead of %2"_s.arg(chosen.minutesPerDay()).arg(current.minutesPerDay());
        (chosen.minutesPerDay() < current.minutesPerDay() ? tightens : loosens).append(limit);
        return;
    }
    // Exactly one of the two is a limit here, since the pair of limits has returned above. It must
    // not reach the minute sets below, where a limit counts as blocking nothing.
    if (current.kind() == Kind::usageLimit || chosen.kind() == Kind::usageLimit) {
        // A limit and a schedule block at different moments: each way is looser somewhere.
        loosens.append(u"blocks by "_s + displayDescription(chosen) + u" instead of "_s + displayDescription(current));
        return;
    }
    // Compares the two sets minute by minute instead of by their totals, so a window that only
    // moves shows up on both sides. If minutes 540 to 599 were blocked and 570 to 629 would be,
    // both have 60 minutes, yet 600 to 629 give 30 more and 540 to 569 give 30 fewer.
    const std::bitset<1440> before = blockedMinutes(current);
    const std::bitset<1440> after = blockedMinutes(chosen);
    const size_t more = (after & ~before).count();
    const size_t less = (before & ~after).count();
    if (more > 0)
        tightens.append(u"blocks %1 more min a day (%2)"_s.arg(more).arg(displayDescription(chosen)));
    if (less > 0)
        loosens.append(u"blocks %1 fewer min a day (%2)"_s.arg(less).arg(displayDescription(chosen)));
}

// Stages a new remaining time for a running one-time block. The duration counts from now and
// replaces what is left, rather than being added to it.
MutationOutcome editOneTimeBlock(const EditRequest& request, const SessionBlock& block, const AppUsageTracker& tracker)
{
    // One reading of the clock serves both the test for an ended block and the remaining minutes,
    // so the two cannot disagree.
    const Date now = tracker.now();
    if (!(block.blockedUntil > now))
        return refusal(u"This one-time block has already ended."_s);
    if (block.strictMode)
        return refusal(u"Strict one-time blocks can only be extended via extend_active_block, not edited."_s);
    if (!request.args.duration_minutes)
        return refusal(u"duration_minutes is required when editing a one-time block."_s);
    // An out-of-range duration is moved to the nearest bound, not refused: 0 becomes 1 and 2000
    // becomes 1440. The card, the preview and the staged change all use this adjusted value.
    const qint64 duration = std::clamp<qint64>(*request.args.duration_minutes, 1, 1440);
    // Rounded to the nearest whole minute, so 90 seconds left count as 2 minutes and 20 seconds as
    // 0. The comparison below works on this rounded figure.
    const qint64 remaining = std::max<qint64>(0, std::llround((block.blockedUntil - now) / 60.0));
    const QString line = u"Remaining: %1 min"_s.arg(remaining) + kArrow + u"%1 min from now"_s.arg(duration);
    QStringList tightens;
    QStringList loosens;
    // With 45 minutes remaining, a duration of 60 blocks 15 minutes longer and one of 30 ends 15
    // minutes sooner. Equal values leave both lists empty, and the edit is still staged.
    if (duration > remaining)
        tightens.append(u"blocks %1 min longer"_s.arg(duration - remaining));
    else if (duration < remaining)
        loosens.append(u"ends %1 min sooner"_s.arg(remaining - duration));
    const PendingAgentMutation mutation = request.mutation(
        MutationEditOneTimeBlock{.blockID = block.id, .durationMinutes = duration},
        u"Edit one-time block on "_s + quoted(tracker.rules().groupName(block.groupID)), {line}, tightens, loosens);
    return stage({{u"success"_s, true},
                  {u"requires_user_approval"_s, true},
                  {u"block_kind"_s, u"one_time"_s},
                  {u"block_ref"_s, request.blockRef},
                  {u"group_ref"_s, groupRef(tracker, block.groupID)},
                  {u"preview"_s, QJsonObject{{u"duration_minutes"_s, duration}}}},
                 mutation);
}

/// The rule's new condition, or the refusal.
std::variant<RecurringBlock::Condition, QString> newCondition(const EditBlockArgs& args,
                                                              const RecurringBlock::Condition& current)
{
    // Accepts spelling variants such as "Usage-Limit", which becomes usage_limit. A missing mode
    // and a blank one both end up empty, meaning that the other fields decide the condition.
    const QString mode = args.mode.value_or(QString()).trimmed().toLower().replace(u'-', u'_');
    if (!mode.isEmpty() && mode != u"always"_s && mode != u"scheduled"_s && mode != u"usage_limit"_s)
        return u"mode must be always, scheduled, or usage_limit."_s;
    const QString start = args.start_time.value_or(QString()).trimmed();
    const QString end = args.end_time.value_or(QString()).trimmed();
    // A time made only of spaces counts as not given, so a model that fills unused fields with
    // blanks does not turn the edit into a schedule.
    const bool anyTime = !start.isEmpty() || !end.isEmpty();
    const std::optional<qint64> minutes = args.minutes_per_day;
    // Refuses a limit outside 5 to 1440 instead of clamping it, so the user is not shown a limit
    // the model did not ask for. A missing value is refused by the same test.
    const auto usageLimit = [&]() -> std::variant<RecurringBlock::Condition, QString> {
        if (!minutes || *minutes < 5 || *minutes > 1440)
            return u"Usage-limit edits require minutes_per_day from 5 through 1440."_s;
        return RecurringBlock::Condition::usageLimit(*minutes);
    };
    if (mode == u"usage_limit"_s && anyTime)
        return u"mode=usage_limit cannot be combined with start_time or end_time."_s;
    // Fields that contradict the mode are refused rather than ignored, since dropping them would
    // stage something other than what the arguments say.
    if (mode == u"always"_s) {
        if (anyTime || minutes)
            return u"mode=always cannot be combined with schedule times or minutes_per_day."_s;
        return RecurringBlock::Condition::always();
    }
    // Times without a mode imply a schedule, so start_time and end_time alone are enough to turn a
    // limit into a window.
    if (mode == u"scheduled"_s || (mode.isEmpty() && anyTime)) {
        const std::optional<int> startMinute = start.isEmpty() ? std::nullopt : timeOfDayMinutes(start);
        const std::optional<int> endMinute = end.isEmpty() ? std::nullopt : timeOfDayMinutes(end);
        // Both times must be given and readable. Passing only start_time is refused even when the
        // rule already has a schedule, because its present end is not filled in. Times together
        // with minutes_per_day but no mode are refused here too.
        if (minutes || !startMinute || !endMinute)
            return u"Scheduled edits require valid start_time and end_time and cannot include minutes_per_day."_s;
        return RecurringBlock::Condition::scheduled(
            {std::clamp(*startMinute, 0, 1439), std::clamp(*endMinute, 0, 1439)});
    }
    // minutes_per_day on its own implies a usage limit: 30 without a mode gives a limit of 30
    // minutes a day. The mode without minutes is refused by the lambda, also for a rule that
    // already has a limit.
    if (mode == u"usage_limit"_s || minutes)
        return usageLimit();
    // No field about the condition was given, so the rule keeps its own. This is what lets an edit
    // touch only the group, the breaks or the strictness.
    return current;
}

/// What an edit of a recurring block would make of it.
struct RecurringEdit
{
    // Like the condition and the breaks below, this is the resulting value and not a difference:
    // what the request leaves out is filled from the rule, so later steps can compare field by
    // field.
    AppGroup target;
    RecurringBlock::Condition condition;
    qint64 breakDuration = 0;
    qint64 breakCount = 0;
    // False means that the rule stays non-strict, as a strict rule is refused before this struct
    // is built.
    bool makeStrict = false;
};

/// The arguments an edit of the rule goes by, or the refusal: a daily strict upgrade changes the strictness and
/// nothing else.
std::variant<EditBlockArgs, QString> recurringEditArguments(const EditRequest& request, const RecurringBlock& rule)
{
    // Checked before anything else is read, so no combination of arguments gets an edit of a
    // strict rule staged.
    if (rule.strictMode)
        return u"Strict recurring blocks cannot be edited."_s;
    EditBlockArgs args = request.args;
    // The comparison is with an optional, so only an explicit false is refused; a missing
    // strict_mode passes and leaves the strictness as it is.
    if (args.strict_mode == false)
        return u"edit_block can enable strict mode, but it cannot turn strict mode off."_s;
    if (request.source == SuggestionSource::dailyRecommendation &&
        request.category == RecommendationCategory::strictUpgrade && args.strict_mode == true) {
        // Clears each optional field that recurringEdit would apply besides strict_mode. With them
        // gone, the target, condition and breaks all fall back to the rule's own values, even if
        // the model sent others along. duration_minutes can stay, as the recurring path does not
        // read it.
        args.new_group_ref.reset();
        args.mode.reset();
        args.start_time.reset();
        args.end_time.reset();
        args.minutes_per_day.reset();
        args.break_duration_minutes.reset();
        args.break_limit_count.reset();
    }
    return args;
}

/// The group the rule is to block: its own unless new_group_ref names another; or the refusal.
std::variant<AppGroup, QString> recurringEditTarget(const EditBlockArgs& args, const RecurringBlock& rule,
                                                    const AppUsageTracker& tracker)
{
    const QString newGroupRef = args.new_group_ref.value_or(QString()).trimmed();
    if (newGroupRef.isEmpty()) {
        // The rule holds only a group id, so its group may be missing from the list; the edit then
        // needs a new_group_ref to go on.
        if (const AppGroup* current = findGroup(tracker.appGroups(), rule.groupID))
            return *current;
        return u"The recurring block's current group no longer exists."_s;
    }
    // Only the reference is passed on, with no id or name to fall back to, and a reference that
    // does not resolve is refused instead of quietly keeping the current group.
    if (std::optional<AppGroup> target = resolveGroup(std::nullopt, newGroupRef, std::nullopt, tracker))
        return *target;
    return u"Could not find new_group_ref. Use list_current_groups first."_s;
}

/// The whole edit the arguments ask for, or the refusal of the first thing wrong with them.
std::variant<RecurringEdit, QString> recurringEdit(const EditRequest& request, const RecurringBlock& rule,
                                                   const AppUsageTracker& tracker)
{
    const std::variant<EditBlockArgs, QString> arguments = recurringEditArguments(request, rule);
    if (const QString* message = std::get_if<QString>(&arguments))
        return *message;
    const EditBlockArgs& args = std::get<EditBlockArgs>(arguments);

    // Not const, unlike the other two results, because the group is moved out of it into the edit
    // at the end.
    std::variant<AppGroup, QString> target = recurringEditTarget(args, rule, tracker);
    if (const QString* message = std::get_if<QString>(&target))
        return *message;

    const std::variant<RecurringBlock::Condition, QString> condition = newCondition(args, rule.condition);
    if (const QString* message = std::get_if<QString>(&condition))
        return *message;

    // The range tests look only at values the request gives; a value kept from the rule is not
    // measured against them.
    if (args.break_duration_minutes && (*args.break_duration_minutes < 0 || *args.break_duration_minutes > 720))
        return u"break_duration_minutes must be from 0 through 720."_s;
    if (args.break_limit_count && (*args.break_limit_count < 0 || *args.break_limit_count > 10))
        return u"break_limit_count must be from 0 through 10."_s;
    const qint64 breakDuration = args.break_duration_minutes.value_or(rule.breakDurationMinutes);
    const qint64 breakCount = args.break_limit_count.value_or(rule.breakLimitCount);
    // Tested on the merged values, since either half may come from the rule. Asking for 3 breaks
    // on a rule whose duration is 0 is refused unless a duration comes along, and so is setting
    // the duration to 0 while the rule still has breaks. A count of 0 goes with any duration.
    if (breakCount != 0 && breakDuration < 1)
        return u"A positive break_limit_count requires a positive break_duration_minutes."_s;

    return RecurringEdit{.target = std::move(std::get<AppGroup>(target)),
                         .condition = std::get<RecurringBlock::Condition>(condition),
                         .breakDuration = breakDuration,
                         .breakCount = breakCount,
                         .makeStrict = args.strict_mode == true};
}

/// The card's lines: each thing the edit changes, from the rule's value to the new one.
QStringList recurringEditLines(const RecurringBlock& rule, const RecurringEdit& edit, const QString& currentGroupName)
{
    // An empty list also tells editRecurringBlock that nothing would change, so a new editable
    // field needs a line here or an edit of it alone is refused.
    QStringList lines;
    if (edit.target.id != rule.groupID)
        lines.append(u"Group: "_s + currentGroupName + kArrow + edit.target.name);
    // Compares the texts the user would read, so the card does not show a line with the same words
    // on both sides of the arrow.
    const QString currentText = displayDescription(rule.condition);
    const QString newText = displayDescription(edit.condition);
    if (currentText != newText)
        lines.append(currentText + kArrow + newText);
    if (edit.breakDuration != rule.breakDurationMinutes)
        lines.append(u"Break duration: %1 min"_s.arg(rule.breakDurationMinutes) + kArrow +
                     u"%1 min"_s.arg(edit.breakDuration));
    if (edit.breakCount != rule.breakLimitCount)
        lines.append(u"Break count: %1"_s.arg(rule.breakLimitCount) + kArrow + QString::number(edit.breakCount));
    if (edit.makeStrict)
        lines.append(u"Strict mode: Off"_s + kArrow + u"On"_s);
    return lines;
}

/// What the edit makes stricter and looser than the rule.
void compareRecurringEdit(const RecurringBlock& rule, const RecurringEdit& edit, const QString& currentGroupName,
                          QStringList& tightens, QStringList& loosens)
{
    // A new group adds to both lists, since one group is freed while another becomes blocked; such
    // an edit is not presented as purely stricter.
    if (edit.target.id != rule.groupID) {
        loosens.append(u"stops blocking "_s + currentGroupName);
        tightens.append(u"blocks "_s + edit.target.name + u" instead"_s);
    }
    compareConditions(rule.condition, edit.condition, tightens, loosens);
    // Weighs the breaks by their total, count times duration. Going from 3 breaks of 10 minutes to
    // 2 of 20 raises it from 30 to 40 and loosens the rule. Going to 2 of 15 keeps it at 30 and
    // adds to neither list, although the card still shows both changed values.
    const qint64 breakMinutesBefore = rule.breakLimitCount * rule.breakDurationMinutes;
    const qint64 breakMinutesAfter = edit.breakCount * edit.breakDuration;
    if (breakMinutesAfter > breakMinutesBefore)
        loosens.append(u"allows %1 min of breaks instead of %2"_s.arg(breakMinutesAfter).arg(breakMinutesBefore));
    else if (breakMinutesAfter < breakMinutesBefore)
        tightens.append(u"allows %1 min of breaks instead of %2"_s.arg(breakMinutesAfter).arg(breakMinutesBefore));
    if (edit.makeStrict)
        tightens.append(u"makes it strict, which cannot be undone"_s);
}

// Settles the edit, describes it and stages it. The order matters: the lines are checked for a
// real change before a change is built, so an edit without effect does not reach the user.
MutationOutcome editRecurringBlock(const EditRequest& request, const RecurringBlock& rule,
                                   const AppUsageTracker& tracker)
{
    const std::variant<RecurringEdit, QString> asked = recurringEdit(request, rule, tracker);
    if (const QString* message = std::get_if<QString>(&asked))
        return refusal(*message);
    // Refers into the variant above, which therefore has to stay alive until the function returns.
    const RecurringEdit& edit = std::get<RecurringEdit>(asked);

    const QString currentGroupName = tracker.rules().groupName(rule.groupID);
    const QStringList lines = recurringEditLines(rule, edit, currentGroupName);
    if (!edit.makeStrict && lines.isEmpty())
        return refusal(u"The requested edit would not change this recurring block."_s);
    QStringList tightens;
    QStringList loosens;
    compareRecurringEdit(rule, edit, currentGroupName, tightens, loosens);

    // Carries the whole resulting rule, with unchanged fields repeating the current values. The
    // title names the group the rule blocks now, even when the edit moves it to another.
    const PendingAgentMutation mutation =
        request.mutation(MutationEditRecurringBlock{.blockID = rule.id,
                                                    .groupID = edit.target.id,
                                                    .condition = edit.condition,
                                                    .strictMode = edit.makeStrict,
                                                    .breakDurationMinutes = edit.breakDuration,
                                                    .breakLimitCount = edit.breakCount},
                         u"Edit recurring block on "_s + quoted(currentGroupName), lines, tightens, loosens);
    // Reported both as the group and as new_group_ref in the preview; when the group stays the
    // same, both name the current one.
    const QString targetRef = groupRef(tracker, edit.target.id);
    return stage({{u"success"_s, true},
                  {u"requires_user_approval"_s, true},
                  {u"block_kind"_s, u"recurring"_s},
                  {u"block_ref"_s, request.blockRef},
                  {u"group_ref"_s, targetRef},
                  {u"preview"_s, QJsonObject{{u"new_group_ref"_s, targetRef},
                                             {u"new_condition"_s, conditionJSON(edit.condition)},
                                             {u"strict_mode"_s, edit.makeStrict},
                                             {u"break_duration_minutes"_s, edit.breakDuration},
                                             {u"break_limit_count"_s, edit.breakCount}}}},
                 mutation);
}

} // namespace

// Validates what both kinds of block share, then hands over by kind. Each way out is either a
// refusal with a message the model can act on or the outcome of one of the two edit functions.
MutationOutcome editBlock(const QString& arguments, const AppUsageTracker& tracker, SuggestionSource source)
{
    const std::optional<EditBlockArgs> args = readToolArguments<EditBlockArgs>(arguments);
    if (!args)
        return refusal(u"Invalid arguments for edit_block."_s);
    EditRequest request{.args = *args,
                        .message = normalizedRecommendationMessage(args->recommendation_message),
                        .category = recommendationCategory(args->recommendation_category),
                        .source = source};
    // The daily run must explain and classify what it proposes. Other sources may leave both
    // fields out, and they are then staged as absent.
    if (source == SuggestionSource::dailyRecommendation) {
        if (!request.message)
            return refusal(u"recommendation_message is required for a daily recommendation."_s);
        if (!request.category)
            return refusal(u"recommendation_category is required for a daily recommendation."_s);
    }
    const QString blockRef = args->block_ref.value_or(QString()).trimmed();
    // A blank reference skips the lookup, and one that matches no block gets the same refusal as a
    // missing one.
    const std::optional<QUuid> id = blockRef.isEmpty() ? std::nullopt : resolveBlockID(std::nullopt, blockRef, tracker);
    if (!id)
        return refusal(u"block_ref is required for edit_block."_s);
    // Replaces what the model typed by the block's current handle, so the result names the block
    // as the list does; the typed text remains when the table has no handle for the id.
    request.blockRef = blockRefs(tracker).value(*id, blockRef);
    // The id is looked up among one-time blocks first and then among recurring ones. The kind
    // found decides which arguments count: duration_minutes for the first, the remaining edit
    // fields for the second.
    if (const SessionBlock* block = findSessionBlock(tracker.sessionBlocks(), *id))
        return editOneTimeBlock(request, *block, tracker);
    if (const RecurringBlock* rule = findRecurringBlock(tracker.recurringBlocks(), *id))
        return editRecurringBlock(request, *rule, tracker);
    return refusal(u"No block with that id."_s);
}

// Pairs what the model is told with the code that answers it. Only block_ref is marked as
// required, because the other needs depend on the kind of block and are checked in code; the
// ranges quoted in the texts must be kept in step with those checks.
AgentTool editBlockTool()
{
    return {
        toolDefinition(
            toolnames::kEditBlock,
            u"Stage an existing block edit for user approval. Strict blocks cannot be edited. One-time: "
            u"pass duration_minutes. Recurring: optionally change its target with new_group_ref; set "
            u"mode=always, scheduled, or usage_limit; change break settings; and/or set "
            u"strict_mode=true. Strict mode can be enabled but not disabled. For a strict-upgrade "
            u"recommendation, pass only block_ref, strict_mode=true, "
            u"recommendation_category=strict_upgrade, and recommendation_message; omit condition, "
            u"group, duration, and break fields so the existing rule is otherwise preserved."_s,
            {
                {u"block_ref"_s, parameter(u"string"_s, u"Handle from list_current_blocks."_s)},
                {u"new_group_ref"_s,
                 parameter(u"string"_s,
                           u"Recurring only: handle from list_current_groups for the new target group."_s)},
                {u"duration_minutes"_s,
                 parameter(u"integer"_s, u"One-time: new total duration in minutes from now (1-1440)."_s)},
                {u"mode"_s,
                 parameter(u"string"_s,
                           u"Recurring only: change the condition type. Use always, scheduled, or usage_limit. Omit to "
                           u"preserve the current type unless schedule/limit fields are supplied."_s,
                           {u"always"_s, u"scheduled"_s, u"usage_limit"_s})},
                {u"start_time"_s, parameter(u"string"_s, u"Scheduled recurring: HH:mm start (local time)."_s)},
                {u"end_time"_s, parameter(u"string"_s, u"Scheduled recurring: HH:mm end (local time)."_s)},
                {u"minutes_per_day"_s, parameter(u"integer"_s, u"Usage-limit recurring: daily minute budget."_s)},
                {u"strict_mode"_s,
                 parameter(u"boolean"_s,
                           u"Recurring only: true upgrades the existing rule to strict mode. This may be used without "
                           u"changing its condition and cannot be undone by the agent."_s)},
                {u"break_duration_minutes"_s,
                 parameter(u"integer"_s, u"Recurring only: duration of each allowed break, 0-720 minutes."_s)},
                {u"break_limit_count"_s,
                 parameter(u"integer"_s,
                           u"Recurring only: number of allowed breaks, 0-10. Set 0 to disable breaks."_s)},
                {u"recommendation_message"_s,
                 parameter(u"string"_s,
                           u"User-facing explanation shown with a daily edit recommendation. Required for daily "
                           u"recommendations; at most 240 characters."_s)},
                {u"recommendation_category"_s, recommendationCategoryParameter()},
            },
            {u"block_ref"_s}),
        answeringAtOnce([](const QString& arguments, const ToolContext& context) {
            return editBlock(arguments, context.tracker, context.source);
        })};
}

} // namespace vesper::agent::tools
