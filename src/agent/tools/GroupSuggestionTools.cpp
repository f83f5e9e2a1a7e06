#include "agent/tools/GroupSuggestionTools.h"

#include "agent/tools/InstalledApps.h"
#include "agent/tools/ToolConventions.h"
#include "model/RawValue.h"
#include "tracker/AppUsageTracker.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace vesper::agent::tools {

namespace {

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
    if (!identifier.isEmpty()) {
        for (const InstalledDesktopApp& app : installed) {
            if (app.bundleIdentifier.compare(identifier, Qt::CaseInsensitive) == 0)
                return GroupAppTarget{app.appName, app.bundleIdentifier};
        }
        return GroupAppTarget{name.isEmpty() ? identifier : name, identifier};
    }
    for (const InstalledDesktopApp& app : installed) {
        if (app.appName.compare(name, Qt::CaseInsensitive) == 0)
            return GroupAppTarget{app.appName, app.bundleIdentifier};
    }
    const QList<InstalledDesktopApp> best = searchInstalledApps(name, installed, 1);
    if (best.isEmpty())
        return std::nullopt;
    return GroupAppTarget{best.first().appName, best.first().bundleIdentifier};
}

} // namespace

GroupSuggestionRequest prepareGroupSuggestion(const QString& arguments, const AppUsageTracker& tracker)
{
    GroupSuggestionRequest request;
    const std::optional<SuggestGroupArgs> args = readToolArguments<SuggestGroupArgs>(arguments);
    if (!args) {
        request.answer = failureResult(QStringLiteral("Invalid arguments for suggest_group."));
        return request;
    }
    request.groupName = args->group_name.value_or(QString()).trimmed();
    if (request.groupName.isEmpty()) {
        request.answer = failureResult(QStringLiteral("group_name is required."));
        return request;
    }
    if (const std::optional<QString> error = groupNameLengthError(request.groupName, QStringLiteral("group_name"))) {
        request.answer = failureResult(*error);
        return request;
    }
    request.fuzzyGroups = fuzzyMatchingGroups(request.groupName, tracker, 3);
    for (const AppGroup& group : tracker.appGroups()) {
        if (group.name.compare(request.groupName, Qt::CaseInsensitive) == 0) {
            request.answer = toolResult({{QStringLiteral("success"), true},
                                         {QStringLiteral("already_exists"), true},
                                         {QStringLiteral("group_ref"), groupRef(tracker, group.id)},
                                         {QStringLiteral("group_name"), group.name}});
            return request;
        }
    }
    const std::optional<QList<AppInput>> apps = parseAppInputs(args->apps_json.value_or(QString()));
    if (!apps) {
        request.answer = failureResult(appInputsError(QStringLiteral("apps_json")));
        return request;
    }
    request.appInputs = *apps;
    request.websites = csvItems(args->websites_csv.value_or(QString()).trimmed());
    request.keywords = csvItems(args->keywords_csv.value_or(QString()).trimmed());
    request.blocksAdultSites = args->blocks_adult_sites.value_or(false);
    if (const std::optional<QString> error =
            targetCountError(request.appInputs.size() + request.websites.size() + request.keywords.size(),
                             QStringLiteral("suggest_group"))) {
        request.answer = failureResult(*error);
        return request;
    }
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
    QList<GroupAppTarget> targets;
    QStringList unresolved;
    for (const AppInput& input : request.appInputs) {
        const QString name = input.app_name.value_or(QString()).trimmed();
        const QString identifier = input.bundle_identifier.value_or(QString()).trimmed();
        if (name.isEmpty() && identifier.isEmpty())
            continue;
        const std::optional<GroupAppTarget> target = resolveApp(name, identifier, installed);
        if (!target) {
            unresolved.append(name);
            continue;
        }
        // The last input with an identifier wins, in the place of the first.
        const auto same = std::find_if(targets.begin(), targets.end(), [&](const GroupAppTarget& existing) {
            return existing.bundleIdentifier == target->bundleIdentifier;
        });
        if (same != targets.end())
            *same = *target;
        else
            targets.append(*target);
    }
    if (!unresolved.isEmpty())
        return {failureResult(QStringLiteral("Could not resolve installed app(s): ") +
                              unresolved.join(QStringLiteral(", ")) +
                              QStringLiteral(". Use search_installed_apps or provide bundle_identifier values.")),
                std::nullopt};
    sortByLocalizedName(targets, [](const GroupAppTarget& target) { return target.appName; });
    QStringList websites;
    for (const QString& website : request.websites) {
        if (!websites.contains(website.toLower()))
            websites.append(website.toLower());
    }
    sortByLocalizedName(websites, [](const QString& website) { return website; });
    const QStringList keywords = meaningfulKeywords(request.keywords, 2);
    if (targets.isEmpty() && websites.isEmpty() && keywords.isEmpty() && !request.blocksAdultSites)
        return {failureResult(QStringLiteral("No valid app/site/keyword targets were resolved for suggest_group.")),
                std::nullopt};

    QJsonArray fuzzy;
    for (const AppGroup& group : request.fuzzyGroups)
        fuzzy.append(QJsonObject{{QStringLiteral("group_ref"), groupRef(tracker, group.id)},
                                 {QStringLiteral("name"), group.name}});
    const PendingGroupSuggestion suggestion{.id = QUuid::createUuid(),
                                            .groupName = request.groupName,
                                            .appTargets = targets,
                                            .websiteHosts = websites,
                                            .websiteKeywords = keywords,
                                            .blocksAdultSites = request.blocksAdultSites,
                                            .source = source};
    GroupSuggestionOutcome outcome;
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
    BundleBlockRequest request;
    const std::optional<SuggestGroupWithBlockArgs> args = readToolArguments<SuggestGroupWithBlockArgs>(arguments);
    const auto refuse = [&](const QString& message) {
        request.refusal = failureResult(message);
        return request;
    };
    if (groupOrBundlePending || !args)
        return refuse(QStringLiteral("Invalid arguments or another group recommendation is already pending."));
    request.recommendationMessage = normalizedRecommendationMessage(args->recommendation_message);
    request.recommendationCategory = recommendationCategory(args->recommendation_category);
    const bool daily = source == SuggestionSource::dailyRecommendation;
    if (daily && !request.recommendationMessage)
        return refuse(QStringLiteral("recommendation_message is required for daily recommendations."));
    if (daily && !request.recommendationCategory)
        return refuse(QStringLiteral("recommendation_category is required for daily recommendations."));

    request.blockMode = args->block_mode.value_or(QString()).trimmed().toLower();
    if (request.blockMode == QStringLiteral("one_time")) {
        if (daily)
            return refuse(QStringLiteral("The daily recommendation agent cannot suggest one-time blocks. Use always, "
                                         "scheduled, or usage_limit."));
        const qint64 duration = args->duration_minutes.value_or(60);
        if (duration < 1 || duration > 1440)
            return refuse(QStringLiteral("One-time bundles require duration_minutes from 1 through 1440."));
        request.blockKind = PendingGroupBlockBundle::BlockKind::oneTime(duration);
    } else if (request.blockMode == QStringLiteral("always")) {
        request.blockKind = PendingGroupBlockBundle::BlockKind::recurring(RecurringBlock::Condition::always());
    } else if (request.blockMode == QStringLiteral("scheduled")) {
        const std::optional<int> start = args->start_time ? timeOfDayMinutes(*args->start_time) : std::nullopt;
        const std::optional<int> end = args->end_time ? timeOfDayMinutes(*args->end_time) : std::nullopt;
        if (!start || !end)
            return refuse(QStringLiteral("Scheduled bundles require valid start_time and end_time."));
        request.blockKind = PendingGroupBlockBundle::BlockKind::recurring(
            RecurringBlock::Condition::scheduled({std::clamp(*start, 0, 1439), std::clamp(*end, 0, 1439)}));
    } else if (request.blockMode == QStringLiteral("usage_limit")) {
        if (!args->minutes_per_day || *args->minutes_per_day < 5 || *args->minutes_per_day > 1440)
            return refuse(QStringLiteral("Usage-limit bundles require minutes_per_day from 5 through 1440."));
        request.blockKind = PendingGroupBlockBundle::BlockKind::recurring(
            RecurringBlock::Condition::usageLimit(*args->minutes_per_day));
    } else {
        return refuse(QStringLiteral("block_mode must be one_time, always, scheduled, or usage_limit."));
    }
    request.strictMode = args->strict_mode.value_or(false);

    QJsonObject groupArguments{{QStringLiteral("group_name"), args->group_name.value_or(QString())},
                               {QStringLiteral("blocks_adult_sites"), args->blocks_adult_sites.value_or(false)}};
    if (args->apps_json)
        groupArguments.insert(QStringLiteral("apps_json"), *args->apps_json);
    if (args->websites_csv)
        groupArguments.insert(QStringLiteral("websites_csv"), *args->websites_csv);
    if (args->keywords_csv)
        groupArguments.insert(QStringLiteral("keywords_csv"), *args->keywords_csv);
    request.groupArguments = toolResult(groupArguments);
    return request;
}

