/*
 * Turns a tool call's JSON arguments into a proposed app group, alone or together with a block,
 * which the user must approve. Control goes through prepareGroupSuggestion, then the wait in
 * InstalledAppCache::load, then finishGroupSuggestion; an answer found in the first step skips the
 * other two. The bundle tool puts prepareBundle in front of that path and makeBundle behind it, so
 * its group passes the same checks as a plain suggestion. State travels in the request and outcome
 * structs, and their refusal, answer or staged member has to be tested before the rest is used.
 */
#include "agent/tools/GroupSuggestionTools.h"

#include "agent/ToolCatalogue.h"
#include "agent/ToolNames.h"
#include "agent/tools/InstalledApps.h"
#include "agent/tools/NameMatching.h"
#include "agent/tools/ToolReferences.h"
#include "agent/tools/ToolResults.h"
#include "agent/tools/ToolRow.h"
#include "agent/tools/ToolValues.h"
#include "model/RawValue.h"
#include "tracker/AppUsageTracker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

namespace {

// Shared by the group result and the bundle result, so that both list applications in the same
// shape.
QJsonArray appsJSON(const QList<GroupAppTarget>& targets)
{
    QJsonArray apps;
    for (const GroupAppTarget& target : targets)
        apps.append(QJsonObject{{QStringLiteral("app_name"), target.appName},
                                {QStringLiteral("bundle_identifier"), target.bundleIdentifier}});
    return apps;
}

/// The target of one input, or nothing when a name matches no installed application.
std::optional<GroupAppTarget> resolveApp(const QString& name, const QString& identifier,
                                         const QList<InstalledDesktopApp>& installed)
{
    // An identifier takes precedence: once one is given, the name is not used for matching. On a
    // match both fields come from the installed application, so the caller's spelling of either is
    // replaced.
    if (!identifier.isEmpty()) {
        for (const InstalledDesktopApp& app : installed) {
            if (app.bundleIdentifier.compare(identifier, Qt::CaseInsensitive) == 0)
                return GroupAppTarget{app.appName, app.bundleIdentifier};
        }
        // An identifier that no installed application has is still accepted as given, with itself
        // as the display name when no name came along. A lookup can therefore fail for inputs
        // without an identifier, but not for those with one.
        return GroupAppTarget{name.isEmpty() ? identifier : name, identifier};
    }
    // The exact name has to be tried before the ranked search, because the ranking can put another
    // application first. For "code", an app named "Code" whose identifier and path lack the word
    // scores 200 + 20 = 220, while "Code Helper" with the word in identifier and path scores 130 +
    // 80 + 40 + 20 + 12 = 282.
    for (const InstalledDesktopApp& app : installed) {
        if (app.appName.compare(name, Qt::CaseInsensitive) == 0)
            return GroupAppTarget{app.appName, app.bundleIdentifier};
    }
    // The single best match is taken however low its score. The name must not be empty here, since
    // a blank query returns the head of the installed list; finishGroupSuggestion skips inputs
    // that have neither name nor identifier.
    const QList<InstalledDesktopApp> best = searchInstalledApps(name, installed, 1);
    if (best.isEmpty())
        return std::nullopt;
    return GroupAppTarget{best.first().appName, best.first().bundleIdentifier};
}

} // namespace

