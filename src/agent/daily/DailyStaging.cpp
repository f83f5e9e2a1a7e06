/*
 * Turns a proposal staged by a daily run into a history record and, for most kinds, the details of
 * an event. The entry function looks through the proposal slots in a fixed order and hands the
 * first one with the daily source to the builder for its kind. Each builder derives a type name
 * and a readable summary, then passes them through shared helpers so that record and event agree.
 * Nothing is stored or sent here, and the caller sets the creation time.
 */
#include "agent/daily/DailyStaging.h"

#include "agent/tools/ToolValues.h"
#include "blocking/rules/RecurringActivity.h"
#include "model/RawValue.h"

#include <QJsonArray>

namespace vesper::agent {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr auto kDaily = SuggestionSource::dailyRecommendation;

/// The message, then the summary, joined by "; ".
QString detailsText(const std::optional<QString>& message, const QString& summary)
{
    // A present message "Rest" with the summary "30 minutes" gives "Rest; 30 minutes"; without a
    // message the summary stands alone.
    return message ? *message + u"; "_s + summary : summary;
}

/// The record's fields shared by every kind of proposal.
DailyRecommendationRecord recordOf(const QUuid& id, const std::optional<RecommendationCategory>& category,
                                   const std::optional<QString>& message, const QString& kind, const QString& title,
                                   const QString& details)
{
    // A missing category becomes `other` and a missing message an empty string, so the record has
    // a value for both. The outcome starts as suggested.
    return {.id = id,
            .category = category.value_or(RecommendationCategory::other),
            .recommendationMessage = message.value_or(QString()),
            .kind = kind,
            .title = title,
            .details = details,
            .outcome = DailyRecommendationRecord::Outcome::suggested};
}

/// The keys every event begins with.
QJsonObject eventBase(const std::optional<RecommendationCategory>& category, const std::optional<QString>& message,
                      const QString& proposalType)
{
    // Uses the same fallbacks as the record, so the keys are present even when the proposal has no
    // message or category.
    return {{u"recommendation_message"_s, message.value_or(QString())},
            {u"recommendation_category"_s, rawValue(category.value_or(RecommendationCategory::other))},
            {u"proposal_type"_s, proposalType}};
}

// The type chosen here serves as both the record's kind and the event's proposal type, and the
// group name becomes the record's title.
DailyRecommendationEntry blockSuggestionEntry(const AgentBlockSuggestion& suggestion)
{
    using Kind = AgentBlockSuggestion::Kind;
    const Kind& kind = suggestion.kind;
    QString type;
    QString summary;
    // Each case reads only the values that belong to its kind. There is no default, so a new kind
    // needs its own branch or its type and summary stay empty.
    switch (kind.which()) {
    case Kind::Case::oneTime:
        type = u"one_time"_s;
        summary = QString::number(kind.durationMinutes()) + u" minutes"_s;
        break;
    case Kind::Case::recurringScheduled:
        type = u"scheduled"_s;
        summary = tools::clockText(kind.startMinuteOfDay()) + u'-' + tools::clockText(kind.endMinuteOfDay());
        break;
    case Kind::Case::recurringUsageLimit:
        type = u"usage_limit"_s;
        summary = QString::number(kind.minutesPerDay()) + u" minutes/day"_s;
        break;
    case Kind::Case::recurringAlways:
        type = u"always"_s;
        summary = u"always blocked"_s;
        break;
    }
    // The event keeps message and summary under separate keys, while the record joins them into
    // one text.
    QJsonObject details = eventBase(suggestion.recommendationCategory, suggestion.recommendationMessage, type);
    details.insert(u"group_name"_s, suggestion.groupName);
    details.insert(u"proposal_details"_s, summary);
    details.insert(u"strict_mode"_s, suggestion.strictMode);
    return {recordOf(suggestion.id, suggestion.recommendationCategory, suggestion.recommendationMessage, type,
                     suggestion.groupName, detailsText(suggestion.recommendationMessage, summary)),
            details};
}

// Builds the details from the parts that are not empty, in a fixed order: apps A and B with the
// keyword "news" give "apps: A, B; keywords: news". The adult-site part appears only when that
// blocking is on.
DailyRecommendationEntry groupSuggestionEntry(const PendingGroupSuggestion& suggestion)
{
    QStringList parts;
    QStringList apps;
    for (const GroupAppTarget& target : suggestion.appTargets)
        apps.append(target.appName);
    if (!apps.isEmpty())
        parts.append(u"apps: "_s + apps.join(u", "_s));
    if (!suggestion.websiteHosts.isEmpty())
        parts.append(u"sites: "_s + suggestion.websiteHosts.join(u", "_s));
    if (!suggestion.websiteKeywords.isEmpty())
        parts.append(u"keywords: "_s + suggestion.websiteKeywords.join(u", "_s));
    if (suggestion.blocksAdultSites)
        parts.append(u"adult sites: included"_s);
    // Keeps the record's details from being empty when the group has a name but no targets.
    const QString details = parts.isEmpty() ? u"new group"_s : parts.join(u"; "_s);
    // This builder passes no category or message, so the record falls back to `other` and an empty
    // message. The absent event details tell the caller to store the record without sending a
    // staged event.
    return {recordOf(suggestion.id, std::nullopt, std::nullopt, u"group"_s, suggestion.name, details), std::nullopt};
}

DailyRecommendationEntry bundleEntry(const PendingGroupBlockBundle& bundle)
{
    QString type;
    QString summary;
    QJsonObject details;
    // The duration is read only on this side because it is optional and is expected to be set for
    // a one-time block. For 45 minutes the summary is "45 minutes" and the event also carries the
    // number 45.
    if (bundle.blockKind.isOneTime()) {
        const qint64 minutes = *bundle.blockKind.oneTimeDurationMinutes;
        type = u"group_with_one_time_block"_s;
        summary = QString::number(minutes) + u" minutes"_s;
        details.insert(u"duration_minutes"_s, minutes);
    } else {
        type = u"group_with_recurring_block"_s;
        // The record gets the condition as readable text, while the event gets it as structured
        // JSON.
        summary = displayDescription(bundle.blockKind.recurringCondition);
        details.insert(u"recurring_condition"_s, tools::conditionJSON(bundle.blockKind.recurringCondition));
    }
    QStringList apps;
    for (const GroupAppTarget& target : bundle.appTargets)
        apps.append(target.appName);
    const QJsonObject fixed = eventBase(bundle.recommendationCategory, bundle.recommendationMessage, type);
    // The shared keys are merged in after the duration or condition. Inserting an existing key
    // would replace its value, so keys added above must differ from the shared ones.
    for (auto it = fixed.begin(); it != fixed.end(); ++it)
        details.insert(it.key(), it.value());
    details.insert(u"group_name"_s, bundle.name);
    details.insert(u"apps"_s, QJsonArray::fromStringList(apps));
    details.insert(u"websites"_s, QJsonArray::fromStringList(bundle.websiteHosts));
    details.insert(u"includes_adult_sites"_s, bundle.blocksAdultSites);
    details.insert(u"strict_mode"_s, bundle.strictMode);
    return {recordOf(bundle.id, bundle.recommendationCategory, bundle.recommendationMessage, type, bundle.name,
                     detailsText(bundle.recommendationMessage, summary)),
            details};
}

// The summary is a list of lines: the event keeps it as an array, while the record joins it. The
// message "m" with lines "a" and "b" becomes "m; a; b".
DailyRecommendationEntry mutationEntry(const PendingAgentMutation& mutation)
{
    const QString type = u"block_edit"_s;
    QJsonObject details = eventBase(mutation.recommendationCategory, mutation.recommendationMessage, type);
    details.insert(u"title"_s, mutation.title);
    details.insert(u"proposal_details"_s, QJsonArray::fromStringList(mutation.summary));
    return {recordOf(mutation.id, mutation.recommendationCategory, mutation.recommendationMessage, type, mutation.title,
                     detailsText(mutation.recommendationMessage, mutation.summary.join(u"; "_s))),
            details};
}

} // namespace

// The order of the tests is the precedence when several slots hold daily proposals: block, group,
// bundle, then edit, and only the first is returned. A filled slot from another source is passed
// over and does not stop the search.
std::optional<DailyRecommendationEntry> dailyRecommendationEntry(const StagedProposals& proposals)
{
    if (proposals.blockSuggestion && proposals.blockSuggestion->source == kDaily)
        return blockSuggestionEntry(*proposals.blockSuggestion);
    if (proposals.groupSuggestion && proposals.groupSuggestion->source == kDaily)
        return groupSuggestionEntry(*proposals.groupSuggestion);
    if (proposals.bundle && proposals.bundle->source == kDaily)
        return bundleEntry(*proposals.bundle);
    if (proposals.mutation && proposals.mutation->source == kDaily)
        return mutationEntry(*proposals.mutation);
    // Reached when the slots are empty or hold only proposals from elsewhere; the caller then
    // records nothing.
    return std::nullopt;
}

} // namespace vesper::agent
