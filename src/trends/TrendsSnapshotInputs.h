#pragma once

#include "model/Calendar.h"
#include "model/HistoryRecords.h"
#include "model/ProductivityValues.h"
#include "platform/Date.h"
#include "tracking/AppUsageSession.h"
#include "tracking/WebsiteAddress.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesper::trends {

/// Twelve hours of tracking before trends say anything.
constexpr double kMinimumTrackedDuration = 43200;

/// A target key as labels are stored under: trimmed, lower-cased.
QString normalizedProductivityKey(const QString& key);

/// Everything a trends snapshot is made of, as read from the tracker at the time of the build.
struct TrendsSnapshotInputs
{
    Date now{};
    ProductivityTrendsRange range = ProductivityTrendsRange::thirtyDays;
    /// Every stored session, oldest start first.
    QList<AppUsageSession> storedSessions{};
    /// Stays the same while the stored sessions above only grow at their end, in start order; a new lineage may
    /// differ anywhere. 0 when unknown.
    quint64 storedHistoryLineage = 0;
    /// How many of the lineage's first sessions are left out of storedSessions, because the builder said after an
    /// earlier build that it keeps them (see keptStoredSessions). 0 gives every stored session.
    qsizetype storedSessionsOmitted = 0;
    /// When set, told after the build how many of the lineage's first stored sessions the builder keeps in a form
    /// of its own, so that they can be left out of the next build's inputs. Fewer than were left out means the
    /// builder could not use the inputs: its snapshot is to be dropped, and the build run again with every session.
    std::function<void(qsizetype)> keptStoredSessions{};
    /// The session in progress, ending now.
    std::optional<AppUsageSession> activeSession{};
    QHash<QString, ProductivityLabel> labels{};
    QString nsfwUsageLabel{};
    HostPredicate isAdultHost{};
    int dayStartHour = 0;
    Calendar calendar = Calendar::current();
    QList<BlockRuleEventRecord> blockRuleEvents{};
};

/// Makes a snapshot of its inputs; the trends analysis provides it.
using TrendsSnapshotBuilder = std::function<ProductivityTrendsSnapshot(const TrendsSnapshotInputs&)>;

} // namespace vesper::trends
