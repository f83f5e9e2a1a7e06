/*
 * Saves the blocking rules, the productivity labels and the NSFW label as text in the key-value
 * store, and restores them. The rules form one document that is rewritten whole on each save.
 * Loading it decodes the text, drops entries that may not be targets, publishes the rest, brings
 * it up to the present time and writes it back when the result must replace what was stored. Loads
 * and saves do nothing unless m_shouldLoadPersistedBlockingState is set, which also guarantees
 * that there is a store.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/GroupOperations.h"
#include "model/DayBoundary.h"
#include "model/PersistedBlockingState.h"
#include "model/SortOrders.h"
#include "platform/Clock.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "tracking/WebsiteAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

namespace vesper {

namespace {

// Counted in characters as the user sees them, not in QChar units.
constexpr qsizetype kNSFWUsageLabelMaximumLength = 40;

// Keeps the order of the values. droppedAny is set but never cleared, so one flag can collect the
// answer over several lists.
template <typename T, typename Predicate>
QList<T> removingIf(const QList<T>& values, Predicate isDropped, bool& droppedAny)
{
    QList<T> kept;
    kept.reserve(values.size());
    for (const T& value : values) {
        if (isDropped(value))
            droppedAny = true;
        else
            kept.append(value);
    }
    return kept;
}

/// The stored labels: an object of target -> label, or the older array of productive targets.
std::optional<QHash<QString, ProductivityLabel>> decodeProductivityLabels(const QString& text)
{
    // Text that is not valid JSON gives a null document, which is neither object nor array and so
    // ends in nullopt below.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QHash<QString, ProductivityLabel> labels;
    try {
        if (document.isObject()) {
            const QJsonObject object = document.object();
            // Keys are trimmed and lowercased, so "Example.com" and " example.com" become one
            // target, and the entry read later wins.
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                labels.insert(it.key().trimmed().toLower(), fromJson<ProductivityLabel>(it.value(), it.key()));
            return labels;
        }
        if (document.isArray()) {
            const QList<QString> identifiers = json::readArray(document.array(), QString(), json::readString);
            for (const QString& identifier : identifiers)
                labels.insert(identifier.trimmed().toLower(), ProductivityLabel::productive);
            return labels;
        }
    } catch (const json::DecodingError&) {
    }
    // Reached for malformed text, for any other kind of JSON and after a decoding error. One entry
    // that fails to decode discards the whole set rather than leaving half of it.
    return std::nullopt;
}

} // namespace

QString AppUsageTracker::normalizedNSFWUsageLabel(const QString& label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("nsfw");
    // Characters as the user sees them: an emoji or an accented letter is never cut in half.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    qsizetype count = 0;
    // Each call moves to the end of the next character and gives -1 once there is none. A label of
    // 39 letters and an emoji of two QChars, followed by more text, is cut at position 41: 40
    // characters, with the emoji whole. A shorter label leaves the loop and is returned as it is.
    while (graphemes.toNextBoundary() != -1) {
        if (++count == kNSFWUsageLabelMaximumLength)
            return trimmed.left(graphemes.position());
    }
    return trimmed;
}

void AppUsageTracker::persistBlockingState()
{
    if (!m_shouldLoadPersistedBlockingState)
        return;
    const Date now = this->now();
    // Pruning applies to the written copy only; the records held in memory are not touched here.
    PersistedBlockingState state{
        .blockedApps = m_blockedApps,
        .blockedWebsites = m_blockedWebsites,
        .hardBlockTargets = m_hardBlockTargets,
        .hardBlockSettings = m_hardBlockSettings,
        .appGroups = m_appGroups,
        .sessionBlocks = m_sessionBlocks,
        .recurringBlocks = m_recurringBlocks,
        .bedtimeSettings = m_bedtimeSettings,
        .dayBoundarySettings = m_dayBoundarySettings,
        .dailyRecommendationRecords =
            pruneRecords(m_dailyRecommendationRecords, kDailyRecommendationRetentionDays, now),
        .blockRuleEventRecords = pruneRecords(m_blockRuleEventRecords, kBlockRuleEventRetentionDays, now),
    };
    m_keyValueStore->setString(blockingStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
}

void AppUsageTracker::loadPersistedBlockingState()
{
    if (!m_shouldLoadPersistedBlockingState)
        return;
    const std::optional<QString> stored = m_keyValueStore->string(blockingStateKey);
    // Nothing was ever saved: the members keep their defaults, and nothing is written.
    if (!stored)
        return;

    PersistedBlockingState state;
    try {
        state = decodePersistedBlockingState(stored->toUtf8(), platform::SystemClock().now());
    } catch (const json::DecodingError& error) {
        // Start from the empty state, but keep the text aside first: the next save replaces the document,
        // and the user's rules must not vanish without a trace.
        m_keyValueStore->setString(unreadableBlockingStateKey, *stored);
        setErrorMessage(QStringLiteral("Loading blocking rules failed: ") + error.description() +
                        QStringLiteral(" The unreadable rules were kept under \"") + unreadableBlockingStateKey +
                        QStringLiteral("\"."));
        // Copies the message just set, so it has to follow setErrorMessage.
        m_errorKeptThroughReload = m_errorMessage;
        return;
    }

    // Collects over all the lists below whether anything was dropped; the end of the function then
    // saves, so that the dropped entries leave the stored text too.
    bool droppedOwnEntries = false;
    // The application itself is never a target, and neither is the placeholder of "no identifier".
    const auto isOwnApp = [&](const auto& entry) {
        return isOwnApplicationTarget(entry.bundleIdentifier, m_appBundleIdentifier) ||
               isUnknownBundleIdentifier(entry.bundleIdentifier);
    };
    // A group left without any target is still kept, because session and recurring blocks refer to
    // groups by their identifier.
    for (AppGroup& group : state.appGroups) {
        group.appTargets = removingIf(group.appTargets, isOwnApp, droppedOwnEntries);
        group.websiteHosts = removingIf(group.websiteHosts, isOwnWebsiteHost, droppedOwnEntries);
    }
    QList<BlockedApp> blockedApps = removingIf(state.blockedApps, isOwnApp, droppedOwnEntries);
    QList<BlockedWebsite> blockedWebsites = removingIf(
        state.blockedWebsites, [](const BlockedWebsite& row) { return isOwnWebsiteHost(row.host); }, droppedOwnEntries);
    QList<HardBlockTarget> hardBlockTargets = removingIf(state.hardBlockTargets, isOwnApp, droppedOwnEntries);

    bool foundDisabledBlock = false;
    QList<RecurringBlock> recurringBlocks;
    for (RecurringBlock block : state.recurringBlocks) {
        // Has to be read before the next line overwrites it. Every recurring rule comes back
        // enabled, and the flag remembers that the stored text says otherwise.
        foundDisabledBlock = foundDisabledBlock || !block.isEnabled;
        block.isEnabled = true;
        recurringBlocks.append(RecurringBlock::make(block));
    }

    // Pruning, the day-boundary change, expiry and the refresh of active blocks all use this one
    // instant.
    const Date now = this->now();
    // Sorted before publishing, so that the published lists are already in their order.
    sortHardTargets(hardBlockTargets);
    sortGroups(state.appGroups);
    sortBlockedWebsites(blockedWebsites);
    publish(m_blockedApps, blockedApps, Field::BlockedApps);
    publish(m_blockedWebsites, blockedWebsites, Field::BlockedWebsites);
    publish(m_hardBlockTargets, hardBlockTargets, Field::HardBlockTargets);
    publish(m_hardBlockSettings, state.hardBlockSettings, Field::HardBlockSettings);
    publish(m_appGroups, state.appGroups, Field::AppGroups);
    publish(m_sessionBlocks, state.sessionBlocks, Field::SessionBlocks);
    publish(m_recurringBlocks, recurringBlocks, Field::RecurringBlocks);
    // Bedtime is kept in the document but never restored: it always starts switched off.
    publish(m_bedtimeSettings, BedtimeSettings(), Field::BedtimeSettings);
    publish(m_dayBoundarySettings, state.dayBoundarySettings, Field::DayBoundarySettings);
    // Pruned on loading as well, since records go on ageing while the application is not running.
    publish(m_dailyRecommendationRecords,
            pruneRecords(state.dailyRecommendationRecords, kDailyRecommendationRetentionDays, now),
            Field::DailyRecommendationRecords);
    publish(m_blockRuleEventRecords, pruneRecords(state.blockRuleEventRecords, kBlockRuleEventRetentionDays, now),
            Field::BlockRuleEventRecords);

    // Works on the settings published above, and must come before usageDayStart, which reads the
    // start hour. With hour 4 stored and a change to 6 that fell due while the application was
    // closed, the day start is computed with 6.
    const bool appliedDayBoundaryChange = applyPendingDayBoundaryChange(now);
    m_lastObservedDayStart = usageDayStart(now);

    // Expired blocks are removed before the refresh, so that it starts from those still running.
    removeExpiredBlocks(now);
    refreshActiveBlocks(now, true);

    // Writes back only when the text contradicts what is now in memory: bedtime stored as on,
    // dropped entries, a rule stored as disabled or an applied hour change. Sorting or pruning
    // alone causes no write; that waits for the next save.
    if (state.bedtimeSettings.isEnabled || droppedOwnEntries || foundDisabledBlock || appliedDayBoundaryChange)
        persistBlockingState();
}

void AppUsageTracker::loadProductivityLabels()
{
    if (!m_shouldLoadPersistedBlockingState)
        return;
    const std::optional<QString> stored = m_keyValueStore->string(productiveTargetsKey);
    if (!stored)
        return;
    // Labels that cannot be decoded leave the present ones unchanged, and the stored text stays
    // until the next save replaces it.
    if (std::optional<QHash<QString, ProductivityLabel>> labels = decodeProductivityLabels(*stored))
        publish(m_productivityLabels, std::move(*labels), Field::ProductivityLabels);
}

void AppUsageTracker::persistProductivityLabels()
{
    if (!m_shouldLoadPersistedBlockingState)
        return;
    // Always written as an object, so labels read from the older array take the newer form at the
    // first save.
    QJsonObject object;
    for (auto it = m_productivityLabels.cbegin(); it != m_productivityLabels.cend(); ++it)
        object.insert(it.key(), toJson<ProductivityLabel>(it.value()));
    m_keyValueStore->setString(productiveTargetsKey,
                               QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void AppUsageTracker::loadNSFWUsageLabel()
{
    if (!m_shouldLoadPersistedBlockingState)
        return;
    // A missing label takes the same path as a blank one and becomes "nsfw".
    const QString stored = m_keyValueStore->string(nsfwUsageLabelKey).value_or(QString());
    // Normalised on loading too, so the label in use keeps to the length limit whatever the store
    // holds.
    publish(m_nsfwUsageLabel, normalizedNSFWUsageLabel(stored), Field::NsfwUsageLabel);
}

} // namespace vesper
