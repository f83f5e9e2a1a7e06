#pragma once

#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/HistoryRecords.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace vesper {

/// The blocking state as one stored JSON document: every rule, setting, derived row and record that must
/// survive a restart.
struct PersistedBlockingState
{
    QList<BlockedApp> blockedApps;
    QList<BlockedWebsite> blockedWebsites;
    QList<HardBlockTarget> hardBlockTargets;
    HardBlockSettings hardBlockSettings;
    QList<AppGroup> appGroups;
    QList<SessionBlock> sessionBlocks;
    QList<RecurringBlock> recurringBlocks;
    BedtimeSettings bedtimeSettings;
    DayBoundarySettings dayBoundarySettings;
    QList<DailyRecommendationRecord> dailyRecommendationRecords;
    QList<BlockRuleEventRecord> blockRuleEventRecords;

    bool operator==(const PersistedBlockingState&) const = default;
};

/// A stored document and what it decoded to, worked out ahead of the moment it is needed.
struct DecodedBlockingStateText
{
    QByteArray text;
    PersistedBlockingState state;
    /// The revision of the store the text was read from, at the read (platform::KeyValueStore::revision).
    std::optional<quint64> storeRevision{};
};

/// Compact JSON with all eleven keys.
QByteArray encodePersistedBlockingState(const PersistedBlockingState& state);
/// Every top-level key is optional; anything unreadable inside a present key fails the whole document
/// (json::DecodingError). Groups stored without timestamps take readingTime.
PersistedBlockingState decodePersistedBlockingState(const QByteArray& data, Date readingTime);

} // namespace vesper
