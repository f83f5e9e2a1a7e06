#pragma once

#include "blocking/rules/ActiveBlockEvaluation.h"
#include "blocking/rules/ApplicationVerdict.h"
#include "blocking/rules/BlockRules.h"
#include "blocking/rules/BlockedRows.h"
#include "blocking/rules/BreakExemptions.h"
#include "blocking/rules/QuietPeriods.h"
#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/HistoryRecords.h"
#include "model/PersistedBlockingState.h"
#include "model/Suggestions.h"
#include "platform/Date.h"
#include "tracker/ErrorReport.h"
#include "tracker/PublishedFields.h"
#include "tracker/UsageDay.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {

namespace platform {
class KeyValueStore;
}

namespace tracker {

/// The stored blocking state as a start restores it: the application's own entries dropped, recurring rules enabled,
/// bedtime off, records pruned, the lists in their orders. Plain values, made on any thread.
struct RestoredBlockingState
{
    PersistedBlockingState state;
    /// The document must be written again to match (an entry dropped, a rule enabled, bedtime switched off).
    bool needsSave = false;
    /// The instant and the application it was restored at and for, and the revision of the store the text was read
    /// at (platform::KeyValueStore::revision), when known.
    Date at;
    std::optional<QString> appBundleIdentifier;
    std::optional<quint64> storeRevision;
};

RestoredBlockingState restoreBlockingState(PersistedBlockingState state, Date now,
                                           std::optional<QString> appBundleIdentifier);

/// The blocking state: the groups, the one-time and recurring blocks, the rows of what is blocked now, the hard-block
/// targets and settings, bedtime, the history records of the Block Agent, and what the last evaluation found in
/// force (all published fields). It saves and loads that state as one stored document, applies an evaluation's
/// result, drops rows that ended, and tells how long the hard locks hold.
class RuleBook
{
public:
    static inline const QString kBlockingStateKey = QStringLiteral("vesper.blocking-state.v2");
    /// Where an unreadable blocking state is kept before the first save replaces it.
    static inline const QString kUnreadableBlockingStateKey = QStringLiteral("vesper.blocking-state-unreadable.v2");

    /// The store keeps the state; without one nothing is loaded or saved. The day-boundary settings travel in the same
    /// document and are read and written through the usage day.
    RuleBook(platform::KeyValueStore* store, UsageDay& day, std::optional<QString> appBundleIdentifier,
             ErrorReport& errors, const FieldPublisher& publisher);

    const QHash<QUuid, double>& usageLimitProgressByRecurringBlockID() const
    {
        return m_usageLimitProgressByRecurringBlockID;
    }
    const QList<BlockedApp>& blockedApps() const { return m_blockedApps; }
    const QList<BlockedWebsite>& blockedWebsites() const { return m_blockedWebsites; }
    const QList<HardBlockTarget>& hardBlockTargets() const { return m_hardBlockTargets; }
    const HardBlockSettings& hardBlockSettings() const { return m_hardBlockSettings; }
    const QList<AppGroup>& appGroups() const { return m_appGroups; }
    const QList<SessionBlock>& sessionBlocks() const { return m_sessionBlocks; }
    const QList<RecurringBlock>& recurringBlocks() const { return m_recurringBlocks; }
    const QList<ActiveBlockEntry>& activeBlockEntries() const { return m_activeBlockEntries; }
    const QSet<QUuid>& activeRecurringBlockIDs() const { return m_activeRecurringBlockIDs; }
    const BedtimeSettings& bedtimeSettings() const { return m_bedtimeSettings; }
    const QList<DailyRecommendationRecord>& dailyRecommendationRecords() const { return m_dailyRecommendationRecords; }
    const QList<BlockRuleEventRecord>& blockRuleEventRecords() const { return m_blockRuleEventRecords; }
    const std::optional<AgentBlockSuggestion>& pendingAgentBlockSuggestion() const
    {
        return m_pendingAgentBlockSuggestion;
    }
    /// Replaces the proposal that waits for the user's review (not persisted).
    void setPendingAgentBlockSuggestion(std::optional<AgentBlockSuggestion> suggestion)
    {
        m_publisher.publish(m_pendingAgentBlockSuggestion, std::move(suggestion), Field::PendingAgentBlockSuggestion);
    }
    const std::optional<AgentContextEvent>& latestAgentContextEvent() const { return m_latestAgentContextEvent; }
    const std::optional<QString>& appBundleIdentifier() const { return m_appBundleIdentifier; }
    std::optional<Date> lastUsageLimitEvaluationDayStart() const { return m_lastUsageLimitEvaluationDayStart; }
    Date lastAutomationStatePersistAt() const { return m_lastAutomationStatePersistAt; }
    bool persists() const { return m_store != nullptr; }