GroupSuggestionRequest prepareGroupSuggestion(const QString& arguments, const AppUsageTracker& tracker)
{
    // As soon as `answer` is set the call is decided, and the fields after that point keep their
    // defaults. The caller must look at `answer` first.
    GroupSuggestionRequest request;
    const std::optional<SuggestGroupArgs> args = readToolArguments<SuggestGroupArgs>(arguments);
    if (!args) {
        request.answer = failureResult(QStringLiteral("Invalid arguments for suggest_group."));
        return request;
    }
    // A missing name and one made of spaces both end up empty and get the same refusal.
    request.groupName = args->group_name.value_or(QString()).trimmed();
    if (request.groupName.isEmpty()) {
        request.answer = failureResult(QStringLiteral("group_name is required."));
        return request;
    }
    if (const std::optional<QString> error = groupNameLengthError(request.groupName, QStringLiteral("group_name"))) {
        request.answer = failureResult(*error);
        return request;
    }
    // Stored in the request so that finishGroupSuggestion can list them after the wait without
    // searching again.
    request.fuzzyGroups = fuzzyMatchingGroups(request.groupName, tracker, 3);
    // A group with the same name, ignoring case, is answered as a success that carries its
    // reference, and nothing is staged: proposing "social" while "Social" exists returns the
    // reference of "Social". This comes before the targets are parsed, so a malformed apps_json
    // does not hide the existing group.
    for (const AppGroup& group : tracker.appGroups()) {
        if (group.name.compare(request.groupName, Qt::CaseInsensitive) == 0) {
            request.answer = toolResult({{QStringLiteral("success"), true},
                                         {QStringLiteral("already_exists"), true},
                                         {QStringLiteral("group_ref"), groupRef(tracker, group.id)},
                                         {QStringLiteral("group_name"), group.name}});
            return request;
        }
    }
    // Blank text parses to an empty list, which is allowed because the group may have other
    // targets. An empty optional means that the text was neither of the accepted array forms.
    const std::optional<QList<AppInput>> apps = parseAppInputs(args->apps_json.value_or(QString()));
    if (!apps) {
        request.answer = failureResult(appInputsError(QStringLiteral("apps_json")));
        return request;
    }
    request.appInputs = *apps;
    request.websites = csvItems(args->websites_csv.value_or(QString()).trimmed());
    request.keywords = csvItems(args->keywords_csv.value_or(QString()).trimmed());
    request.blocksAdultSites = args->blocks_adult_sites.value_or(false);
    // Counts the inputs as given, before duplicates are merged or keywords are filtered: 2 apps, 3
    // sites and 1 keyword count as 6, even if two of the sites are the same. The adult-sites flag
    // is not part of the sum.
    if (const std::optional<QString> error = targetCountError(
            request.appInputs.size() + request.websites.size() + request.keywords.size(), toolnames::kSuggestGroup)) {
        request.answer = failureResult(*error);
        return request;
    }
    // The flag alone is enough to make a group. This last check needs no return of its own, since
    // the statement after it hands back the request with or without an answer.
    if (request.appInputs.isEmpty() && request.websites.isEmpty() && request.keywords.isEmpty() &&
        !request.blocksAdultSites)
        request.answer = failureResult(QStringLiteral(
            "Provide apps_json, websites_csv, keywords_csv, and/or blocks_adult_sites=true in suggest_group."));
    return request;
}

