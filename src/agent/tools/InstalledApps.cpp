/*
 * Provides the list of installed applications and matches names against it.
 * InstalledAppCache::load scans in the background on first use, keeps the sorted list for later
 * calls, and yields nothing once its cache is gone. The searches are plain functions over that
 * list; the search tool uses them, and so does the resolving of app names for group suggestions.
 * The parsing of apps_json into inputs for those suggestions is here too.
 */
#include "agent/tools/InstalledApps.h"

#include "agent/ToolNames.h"
#include "agent/tools/ToolResults.h"
#include "agent/tools/ToolRow.h"

#include <QCollator>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>
#include <QStringMatcher>
#include <QThreadPool>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace vesper::agent::tools {

using namespace Qt::Literals::StringLiterals;

namespace {

QFuture<QList<InstalledDesktopApp>> scanInBackground(std::shared_ptr<const platform::InstalledApplications> installed)
{
    // A QPromise can be moved but not copied; the shared pointer lets the pool's callable own it
    // and still be copyable.
    auto promise = std::make_shared<QPromise<QList<InstalledDesktopApp>>>();
    QFuture<QList<InstalledDesktopApp>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start(
        [promise, installed] {
            // Sorting is done on the worker as well, so the waiting side receives a finished list.
            // The captured scanner pointer keeps the scanner alive if the cache is destroyed
            // during the scan.
            promise->addResult(orderedInstalledApps(installed->scan()));
            promise->finish();
        },
        QThread::HighPriority);
    return future;
}

} // namespace

InstalledAppCache::InstalledAppCache(std::shared_ptr<const platform::InstalledApplications> installed)
    : m_installed(std::move(installed))
{
}

QCoro::Task<std::optional<QList<InstalledDesktopApp>>> InstalledAppCache::load(std::weak_ptr<InstalledAppCache> cache)
{
    std::shared_ptr<const platform::InstalledApplications> installed;
    {
        // The strong reference lives in this inner block and is released at its end, before the
        // wait. What the scan needs is copied out first.
        const std::shared_ptr<InstalledAppCache> held = cache.lock();
        if (!held)
            co_return std::nullopt;
        // A copy: the task would move from a member handed to it as it stands.
        if (held->m_apps)
            co_return std::optional(QList<InstalledDesktopApp>(*held->m_apps));
        installed = held->m_installed;
    }
    // The cache is not held across the wait, so that a conversation closed meanwhile goes with it.
    const QList<InstalledDesktopApp> scanned = co_await scanInBackground(installed);
    // The weak pointer must be locked again, since the cache may have been destroyed while the
    // scan ran; the scanned list is then dropped.
    const std::shared_ptr<InstalledAppCache> held = cache.lock();
    if (!held)
        co_return std::nullopt;
    // Two waits that overlap keep the list the first one stored.
    if (!held->m_apps)
        held->m_apps = scanned;
    co_return std::optional(QList<InstalledDesktopApp>(*held->m_apps));
}

QList<InstalledDesktopApp> orderedInstalledApps(const QList<platform::InstalledApplication>& applications)
{
    // Pairs each application with its collation key, so that the key is computed once and not in
    // each comparison of the sort.
    struct Keyed
    {
        QCollatorSortKey key;
        InstalledDesktopApp app;
    };
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(applications.size()));
    for (const platform::InstalledApplication& application : applications)
        keyed.push_back({collator.sortKey(application.name),
                         {application.name, application.identifier, application.path, application.sizeBytes}});
    // When the collation keys are equal, the exact name decides, then the identifier, which keeps
    // the order independent of the scan's: "Code" comes before "code" because capitals have lower
    // code values.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int order = a.key.compare(b.key); order != 0)
            return order < 0;
        if (a.app.appName != b.app.appName)
            return a.app.appName < b.app.appName;
        return a.app.bundleIdentifier < b.app.bundleIdentifier;
    });
    QList<InstalledDesktopApp> ordered;
    ordered.reserve(qsizetype(keyed.size()));
    for (Keyed& entry : keyed)
        ordered.append(std::move(entry.app));
    return ordered;
}

namespace {

/// A query prepared once for a search over every installed app: matched without case, without lower-cased
/// copies of the apps' texts.
struct PreparedQuery
{
    QString query;
    QStringMatcher matcher;
    std::vector<QStringMatcher> tokens;

    PreparedQuery(const QString& lowered, const QStringList& words)
        : query(lowered), matcher(lowered, Qt::CaseInsensitive)
    {
        // One-letter words earn no points of their own: "r studio" yields the single token
        // "studio". They still count as part of the whole query.
        for (const QString& word : words) {
            if (word.size() >= 2)
                tokens.emplace_back(word, Qt::CaseInsensitive);
        }
    }

    std::optional<int> score(const InstalledDesktopApp& app) const
    {
        const QString& name = app.appName;
        const QString& identifier = app.bundleIdentifier;
        // The three name grades exclude each other, while identifier, path and words add to them.
        // For "fire", an app "Firefox" with "firefox" in its identifier and path gets 130 + 80 +
        // 40 + 20 + 12 = 282.
        int score = 0;
        if (name.compare(query, Qt::CaseInsensitive) == 0)
            score += 200;
        else if (name.startsWith(query, Qt::CaseInsensitive))
            score += 130;
        else if (matcher.indexIn(name) >= 0)
            score += 100;
        if (matcher.indexIn(identifier) >= 0)
            score += 80;
        if (matcher.indexIn(app.path) >= 0)
            score += 40;
        // Lets words match in another order: "studio android" is not contained in "Android
        // Studio", but its two words earn 20 + 20 from the name.
        for (const QStringMatcher& token : tokens) {
            if (token.indexIn(name) >= 0)
                score += 20;
            if (token.indexIn(identifier) >= 0)
                score += 12;
        }
        // A score of zero becomes an empty optional, which keeps the app out of the search
        // results.
        return score >= 1 ? std::optional(score) : std::nullopt;
    }
};

} // namespace

