#pragma once

#include "model/ProductivityValues.h"
#include "platform/Date.h"
#include "tracker/PublishedFields.h"

#include <QHash>
#include <QString>

#include <optional>

namespace vesper {

namespace platform {
class KeyValueStore;
}

namespace tracker {

/// The productivity trends: the labels the user gave applications and sites (kept in the store), the range shown,
/// and the snapshot, refreshed at most every five minutes unless forced.
class TrendsFeed
{
public:
    static constexpr double kRefreshInterval = 300;
    /// Twelve hours of tracking before trends say anything.
    static constexpr double kMinimumTrackedDuration = 43200;
    static inline const QString kProductivityLabelsKey = QStringLiteral("vesper.productive-targets.v1");

    /// The store keeps the labels; without one they live in memory only.
    TrendsFeed(platform::KeyValueStore* store, const FieldPublisher& publisher) : m_store(store), m_publisher(publisher)
    {
    }

    const QHash<QString, ProductivityLabel>& productivityLabels() const { return m_productivityLabels; }
    const std::optional<ProductivityTrendsSnapshot>& snapshot() const { return m_snapshot; }
    ProductivityTrendsRange range() const { return m_range; }
    Date lastRefreshAt() const { return m_lastRefreshAt; }

    void loadProductivityLabels();
    /// Returns why the labels could not be saved, if they could not.
    std::optional<QString> persistProductivityLabels();

    /// Replaces the snapshot unless the last one is under five minutes old and nothing forces it.
    void refreshIfDue(Date now, bool force);
    void replaceSnapshot(Date now);
    ProductivityTrendsSnapshot makeSnapshot(Date now, ProductivityTrendsRange range) const;

private:
    platform::KeyValueStore* m_store;
    const FieldPublisher& m_publisher;
    QHash<QString, ProductivityLabel> m_productivityLabels;
    std::optional<ProductivityTrendsSnapshot> m_snapshot;
    ProductivityTrendsRange m_range = ProductivityTrendsRange::thirtyDays;
    Date m_lastRefreshAt = Date::distantPast();
};

} // namespace tracker

} // namespace vesper