GroupSuggestionOutcome finishGroupSuggestion(const GroupSuggestionRequest& request,
                                             const QList<InstalledDesktopApp>& installed,
                                             const AppUsageTracker& tracker, SuggestionSource source)
{
    // Built up in input order, one entry per identifier, and sorted once all inputs are through.
    QList<GroupAppTarget> targets;
    QStringList unresolved;
    for (const AppInput& input : request.appInputs) {
        const QString name = input.app_name.value_or(QString()).trimmed();
        const QString identifier = input.bundle_identifier.value_or(QString()).trimmed();
        // An input with neither field is dropped silently instead of being listed as unresolved,
        // since there would be no name to report.
        if (name.isEmpty() && identifier.isEmpty())
            continue;
        const std::optional<GroupAppTarget> target = resolveApp(name, identifier, installed);
        // The loop goes on after a failed name, so that one refusal can list all the names to
        // correct.
        if (!target) {
            unresolved.append(name);
            continue;
        }
        // The last input with an identifier wins, in the place of the first.
        const auto same = std::find_if(targets.begin(), targets.end(), [&](const GroupAppTarget& existing) {
            // Compares with case, which is enough for installed applications because resolveApp
            // gives them their installed spelling: two inputs that differ in case there meet as
            // one target. Identifiers that are not installed keep the caller's spelling and merge
            // when it is identical.
            return existing.bundleIdentifier == target->bundleIdentifier;
        });
        if (same != targets.end())
            *same = *target;
        else
            targets.append(*target);
    }
    // One unresolved name fails the whole suggestion, even when the others were found: with
    // "Firefox" resolved and "Foo" not, nothing is staged and the refusal names "Foo". The user is
    // thus not asked to approve a group that lacks a requested app.
    if (!unresolved.isEmpty())
        return {failureResult(QStringLiteral("Could not resolve installed app(s): ") +
                              unresolved.join(QStringLiteral(", ")) +
                              QStringLiteral(". Use search_installed_apps or provide bundle_identifier values.")),
                std::nullopt};
    sortByLocalizedName(targets, [](const GroupAppTarget& target) { return target.appName; });
    QStringList websites;
    // Hosts are compared and stored in lower case, so "YouTube.com" and "youtube.com" leave one
    // entry.
    for (const QString& website : request.websites) {
        if (!websites.contains(website.toLower()))
            websites.append(website.toLower());
    }
    sortByLocalizedName(websites, [](const QString& website) { return website; });
    const QStringList keywords = meaningfulKeywords(request.keywords, 2);
    // The similar check in prepareGroupSuggestion saw the raw inputs. Entries may have fallen away
    // since, for instance an app input with blank fields, so emptiness is tested again on what is
    // left.
    if (targets.isEmpty() && websites.isEmpty() && keywords.isEmpty() && !request.blocksAdultSites)
        return {failureResult(QStringLiteral("No valid app/site/keyword targets were resolved for suggest_group.")),
                std::nullopt};

    QJsonArray fuzzy;
    // The groups date from before the wait, but their references are made now, from the tracker's
    // present state.
    for (const AppGroup& group : request.fuzzyGroups)
        fuzzy.append(QJsonObject{{QStringLiteral("group_ref"), groupRef(tracker, group.id)},
                                 {QStringLiteral("name"), group.name}});
    // Each suggestion gets a fresh id here, which makeBundle also hands to the bundle. The group
    // name is the trimmed one that was checked against the existing groups.
    const PendingGroupSuggestion suggestion{{.name = request.groupName,
                                             .appTargets = targets,
                                             .websiteHosts = websites,
                                             .websiteKeywords = keywords,
                                             .blocksAdultSites = request.blocksAdultSites},
                                            QUuid::createUuid(),
                                            source};
    GroupSuggestionOutcome outcome;
    // The suggestion is stored from the callback, not directly, so that `staged` stays empty if
    // stagedResult does not report the staging. The callback holds references to locals of this
    // function and must therefore run before the call returns.
    outcome.result = stagedResult({{QStringLiteral("success"), true},
                                   {QStringLiteral("requires_user_approval"), true},
                                   {QStringLiteral("group_name"), request.groupName},
                                   {QStringLiteral("apps"), appsJSON(targets)},
                                   {QStringLiteral("websites"), QJsonArray::fromStringList(websites)},
                                   {QStringLiteral("keywords"), QJsonArray::fromStringList(keywords)},
                                   {QStringLiteral("blocks_adult_sites"), request.blocksAdultSites},
                                   {QStringLiteral("fuzzy_existing_groups"), fuzzy}},
                                  [&] { outcome.staged = suggestion; });
    return outcome;
}

