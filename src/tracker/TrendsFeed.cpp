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
#include <QObject>
#include <QThreadPool>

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

/// Reads the rows stored since the history's last read into it, or the whole history again when rows went or new
/// ones start before the newest kept one; the sessions up to now and their lineage. Throws UsageDatabaseError.
template <typename StoredSessions, typename StoredHistory>
StoredSessions readStoredHistory(UsageDatabase& database, StoredHistory& history, quint64& lastLineage, Date now)
{
    const qint64 count = database.sessionCount();
    qint64 lastRowId = history.lastRowId;
    QList<AppUsageSession> added =
        history.lineage ? database.fetchSessionsAfterRow(history.lastRowId, lastRowId) : QList<AppUsageSession>();
    const auto byStart = [](const AppUsageSession& a, const AppUsageSession& b) { return a.start < b.start; };
    std::stable_sort(added.begin(), added.end(), byStart);
    const bool grewAtTheEnd = history.lineage && count == history.count + added.size() &&
                              (added.isEmpty() || added.constFirst().start >= history.latestStart);
    if (!grewAtTheEnd) {
        history = {.lineage = ++lastLineage};
        lastRowId = 0;
        added = database.fetchSessionsAfterRow(0, lastRowId);
        std::stable_sort(added.begin(), added.end(), byStart);
    }
    history.count += added.size();
    history.lastRowId = lastRowId;
    for (AppUsageSession& session : added) {
        history.latestStart = std::max(history.latestStart, session.start);
        // Only sessions that overlap the time since 1970 are read.
        if (session.end > Date(0))
            history.sessions.append(std::move(session));
    }
    if (history.latestStart < now)
        return {history.sessions, history.lineage};
    // A session that starts at now or later (stored since the build was asked for, or the clock was set back) is
    // left out of this read only. The history stays of its lineage, so that the worker still lets go of what the
    // builder keeps, as long as what was let go of is sure to start before now.
    const auto later = std::partition_point(history.sessions.cbegin(), history.sessions.cend(),
                                            [&](const AppUsageSession& session) { return session.start < now; });
    const qsizetype before = later - history.sessions.cbegin();
    if (before > 0 || history.omitted == 0)
        return {history.sessions.first(before), history.lineage};
    return {database.fetchSessions({Date(0), now}), 0};
}

} // namespace

/// The worker that builds snapshots in the background: one thread, so builds run one after the other, and what
/// it reads and keeps (its connection during a build, the history read so far, the builder's own state) is only touched
/// there.
struct TrendsFeed::Background
{
    struct Worker
    {
        QString databasePath;
        TrendsSnapshotBuilder builder;
        std::unique_ptr<UsageDatabase> database{};
        StoredHistory history{};
        quint64 lastLineage = 0;
    };

    std::shared_ptr<Worker> worker;
    QThreadPool pool;
    /// Lives on the feed's thread: the finished builds are delivered through it, and dropped once it is gone.
    QObject context;
    bool running = false;
    bool held = false;
    /// A build asked for while one runs or builds are held: the latest inputs, built when the running one is done.
    std::optional<TrendsSnapshotInputs> pending;
    bool forgetHistory = false;
    std::function<void()> afterTakenIn;
};

namespace {

} // namespace

TrendsFeed::TrendsFeed(platform::KeyValueStore* store, SessionRecorder& sessions, const UsageDay& day,
                       TimelineFeed& timeline, const RuleBook& rules, ErrorReport& errors,
                       const FieldPublisher& publisher)
    : m_store(store), m_sessions(sessions), m_day(day), m_timeline(timeline), m_rules(rules), m_errors(errors),
      m_publisher(publisher)
{
}

TrendsFeed::~TrendsFeed()
{
    // A build under way finishes first; what it would deliver is dropped with the context.
    if (m_background)
        m_background->pool.waitForDone();
}

void TrendsFeed::buildInBackground(TrendsSnapshotBuilder builder, std::function<void()> afterTakenIn)
{
    UsageDatabase* database = m_sessions.database();
    if (!database || !builder)
        return;
    m_background = std::make_unique<Background>();
    m_background->pool.setMaxThreadCount(1);
    m_background->pool.setThreadPriority(QThread::LowPriority);
    m_background->worker = std::make_shared<Background::Worker>(
        Background::Worker{.databasePath = database->path(), .builder = std::move(builder)});
    m_background->afterTakenIn = std::move(afterTakenIn);
}

void TrendsFeed::holdBackgroundBuilds(bool held)
{
    if (!m_background)
        return;
    m_background->held = held;
    if (!held && m_background->pending && !m_background->running)
        startBackgroundBuild();
}