    BlockRules rules() const { return BlockRules{m_appGroups, m_sessionBlocks, m_recurringBlocks}; }
    BlockedRows rows() const { return BlockedRows{m_blockedApps, m_blockedWebsites}; }
    void setRules(const BlockRules& rules);
    void setRows(const BlockedRows& rows);
    void setAppGroups(QList<AppGroup> groups);
    void setSessionBlocks(QList<SessionBlock> blocks);
    void setRecurringBlocks(QList<RecurringBlock> blocks);
    void setHardBlockSettings(HardBlockSettings settings);
    void setDailyRecommendationRecords(QList<DailyRecommendationRecord> records);
    void setBlockRuleEventRecords(QList<BlockRuleEventRecord> records);
    void setLatestAgentContextEvent(std::optional<AgentContextEvent> event);

    /// Saves the whole state, records pruned to their retention, unless it differs from what was last saved only in
    /// the end times of rows still in force, which a restart computes again. A failed save is shown, and the next
    /// call saves again.
    void persist(Date now);
    /// While held, a save is only noted, and made by saveIfHeldBack once the hold has ended (unless a save came first).
    void holdSaves(bool held) { m_savesHeld = held; }
    /// Makes the save noted while saves were held, when no save has been made since.
    void saveIfHeldBack(Date now)
    {
        if (m_savesHeld || !m_heldSaveDue)
            return;
        persist(now);
    }
    /// The stored state did not read: the text was kept aside and the error shown.
    enum class LoadResult { nothingStored, unreadable, loaded, loadedNeedsSave };
    /// Restores the stored state: the application's own entries dropped, recurring rules enabled, bedtime off,
    /// records pruned. loadedNeedsSave when the document must be written again to match. A decoding made ahead is
    /// taken only while the store holds the very text it was made from: at the revision it was read at, or the same
    /// text. A restoring made ahead is taken whole when made at now, for this application, from a text read at the
    /// store's present revision.
    LoadResult load(Date now, std::optional<DecodedBlockingStateText> decodedAhead = std::nullopt,
                    const RestoredBlockingState* restoredAhead = nullptr);

    /// Everything the evaluation pass reads, at now.
    ActiveBlockEvaluationInput evaluationInput(Date now, bool evaluateUsageLimits) const;
    /// Publishes what the evaluation pass wrote. A pass of a quiet period only renews rows: their ends moved on, no
    /// row went or weakened, and what was worked out from the rows is brought forward instead of made again.
    void applyEvaluation(const ActiveBlockEvaluation& pass, bool rowsOnlyRenewed = false);
    void forgetUsageLimitEvaluationDay() { m_lastUsageLimitEvaluationDayStart.reset(); }
    /// The quiet period in which a pass over the input finds what the last quiet pass found but for renewed rows, so
    /// that it need not run; nothing outside one. A usage evaluation also publishes the usage-limit progress, which
    /// must then already be what it would publish.
    const QuietPeriod* quietPeriodCovering(const ActiveBlockEvaluationInput& input) const
    {
        const bool covered = m_quietPeriod && m_quietPeriod->covers(input) &&
                             (!input.evaluateUsageLimits || m_usageLimitProgressByRecurringBlockID.isEmpty());
        return covered ? &*m_quietPeriod : nullptr;
    }
    /// The quiet period the last pass left, whatever it covers.
    const QuietPeriod* quietPeriod() const { return m_quietPeriod ? &*m_quietPeriod : nullptr; }
    void setQuietPeriod(std::optional<QuietPeriod> period) { m_quietPeriod = std::move(period); }
    /// When a pass is next needed (the rows renewed, or the quiet period over), when the last pass left one.
    std::optional<Date> nextPassDueAt() const
    {
        return m_quietPeriod ? std::optional(m_quietPeriod->passDueAt()) : std::nullopt;
    }
    /// The next instant after now at which a pass over the rules may find anything else: the end of the quiet period
    /// the last pass left, else worked out from the rules.
    Date nextRuleChangeAt(Date now) const;
    void markAutomationStatePersisted(Date now) { m_lastAutomationStatePersistAt = now; }