BundleBlockRequest prepareBundle(const QString& arguments, bool groupOrBundlePending, SuggestionSource source)
{
    // Checks the block in full and leaves the group's own arguments unchecked; those are packed up
    // for prepareGroupSuggestion. Since no wait happens here, a wrong block is refused before any
    // scan for applications.
    BundleBlockRequest request;
    const std::optional<SuggestGroupWithBlockArgs> args = readToolArguments<SuggestGroupWithBlockArgs>(arguments);
    // Returns a copy of the request as filled so far with the refusal set. The other fields may be
    // half done, so the caller has to stop at `refusal`.
    const auto refuse = [&](const QString& message) {
        request.refusal = failureResult(message);
        return request;
    };
    // A pending proposal and unreadable arguments share one message. The test also guards the
    // dereferences of `args` below.
    if (groupOrBundlePending || !args)
        return refuse(QStringLiteral("Invalid arguments or another group recommendation is already pending."));
    request.recommendationMessage = normalizedRecommendationMessage(args->recommendation_message);
    request.recommendationCategory = recommendationCategory(args->recommendation_category);
    const bool daily = source == SuggestionSource::dailyRecommendation;
    // Daily runs need both the message and the category, tested after conversion, so a value that
    // converts to nothing counts as missing. In a chat either may be absent, and makeBundle then
    // writes an empty string.
    if (daily && !request.recommendationMessage)
        return refuse(QStringLiteral("recommendation_message is required for daily recommendations."));
    if (daily && !request.recommendationCategory)
        return refuse(QStringLiteral("recommendation_category is required for daily recommendations."));

    // Case and outer spaces are ignored, so " Always " is taken as "always". A missing mode
    // becomes an empty string and falls through to the refusal at the end of the chain.
    request.blockMode = args->block_mode.value_or(QString()).trimmed().toLower();
    if (request.blockMode == QStringLiteral("one_time")) {
        // The daily definition does not offer one_time among its choices; this check enforces the
        // rule if the value arrives all the same.
        if (daily)
            return refuse(QStringLiteral("The daily recommendation agent cannot suggest one-time blocks. Use always, "
                                         "scheduled, or usage_limit."));
        // A missing duration means 60 minutes, but one out of range is refused and not clamped: 1
        // and 1440 (24 hours) pass, 0 and 1441 do not.
        const qint64 duration = args->duration_minutes.value_or(60);
        if (duration < 1 || duration > 1440)
            return refuse(QStringLiteral("One-time bundles require duration_minutes from 1 through 1440."));
        request.blockKind = PendingGroupBlockBundle::BlockKind::oneTime(duration);
    } else if (request.blockMode == QStringLiteral("always")) {
        request.blockKind = PendingGroupBlockBundle::BlockKind::recurring(RecurringBlock::Condition::always());
    } else if (request.blockMode == QStringLiteral("scheduled")) {
        // An absent time and one that cannot be parsed both give an empty optional, so a single
        // test covers the two cases.
        const std::optional<int> start = args->start_time ? timeOfDayMinutes(*args->start_time) : std::nullopt;
        const std::optional<int> end = args->end_time ? timeOfDayMinutes(*args->end_time) : std::nullopt;
        if (!start || !end)
            return refuse(QStringLiteral("Scheduled bundles require valid start_time and end_time."));
        // Minutes of the day run from 0 to 1439, which is 23 × 60 + 59. Start and end are not
        // compared, so a span past midnight such as 22:00 to 06:00 (1320 and 360) is passed on as
        // it stands.
        request.blockKind = PendingGroupBlockBundle::BlockKind::recurring(
            RecurringBlock::Condition::scheduled({std::clamp(*start, 0, 1439), std::clamp(*end, 0, 1439)}));
    } else if (request.blockMode == QStringLiteral("usage_limit")) {
        // Unlike the one-time duration, the limit has no default. The presence test comes first
        // because the range tests dereference the value.
        if (!args->minutes_per_day || *args->minutes_per_day < 5 || *args->minutes_per_day > 1440)
            return refuse(QStringLiteral("Usage-limit bundles require minutes_per_day from 5 through 1440."));
        request.blockKind = PendingGroupBlockBundle::BlockKind::recurring(
            RecurringBlock::Condition::usageLimit(*args->minutes_per_day));
    } else {
        return refuse(QStringLiteral("block_mode must be one_time, always, scheduled, or usage_limit."));
    }
    request.strictMode = args->strict_mode.value_or(false);

    // A missing group name is sent on as an empty string, which prepareGroupSuggestion refuses
    // with its own message. The three optional texts are added if they were given, so that absent
    // ones stay absent.
    QJsonObject groupArguments{{QStringLiteral("group_name"), args->group_name.value_or(QString())},
                               {QStringLiteral("blocks_adult_sites"), args->blocks_adult_sites.value_or(false)}};
    if (args->apps_json)
        groupArguments.insert(QStringLiteral("apps_json"), *args->apps_json);
    if (args->websites_csv)
        groupArguments.insert(QStringLiteral("websites_csv"), *args->websites_csv);
    if (args->keywords_csv)
        groupArguments.insert(QStringLiteral("keywords_csv"), *args->keywords_csv);
    // Here toolResult serves to turn the object into text: the string is not an answer but the
    // arguments that prepareGroupSuggestion parses again.
    request.groupArguments = toolResult(groupArguments);
    return request;
}