void TrendsFeed::forgetStoredHistory() const
{
    m_history = {};
    if (m_background)
        m_background->forgetHistory = true;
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
    m_lastRefreshAt = now;
    if (m_background) {
        // The adult site list is loaded here, once, so that the worker only ever reads it.
        m_timeline.adultSiteListUnavailableText();
        m_background->pending = inputsWithoutStoredSessions(now, m_range);
        if (!m_background->running && !m_background->held)
            startBackgroundBuild();
        return;
    }
    m_publisher.publish(m_snapshot, std::optional(makeSnapshot(now, m_range)), Field::ProductivityTrendsSnapshot);
}

void TrendsFeed::startBackgroundBuild()
{
    Background& background = *m_background;
    background.running = true;
    TrendsSnapshotInputs inputs = std::move(*background.pending);
    background.pending.reset();
    const bool forgetHistory = std::exchange(background.forgetHistory, false);
    QObject* context = &background.context;
    background.pool.start(
        [worker = background.worker, inputs = std::move(inputs), forgetHistory, context, this]() mutable {
            std::optional<QString> failure;
            const auto read = [&] {
                try {
                    if (!worker->database)
                        worker->database = UsageDatabase::openForReading(worker->databasePath);
                    StoredSessions stored = readStoredHistory<StoredSessions>(*worker->database, worker->history,
                                                                              worker->lastLineage, inputs.now);
                    inputs.storedSessions = std::move(stored.sessions);
                    inputs.storedHistoryLineage = stored.lineage;
                    inputs.storedSessionsOmitted = stored.lineage ? worker->history.omitted : 0;
                } catch (const UsageDatabaseError& error) {
                    worker->history = {};
                    inputs.storedSessions = {};
                    inputs.storedHistoryLineage = 0;
                    inputs.storedSessionsOmitted = 0;
                    failure = QStringLiteral("Loading usage failed: ") + error.description();
                }
            };
            if (forgetHistory)
                worker->history = {};
            read();
            // The sessions the builder keeps prepared are let go of here, so that the history is held once.
            qsizetype kept = 0;
            inputs.keptStoredSessions = [&kept](qsizetype count) { kept = count; };
            ProductivityTrendsSnapshot snapshot = worker->builder(inputs);
            if (kept < inputs.storedSessionsOmitted) {
                // The builder no longer has what was left out: the whole history again.
                worker->history = {};
                read();
                snapshot = worker->builder(inputs);
            }
            if (inputs.storedHistoryLineage && inputs.storedHistoryLineage == worker->history.lineage &&
                kept > worker->history.omitted) {
                worker->history.sessions = worker->history.sessions.mid(kept - worker->history.omitted);
                worker->history.omitted = kept;
            }
            inputs.storedSessions = {};
            // Builds are minutes apart: the connection and its page cache are not kept for the next one.
            worker->database.reset();
            QMetaObject::invokeMethod(
                context,
                [this, snapshot = std::move(snapshot), failure]() mutable {
                    finishBackgroundBuild(std::move(snapshot), failure);
                },
                Qt::QueuedConnection);
        });
}

void TrendsFeed::finishBackgroundBuild(ProductivityTrendsSnapshot snapshot, const std::optional<QString>& failure)
{
    m_background->running = false;
    if (failure)
        m_errors.show(*failure);
    m_publisher.publish(m_snapshot, std::optional(std::move(snapshot)), Field::ProductivityTrendsSnapshot);
    // Queued behind what the publication's slots queued, so that it follows their work too.
    if (m_background->afterTakenIn)
        QMetaObject::invokeMethod(&m_background->context, m_background->afterTakenIn, Qt::QueuedConnection);
    if (m_background->pending && !m_background->held)
        startBackgroundBuild();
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
        return readStoredHistory<StoredSessions>(*database, m_history, m_lastLineage, now);
    } catch (const UsageDatabaseError& error) {
        m_history = {};
        m_errors.show(QStringLiteral("Loading usage failed: ") + error.description());
        return {};
    }
}

TrendsSnapshotInputs TrendsFeed::snapshotInputs(Date now, ProductivityTrendsRange range) const
{
    StoredSessions stored = readStoredSessions(now);
    TrendsSnapshotInputs inputs = inputsWithoutStoredSessions(now, range);
    inputs.storedSessions = std::move(stored.sessions);
    inputs.storedHistoryLineage = stored.lineage;
    return inputs;
}

TrendsSnapshotInputs TrendsFeed::inputsWithoutStoredSessions(Date now, ProductivityTrendsRange range) const
{
    return {
        .now = now,
        .range = range,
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