std::optional<int> installedAppScore(const InstalledDesktopApp& app, const QString& query, const QStringList& tokens)
{
    // Prepares the query for a single app. To go through a list, use searchInstalledApps, which
    // prepares it once.
    return PreparedQuery(query, tokens).score(app);
}

QList<InstalledDesktopApp> searchInstalledApps(const QString& query, const QList<InstalledDesktopApp>& apps,
                                               qsizetype limit)
{
    const QString lowered = query.trimmed().toLower();
    // A blank query must not reach the scoring, where it would be a prefix of every name. The
    // limit is raised to 0 because mid() takes a length of -1 as "up to the end".
    if (lowered.isEmpty())
        return apps.mid(0, std::max<qsizetype>(limit, 0));
    const PreparedQuery prepared(lowered, lowered.split(u' ', Qt::SkipEmptyParts));
    struct Scored
    {
        // Points into the caller's list, which stays unchanged during the search; just the chosen
        // apps are copied.
        const InstalledDesktopApp* app;
        int score;
    };
    std::vector<Scored> scored;
    for (const InstalledDesktopApp& app : apps) {
        if (const std::optional<int> score = prepared.score(app))
            scored.push_back({&app, *score});
    }
    // Being stable, the sort leaves apps with equal scores in the order of the input, which is by
    // name for the cached list.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    QList<InstalledDesktopApp> matches;
    for (size_t i = 0; i < scored.size() && qsizetype(i) < limit; ++i)
        matches.append(*scored[i].app);
    return matches;
}

QString searchInstalledAppsResult(const QString& arguments, const QList<InstalledDesktopApp>& apps)
{
    // Unreadable arguments are treated like absent ones, so the answer is the list of largest apps
    // and not a failure.
    const SearchInstalledAppsArgs args =
        readToolArguments<SearchInstalledAppsArgs>(arguments).value_or(SearchInstalledAppsArgs{});
    const QString query = args.query.value_or(QString()).trimmed();
    // A limit out of range is adjusted, not refused: 0 becomes 1 and 500 becomes 150. The tool's
    // description states the same range and default.
    const qsizetype limit = args.limit ? std::clamp<qint64>(*args.limit, 1, 150) : 100;
    QList<InstalledDesktopApp> matches;
    if (query.isEmpty()) {
        // Sorts a copy, so the caller's list keeps its order. Apps of equal size stay in that
        // order.
        matches = apps;
        std::stable_sort(
            matches.begin(), matches.end(),
            [](const InstalledDesktopApp& a, const InstalledDesktopApp& b) { return a.sizeBytes > b.sizeBytes; });
        matches = matches.mid(0, limit);
    } else {
        matches = searchInstalledApps(query, apps, limit);
    }
    QJsonArray rows;
    for (const InstalledDesktopApp& app : matches)
        rows.append(QJsonObject{{QStringLiteral("app_name"), app.appName},
                                {QStringLiteral("bundle_identifier"), app.bundleIdentifier}});
    return toolResult({{QStringLiteral("success"), true}, {QStringLiteral("matches"), rows}});
}

std::optional<QList<AppInput>> parseAppInputs(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QList<AppInput>{};
    // Objects are tried first, then plain names. Inputs made from names have no identifier, so
    // finishGroupSuggestion must find them among the installed applications.
    if (std::optional<QList<AppInput>> objects = readAppObjects(trimmed))
        return objects;
    if (const std::optional<QList<QString>> names = readAppNames(trimmed)) {
        QList<AppInput> inputs;
        for (const QString& name : *names)
            inputs.append({.app_name = name});
        return inputs;
    }
    return std::nullopt;
}

QString appInputsError(const QString& fieldName)
{
    return fieldName + QStringLiteral(" must be a JSON array of app objects or app-name strings.");
}

namespace {

QCoro::Task<ToolOutcome> searchInstalledAppsHandler(QString arguments, ToolContext context)
{
    const std::optional<QList<InstalledDesktopApp>> apps = co_await InstalledAppCache::load(context.installedApps);
    // An empty optional means that the conversation closed during the wait; an empty list would
    // still be searched and give no matches.
    if (!apps)
        co_return outcomeOf(failureResult(kConversationClosedText));
    co_return outcomeOf(searchInstalledAppsResult(arguments, *apps));
}

} // namespace

AgentTool searchInstalledAppsTool()
{
    return {toolDefinition(toolnames::kSearchInstalledApps,
                           u"Search installed Linux apps for blocking targets. An empty query returns the largest "
                           u"installed apps by disk size."_s,
                           {
                               {u"query"_s, parameter(u"string"_s,
                                                      u"Search query. Empty → largest installed apps by disk size."_s)},
                               {u"limit"_s, parameter(u"integer"_s, u"Max matches. Defaults to 100, range 1–150."_s)},
                           },
                           {}),
            searchInstalledAppsHandler};
}

} // namespace vesper::agent::tools