BundleOutcome makeBundle(const BundleBlockRequest& request, const PendingGroupSuggestion& suggestion)
{
    // The suggested group as it stands, with the block that comes with it.
    const PendingGroupBlockBundle bundle{suggestion,
                                         suggestion.id,
                                         request.blockKind,
                                         request.strictMode,
                                         request.recommendationMessage,
                                         request.recommendationCategory,
                                         suggestion.source};
    // The targets come from the suggestion, not from the bundle's arguments, so the result shows
    // resolved names, lower-cased hosts and filtered keywords. Message and category keys are
    // present even without a value, as empty strings.
    QJsonObject result{
        {QStringLiteral("success"), true},
        {QStringLiteral("requires_user_approval"), true},
        {QStringLiteral("recommendation_message"), request.recommendationMessage.value_or(QString())},
        {QStringLiteral("recommendation_category"),
         request.recommendationCategory ? rawValue(*request.recommendationCategory) : QString()},
        {QStringLiteral("group_name"), suggestion.name},
        {QStringLiteral("apps"), appsJSON(suggestion.appTargets)},
        {QStringLiteral("websites"), QJsonArray::fromStringList(suggestion.websiteHosts)},
        {QStringLiteral("keywords"), QJsonArray::fromStringList(suggestion.websiteKeywords)},
        {QStringLiteral("blocks_adult_sites"), suggestion.blocksAdultSites},
        {QStringLiteral("strict_mode"), request.strictMode},
        {QStringLiteral("block_mode"), request.blockKind.isOneTime() ? QStringLiteral("one_time") : request.blockMode},
    };
    // The result carries either duration_minutes or condition, not both. The duration may be
    // dereferenced because this branch is for one-time blocks, whose kind is created with one.
    if (request.blockKind.isOneTime())
        result.insert(QStringLiteral("duration_minutes"), *request.blockKind.oneTimeDurationMinutes);
    else
        result.insert(QStringLiteral("condition"), conditionJSON(request.blockKind.recurringCondition));
    BundleOutcome outcome;
    // As in finishGroupSuggestion, the callback fills the outcome, so `bundle` stays empty unless
    // the staging is reported.
    outcome.result = stagedResult(result, [&] { outcome.bundle = bundle; });
    return outcome;
}