    struct ExpiredRows
    {
        qsizetype apps = 0;
        qsizetype websites = 0;
        bool any() const { return apps > 0 || websites > 0; }
    };
    /// Drops the rows of these whose time has come.
    static ExpiredRows removeEndedRows(BlockedRows& rows, Date now);
    /// Drops the rows whose time has come.
    ExpiredRows removeExpiredRows(Date now);

    std::optional<Date> hardLockedAppsUntil(Date now) const;
    std::optional<Date> hardLockedWebsitesUntil(Date now) const;
    std::optional<Date> strictBreakLockUntil(Date now) const;
    /// The end of the lock: the latest of the three, where the strict holds in force end sooner than a row a plain
    /// rule keeps, or later than a break of theirs.
    std::optional<Date> hardLockActiveUntil(Date now) const;
    /// Whether some lock holds: hardLockActiveUntil has a value, without working out how long it holds.
    bool isHardLockActive(Date now) const;
    /// The hard rows by application, made again only after the rows or the hard-block targets changed.
    const HardBlockedApplications& hardBlockedApplications() const;
    /// The targets that a running break releases now.
    BreakExemptions breakExemptTargets(Date now) const;

private:
    platform::KeyValueStore* m_store;
    UsageDay& m_day;
    std::optional<QString> m_appBundleIdentifier;
    ErrorReport& m_errors;
    const FieldPublisher& m_publisher;

    QHash<QUuid, double> m_usageLimitProgressByRecurringBlockID;
    QList<BlockedApp> m_blockedApps;
    QList<BlockedWebsite> m_blockedWebsites;
    QList<HardBlockTarget> m_hardBlockTargets;
    HardBlockSettings m_hardBlockSettings;
    QList<AppGroup> m_appGroups;
    QList<SessionBlock> m_sessionBlocks;
    QList<RecurringBlock> m_recurringBlocks;
    QList<ActiveBlockEntry> m_activeBlockEntries;
    QSet<QUuid> m_activeRecurringBlockIDs;
    BedtimeSettings m_bedtimeSettings;
    QList<DailyRecommendationRecord> m_dailyRecommendationRecords;
    QList<BlockRuleEventRecord> m_blockRuleEventRecords;
    std::optional<AgentBlockSuggestion> m_pendingAgentBlockSuggestion;
    std::optional<AgentContextEvent> m_latestAgentContextEvent;
    std::optional<Date> m_lastUsageLimitEvaluationDayStart;
    Date m_lastAutomationStatePersistAt = Date::distantPast();
    std::optional<QuietPeriod> m_quietPeriod;
    // What the enforcement ticks ask of the rows, worked out once per change of the rows.
    mutable std::optional<HardBlockedApplications> m_hardBlockedApplications;
    struct LockedRowEnds
    {
        std::optional<Date> appsEnd;
        std::optional<Date> websitesEnd;
    };
    mutable std::optional<LockedRowEnds> m_lockedRowEnds;
    const LockedRowEnds& lockedRowEnds() const;
    /// The soonest end of any row: no row has expired before it.
    mutable std::optional<Date> m_earliestRowEnd;
    Date earliestRowEnd() const;
    /// The rows or the hard-block targets changed: what was worked out from them is made again when next asked.
    void forgetRowDerivations();
    /// What the store holds since the last save that succeeded.
    std::optional<PersistedBlockingState> m_lastSaved;
    bool m_savesHeld = false;
    bool m_heldSaveDue = false;
};

/// Whether two saved states differ only in the end times of rows that are in force now: rows of rules still in force
/// roll forward at every evaluation, and a restart computes them again, while a row's target, strength and lock, and
/// a row that ended, are written.
bool differsOnlyInRollingRows(const PersistedBlockingState& saved, const PersistedBlockingState& current, Date now);

} // namespace tracker

} // namespace vesper
