/*
 * Turns usage and recommendation data into new values for callers to store or show, leaving its
 * inputs unchanged. The suggestion path has two entries: raw sessions are first totalled over the
 * period, then handed to the overload that works on totals. That overload adds seconds up per
 * application and per website, filters both sets, and sorts them together into one capped list.
 */
#include "blocking/rules/RuleRecords.h"

#include "blocking/rules/GroupOperations.h"
#include "model/SortOrders.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/WebsiteAddress.h"

#include <QHash>

#include <algorithm>

namespace vesper {

namespace {

/// Seconds per key, in the order the keys were first met, so that full ties keep a fixed order.
struct OrderedSeconds
{
    // QHash iterates in no fixed order, so this list is what the suggestion loops walk.
    QStringList keys;
    QHash<QString, double> seconds;
    QHash<QString, QString> titles;

    void add(const QString& key, const QString& title, double length)
    {
        // The first title met for a key stays, even if later totals carry another name.
        if (!seconds.contains(key)) {
            keys.append(key);
            titles.insert(key, title);
        }
        // A new key starts from 0.0, because QHash's operator[] inserts a default value.
        seconds[key] += length;
    }
};

} // namespace

std::optional<QList<DailyRecommendationRecord>>
recordingRecommendationOutcome(const QList<DailyRecommendationRecord>& records, const QUuid& id,
                               DailyRecommendationRecord::Outcome outcome, Date now)
{
    if (outcome == DailyRecommendationRecord::Outcome::suggested)
        return std::nullopt;
    // The edit is made on a copy, so the caller's list keeps its old outcome.
    QList<DailyRecommendationRecord> updated = records;
    const auto it =
        std::ranges::find_if(updated, [&](const DailyRecommendationRecord& record) { return record.id == id; });
    if (it == updated.end())
        return std::nullopt;
    it->outcome = outcome;
    it->resolvedAt = now;
    return pruneRecords(updated, kDailyRecommendationRetentionDays, now);
}

std::optional<AgentContextEvent> makeAgentContextEvent(const QString& message, const QUuid& id, Date now)
{
    const QString trimmed = message.trimmed();
    // Text made only of whitespace trims to nothing and yields no event; otherwise the trimmed
    // text is stored.
    if (trimmed.isEmpty())
        return std::nullopt;
    return AgentContextEvent{.id = id, .message = trimmed, .createdAt = now};
}

QList<BlockSuggestion> weeklyBlockSuggestions(const QList<AppUsageSession>& sessions, const DateInterval& period,
                                              qsizetype maximumCount, double minimumDuration,
                                              const std::optional<QString>& appBundleIdentifier)
{
    return weeklyBlockSuggestions(totalTargetUsage(sessions, period), maximumCount, minimumDuration,
                                  appBundleIdentifier);
}

QList<BlockSuggestion> weeklyBlockSuggestions(const QList<TargetUsageTotal>& usage, qsizetype maximumCount,
                                              double minimumDuration, const std::optional<QString>& appBundleIdentifier)
{
    // Leaving here also keeps a negative count from ever reaching the resize at the end.
    if (maximumCount <= 0)
        return {};
    OrderedSeconds apps;
    OrderedSeconds websites;
    for (const TargetUsageTotal& total : usage) {
        // Skipping the whole total drops its website too, so sites seen in an ignored application
        // earn no seconds.
        if (isIgnoredApplication(total.bundleIdentifier, total.appName))
            continue;
        // A negative duration counts as zero, so it can't take seconds away from other totals of
        // the same key.
        const double length = std::max(0.0, total.duration);
        apps.add(total.bundleIdentifier, total.appName, length);
        if (const std::optional<QString> host = websiteHost(total.focusedURL)) {
            // Lower-casing merges spellings: Example.com and example.com add up under one key.
            const QString key = host->toLower();
            websites.add(key, key, length);
        }
    }

    QList<BlockSuggestion> suggestions;
    for (const QString& key : apps.keys) {
        // The minimum is tested on the sum, not on single totals: 200 s and 150 s for one
        // application make 350 s and pass a minimum of 300.
        const double seconds = apps.seconds.value(key);
        // A placeholder identifier stands for every application without one: never a target.
        if (seconds < minimumDuration || isOwnApplicationTarget(key, appBundleIdentifier) ||
            isUnknownBundleIdentifier(key))
            continue;
        suggestions.append({BlockSuggestion::Kind::app, apps.titles.value(key), key, seconds});
    }
    for (const QString& host : websites.keys) {
        const double seconds = websites.seconds.value(host);
        if (seconds < minimumDuration || isOwnWebsiteHost(host))
            continue;
        suggestions.append({BlockSuggestion::Kind::website, host, host, seconds});
    }
    // Sorting has to come before the cut, or the list would keep the first met rather than the
    // most used.
    sortSuggestions(suggestions);
    if (suggestions.size() > maximumCount)
        suggestions.resize(maximumCount);
    return suggestions;
}

} // namespace vesper