namespace {

/// The suggestion staged by this call, or its answer.
QCoro::Task<GroupSuggestionOutcome> suggestGroupOutcome(QString arguments, ToolContext context)
{
    // The parameters are taken by value because the coroutine may be suspended after its caller's
    // expressions are gone; its frame keeps the copies alive.
    const GroupSuggestionRequest request = prepareGroupSuggestion(arguments, context.tracker);
    // Refusals and "already_exists" go out here without waiting for the list of applications.
    if (request.answer)
        co_return GroupSuggestionOutcome{*request.answer, std::nullopt};
    const std::optional<QList<InstalledDesktopApp>> apps = co_await InstalledAppCache::load(context.installedApps);
    // No list means that the cache went away with its conversation during the wait. Returning here
    // keeps the code from using the tracker again after that.
    if (!apps)
        co_return GroupSuggestionOutcome{failureResult(kConversationClosedText), std::nullopt};
    co_return finishGroupSuggestion(request, *apps, context.tracker, context.source);
}

QCoro::Task<ToolOutcome> suggestGroupHandler(QString arguments, ToolContext context)
{
    co_return outcomeOf(co_await suggestGroupOutcome(std::move(arguments), context));
}

QCoro::Task<ToolOutcome> suggestGroupWithBlockHandler(QString arguments, ToolContext context)
{
    // The block is checked before the group, so a bad mode or a pending proposal ends the call
    // without a scan.
    const BundleBlockRequest request = prepareBundle(arguments, context.groupOrBundlePending, context.source);
    if (request.refusal)
        co_return outcomeOf(*request.refusal);
    // Only the suggestion this call made becomes the bundle; it never goes into the group suggestion's slot.
    const GroupSuggestionOutcome group = co_await suggestGroupOutcome(request.groupArguments, context);
    // Passes on the group's own result, be it a refusal, the closed conversation or
    // "already_exists". In that last case the call reports success, yet no block is staged for the
    // existing group.
    if (!group.staged)
        co_return outcomeOf(group.result);
    BundleOutcome bundle = makeBundle(request, *group.staged);
    // An empty bundle means that the staging callback did not run, so the text goes out with
    // nothing attached.
    if (!bundle.bundle)
        co_return outcomeOf(std::move(bundle.result));
    co_return stagingOutcome(std::move(bundle.result), std::move(*bundle.bundle));
}

} // namespace

const OpenAIToolDefinition& chatSuggestGroupWithBlockDefinition()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The schema requires just the name and the mode; what each mode needs besides is
    // stated in the descriptions and enforced by prepareBundle, so ranges and defaults must be
    // changed in both places.
    static const OpenAIToolDefinition definition = toolDefinition(
        toolnames::kSuggestGroupWithBlock,
        u"Stage one atomic suggestion containing a new app group and its requested one-time or "
        u"recurring block. Use when no existing group covers the target. One approval creates both; "
        u"failure creates neither."_s,
        {
            {u"group_name"_s, parameter(u"string"_s, u"Name for the proposed group."_s)},
            {u"apps_json"_s, parameter(u"string"_s, u"JSON array of apps, using app_name and/or bundle_identifier."_s)},
            {u"websites_csv"_s, parameter(u"string"_s, u"Comma/newline-separated website hosts."_s)},
            {u"keywords_csv"_s,
             parameter(u"string"_s, u"Keywords only when the user explicitly requested keyword blocking."_s)},
            {u"blocks_adult_sites"_s, parameter(u"boolean"_s, u"Whether to include the built-in adult-sites list."_s)},
            {u"block_mode"_s,
             parameter(u"string"_s, u"Block type."_s, {u"one_time"_s, u"always"_s, u"scheduled"_s, u"usage_limit"_s})},
            {u"duration_minutes"_s,
             parameter(u"integer"_s, u"For one_time mode, duration from 1 through 1440. Defaults to 60."_s)},
            {u"start_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"end_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"minutes_per_day"_s, parameter(u"integer"_s, u"Required for usage_limit mode; 5-1440."_s)},
            {u"strict_mode"_s, parameter(u"boolean"_s, u"Whether the proposed block is strict. Defaults false."_s)},
            {u"recommendation_message"_s,
             parameter(u"string"_s,
                       u"User-facing explanation of why this bundle may help, at most 240 characters. Required for "
                       u"daily recommendations; do not mention internal refs."_s)},
            {u"recommendation_category"_s, recommendationCategoryParameter()},
        },
        {u"group_name"_s, u"block_mode"_s});
    return definition;
}

