#include "tracker/TrendsFeed.h"

#include "model/JsonCodec.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "tracker/RuleBook.h"
#include "tracker/SessionRecorder.h"
#include "tracker/TimelineFeed.h"
#include "tracker/UsageDay.h"
#include "tracking/UsageDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vesper::tracker {

namespace {

/// The stored labels: an object of target -> label, or the older array of productive targets.
std::optional<QHash<QString, ProductivityLabel>> decodeProductivityLabels(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    QHash<QString, ProductivityLabel> labels;
    try {
        if (document.isObject()) {
            const QJsonObject object = document.object();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it)
                labels.insert(normalizedProductivityKey(it.key()), fromJson<ProductivityLabel>(it.value(), it.key()));
            return labels;
        }
        if (document.isArray()) {
            const QList<QString> identifiers = json::readArray(document.array(), QString(), json::readString);
            for (const QString& identifier : identifiers)
                labels.insert(normalizedProductivityKey(identifier), ProductivityLabel::productive);
            return labels;
        }
    } catch (const json::DecodingError&) {
    }
    return std::nullopt;
}

} // namespace

QString normalizedProductivityKey(const QString& key)
{
    return key.trimmed().toLower();
}

TrendsFeed::TrendsFeed(platform::KeyValueStore* store, SessionRecorder& sessions, const UsageDay& day,
                       const TimelineFeed& timeline, const RuleBook& rules, ErrorReport& errors,
                       const FieldPublisher& publisher)
    : m_store(store), m_sessions(sessions), m_day(day), m_timeline(timeline), m_rules(rules), m_errors(errors),
      m_publisher(publisher)
{
}

ProductivityLabel TrendsFeed::label(const QString& key) const
{
    return m_productivityLabels.value(normalizedProductivityKey(key), ProductivityLabel::neutral);
}

void TrendsFeed::loadProductivityLabels()
{
    if (!m_store)
        return;
    const std::optional<QString> stored = m_store->string(kProductivityLabelsKey);
    if (!stored)
        return;
    if (std::optional<QHash<QString, ProductivityLabel>> labels = decodeProductivityLabels(*stored))
        m_publisher.publish(m_productivityLabels, std::move(*labels), Field::ProductivityLabels);
}

void TrendsFeed::saveProductivityLabels()
{
    if (!m_store)
        return;
    QJsonObject object;
    for (auto it = m_productivityLabels.cbegin(); it != m_productivityLabels.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    m_store->setString(kProductivityLabelsKey, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void TrendsFeed::setLabel(ProductivityLabel label, const QString& key, Date now)
{
    const QString normalized = normalizedProductivityKey(key);
    if (normalized.isEmpty())
        return;
    // Saved and rebuilt even when the label was already this one.
    m_productivityLabels.insert(normalized, label);
    m_publisher.changed(Field::ProductivityLabels);
    saveProductivityLabels();
    replaceSnapshot(now);
}

void TrendsFeed::applyLabels(const QHash<QString, ProductivityLabel>& labels, bool overwriteExisting, Date now)
{
    bool changed = false;
    for (auto it = labels.cbegin(); it != labels.cend(); ++it) {
        const QString key = normalizedProductivityKey(it.key());
        if (key.isEmpty())
            continue;
        const auto stored = m_productivityLabels.constFind(key);
        if (stored != m_productivityLabels.constEnd() && (!overwriteExisting || *stored == it.value()))
            continue;
        m_productivityLabels.insert(key, it.value());
        changed = true;
    }
    if (!changed)
        return;
    m_publisher.changed(Field::ProductivityLabels);
    saveProductivityLabels();
    replaceSnapshot(now);
}

void TrendsFeed::setRange(ProductivityTrendsRange range, Date now)
{
    if (range == m_range) {
        refreshIfDue(now, false);
        return;
    }
    m_publisher.publish(m_range, range, Field::ProductivityTrendsRange);
    replaceSnapshot(now);
}

void TrendsFeed::refreshIfDue(Date now, bool force)
{
    if (!force && now - m_lastRefreshAt < kRefreshInterval)
        return;
    replaceSnapshot(now);
}

void TrendsFeed::replaceSnapshot(Date now)
{
    m_publisher.publish(m_snapshot, std::optional(makeSnapshot(now, m_range)), Field::ProductivityTrendsSnapshot);
    m_lastRefreshAt = now;
}

ProductivityTrendsSnapshot TrendsFeed::makeSnapshot(Date now, ProductivityTrendsRange range) const
{
    if (m_builder)
        return m_builder(snapshotInputs(now, range));
    ProductivityTrendsSnapshot snapshot;
    snapshot.generatedAt = now;
    snapshot.range = range;
    snapshot.periodEnd = now;
    snapshot.periodStart = now;
    snapshot.minimumTrackedDuration = kMinimumTrackedDuration;
    return snapshot;
}

TrendsFeed::StoredSessions TrendsFeed::readStoredSessions(Date now) const
{
    UsageDatabase* database = m_sessions.database();
    if (!database)
        return {m_sessions.storedSessions(), 0};
    try {
        const qint64 count = database->sessionCount();
        qint64 lastRowId = m_history.lastRowId;
        QList<AppUsageSession> added = m_history.lineage
                                           ? database->fetchSessionsAfterRow(m_history.lastRowId, lastRowId)
                                           : QList<AppUsageSession>();
        const auto byStart = [](const AppUsageSession& a, const AppUsageSession& b) { return a.start < b.start; };
        std::stable_sort(added.begin(), added.end(), byStart);
        // Rows went, or new ones start before the newest kept one: read everything again.
        const bool grewAtTheEnd = m_history.lineage && count == m_history.count + added.size() &&
                                  (added.isEmpty() || added.constFirst().start >= m_history.latestStart);
        if (!grewAtTheEnd) {
            m_history = {.lineage = ++m_lastLineage};
            lastRowId = 0;
            added = database->fetchSessionsAfterRow(0, lastRowId);
            std::stable_sort(added.begin(), added.end(), byStart);
        }
        m_history.count += added.size();
        m_history.lastRowId = lastRowId;
        for (AppUsageSession& session : added) {
            m_history.latestStart = std::max(m_history.latestStart, session.start);
            // Only sessions that overlap the time since 1970 are read.
            if (session.end > Date(0))
                m_history.sessions.append(std::move(session));
        }
        // A session that starts after now (the clock was set back) is left out of this read only.
        if (m_history.latestStart >= now)
            return {database->fetchSessions({Date(0), now}), 0};
        return {m_history.sessions, m_history.lineage};
    } catch (const UsageDatabaseError& error) {
        m_history = {};
        m_errors.show(QStringLiteral("Loading usage failed: ") + error.description());
        return {};
    }
}

TrendsSnapshotInputs TrendsFeed::snapshotInputs(Date now, ProductivityTrendsRange range) const
{
    StoredSessions stored = readStoredSessions(now);
    return {
        .now = now,
        .range = range,
        .storedSessions = std::move(stored.sessions),
        .storedHistoryLineage = stored.lineage,
        .activeSession = m_sessions.activeSessionUntil(now),
        .labels = m_productivityLabels,
        .nsfwUsageLabel = m_timeline.nsfwUsageLabel(),
        .isAdultHost = m_timeline.adultHostPredicate(),
        .dayStartHour = m_day.startHour(),
        .calendar = m_day.calendar(),
        .blockRuleEvents = m_rules.blockRuleEventRecords(),
    };
}

} // namespace vesper::tracker
