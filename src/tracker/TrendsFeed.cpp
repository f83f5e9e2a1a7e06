#include "tracker/TrendsFeed.h"

#include "model/JsonCodec.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
    return std::nullopt;
}

} // namespace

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

std::optional<QString> TrendsFeed::persistProductivityLabels()
{
    if (!m_store)
        return std::nullopt;
    QJsonObject object;
    for (auto it = m_productivityLabels.cbegin(); it != m_productivityLabels.cend(); ++it)
        object.insert(it.key(), toJson(it.value()));
    return m_store->setString(kProductivityLabelsKey,
                              QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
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
    // The analysis proper belongs to the trends page; until it runs, a snapshot states only what was asked.
    ProductivityTrendsSnapshot snapshot;
    snapshot.generatedAt = now;
    snapshot.range = range;
    snapshot.periodEnd = now;
    snapshot.periodStart = now;
    snapshot.minimumTrackedDuration = kMinimumTrackedDuration;
    return snapshot;
}

} // namespace vesper::tracker