BundleOutcome makeBundle(const BundleBlockRequest& request, const PendingGroupSuggestion& suggestion)
{
    const PendingGroupBlockBundle bundle{.id = suggestion.id,
                                         .groupName = suggestion.groupName,
                                         .appTargets = suggestion.appTargets,
                                         .websiteHosts = suggestion.websiteHosts,
                                         .websiteKeywords = suggestion.websiteKeywords,
                                         .blocksAdultSites = suggestion.blocksAdultSites,
                                         .blockKind = request.blockKind,
                                         .strictMode = request.strictMode,
                                         .recommendationMessage = request.recommendationMessage,
                                         .recommendationCategory = request.recommendationCategory,
                                         .source = suggestion.source};
    QJsonObject result{
        {QStringLiteral("success"), true},
        {QStringLiteral("requires_user_approval"), true},
        {QStringLiteral("recommendation_message"), request.recommendationMessage.value_or(QString())},
        {QStringLiteral("recommendation_category"),
         request.recommendationCategory ? rawValue(*request.recommendationCategory) : QString()},
        {QStringLiteral("group_name"), suggestion.groupName},
        {QStringLiteral("apps"), appsJSON(suggestion.appTargets)},
        {QStringLiteral("websites"), QJsonArray::fromStringList(suggestion.websiteHosts)},
        {QStringLiteral("keywords"), QJsonArray::fromStringList(suggestion.websiteKeywords)},
        {QStringLiteral("blocks_adult_sites"), suggestion.blocksAdultSites},
        {QStringLiteral("strict_mode"), request.strictMode},
        {QStringLiteral("block_mode"), request.blockKind.isOneTime() ? QStringLiteral("one_time") : request.blockMode},
    };
    if (request.blockKind.isOneTime())
        result.insert(QStringLiteral("duration_minutes"), *request.blockKind.oneTimeDurationMinutes);
    else
        result.insert(QStringLiteral("condition"), conditionJSON(request.blockKind.recurringCondition));
    BundleOutcome outcome;
    outcome.result = stagedResult(result, [&] { outcome.bundle = bundle; });
    return outcome;
}

} // namespace vesper::agent::tools