const OpenAIToolDefinition& dailySuggestGroupWithBlockDefinition()
{
    // Has the same tool name as the chat's definition, but without one_time and duration_minutes.
    // Message and category are not in the required list either; prepareBundle insists on them when
    // the source is the daily recommendation.
    static const OpenAIToolDefinition definition = toolDefinition(
        toolnames::kSuggestGroupWithBlock,
        u"Stage one atomic daily recommendation containing a new app group and a recurring block. "
        u"One approval creates both; failure creates neither. One-time blocks are unavailable."_s,
        {
            {u"group_name"_s, parameter(u"string"_s, u"Name for the proposed group."_s)},
            {u"apps_json"_s, parameter(u"string"_s, u"JSON array of apps, using app_name and/or bundle_identifier."_s)},
            {u"websites_csv"_s, parameter(u"string"_s, u"Comma/newline-separated website hosts."_s)},
            {u"keywords_csv"_s, parameter(u"string"_s, u"Do not use for daily recommendations."_s)},
            {u"blocks_adult_sites"_s, parameter(u"boolean"_s, u"Whether to include the built-in adult-sites list."_s)},
            {u"block_mode"_s,
             parameter(u"string"_s, u"Recurring block type."_s, {u"always"_s, u"scheduled"_s, u"usage_limit"_s})},
            {u"start_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"end_time"_s, parameter(u"string"_s, u"Required for scheduled mode; local HH:mm."_s)},
            {u"minutes_per_day"_s, parameter(u"integer"_s, u"Required for usage_limit mode; 5-1440."_s)},
            {u"strict_mode"_s,
             parameter(u"boolean"_s, u"Whether the proposed recurring block is strict. Defaults false."_s)},
            {u"recommendation_message"_s,
             parameter(u"string"_s,
                       u"User-facing explanation of why this bundle may help, at most 240 characters. Required; do "
                       u"not mention internal refs."_s)},
            {u"recommendation_category"_s, recommendationCategoryParameter()},
        },
        {u"group_name"_s, u"block_mode"_s});
    return definition;
}

AgentTool suggestGroupTool()
{
    // The required list cannot express "at least one target", so prepareGroupSuggestion checks
    // that. Both example forms of apps_json, objects and plain names, are ones that parseAppInputs
    // reads.
    return {
        toolDefinition(
            toolnames::kSuggestGroup,
            u"Stage a new app/website/keyword group for user approval. Requires group_name and at least "
            u"one target source; blocks_adult_sites=true can be the group's only target."_s,
            {
                {u"group_name"_s, parameter(u"string"_s, u"Name for the group."_s)},
                {u"apps_json"_s,
                 parameter(u"string"_s, u"JSON array of apps. Examples: "
                                        u"[{\"app_name\":\"Discord\"},{\"bundle_identifier\":\"com.apple.Safari\"}] "
                                        u"or [\"Discord\",\"Safari\"]."_s)},
                {u"websites_csv"_s,
                 parameter(u"string"_s, u"Comma/newline-separated website hosts (e.g. youtube.com, reddit.com)."_s)},
                {u"keywords_csv"_s,
                 parameter(u"string"_s,
                           u"Comma/newline-separated URL keywords. Use only when the user explicitly requests "
                           u"keyword-based blocking; 1-2 max and tightly scoped."_s)},
                {u"blocks_adult_sites"_s,
                 parameter(
                     u"boolean"_s,
                     u"Whether this group should include Vesperan's built-in adult-sites list. Defaults to false."_s)},
            },
            {u"group_name"_s}),
        suggestGroupHandler};
}

AgentTool suggestGroupWithBlockTool()
{
    // The handler takes the daily rules from the context's source, not from the definition in this
    // row.
    return {chatSuggestGroupWithBlockDefinition(), suggestGroupWithBlockHandler};
}

} // namespace vesper::agent::tools
