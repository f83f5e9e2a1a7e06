#pragma once

#include "blocking/rules/BlockRules.h"
#include "model/BlockModel.h"
#include "model/HistoryRecords.h"
#include "model/Suggestions.h"
#include "platform/Date.h"
#include "tracker/RuleChange.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QTimer;

namespace vesper {

namespace platform {
class Clock;
} // namespace platform

namespace tracker {

class ErrorReport;
class HardLockRelaunchAgent;
class RuleBook;
class SessionRecorder;
class TrackingLoop;
class UsageDay;

/// What the user and the agent may do to the rules, and the guards around it: app groups, one-time and recurring
/// blocks, breaks and strict unlocks, the hard-block settings and the quit decision, and the agent's records.
/// Reached as AppUsageTracker::rules(); the rules themselves are published by the rule book.
///
/// Each operation reads the clock once and uses that moment throughout (extending hands over to re-timing, which
/// reads it afresh). A refusal writes its reason into the error report and returns false (removals return
/// nothing); success saves the blocking state and has the loop refresh the active blocks, and never clears the error.
class RuleEditor
{
public:
    /// What the editor works over; it needs no tracker around them.
    struct Parts
    {
        /// Refreshes the active blocks and follows the rows that change.
        TrackingLoop& loop;
        RuleBook& book;
        SessionRecorder& sessions;
        const UsageDay& day;
        HardLockRelaunchAgent& relaunch;
        ErrorReport& errors;
        const platform::Clock& clock;
    };
    explicit RuleEditor(Parts parts);

    // App groups.
    RuleChange createAppGroup(const QString& name, const QList<GroupAppTarget>& appTargets,
                              const QStringList& websiteHosts, const QStringList& websiteKeywords,
                              bool blocksAdultSites);
    /// An absent blocksAdultSites keeps the group's flag.
    RuleChange updateAppGroup(const QUuid& id, const QString& name, const QList<GroupAppTarget>& appTargets,
                              const QStringList& websiteHosts, const QStringList& websiteKeywords,
                              std::optional<bool> blocksAdultSites);
    RuleChange deleteAppGroup(const QUuid& id);
    bool canDeleteAppGroup(const QUuid& id) const;
    /// The group's name, or "Deleted Group".
    QString groupName(const QUuid& id) const;
    /// A strict block or a running break holds the group's targets.
    bool isGroupStrictLocked(const QUuid& groupID, Date now);

    // One-time blocks; durations are seconds.
    RuleChange startSessionBlock(const QUuid& groupID, double duration, bool strictMode, qint64 breakDurationMinutes,
                                 qint64 breakLimitCount);
    RuleChange updateSessionBlockDuration(const QUuid& id, double duration);
    RuleChange extendSessionBlock(const QUuid& id, double extension);
    void removeSessionBlock(const QUuid& id);

    // Recurring blocks.
    RuleChange createRecurringBlock(const QUuid& groupID, const RecurringBlock::Condition& condition, bool strictMode,
                                    qint64 breakDurationMinutes, qint64 breakLimitCount);
    RuleChange updateRecurringBlock(const QUuid& id, const QUuid& groupID, const RecurringBlock::Condition& condition,
                                    bool strictMode, qint64 breakDurationMinutes, qint64 breakLimitCount);
    void removeRecurringBlock(const QUuid& id);
    /// minutes: 5, 15, 30 or 60.
    bool temporarilyDisableRecurringBlock(const QUuid& id, qint64 minutes);
    bool isRecurringBlockStrictLocked(const RecurringBlock& rule, Date now);
    /// The recurring rules whose strict mode holds them now, reading today's usage at most once for all.
    QSet<QUuid> strictLockedRecurringBlockIDs(Date now);
    /// What the rules are found to be at one instant (which strict rules hold, which are in force or on a break),
    /// with the first instant at which any of that can be found otherwise while the rules, the rules active and
    /// today's usage go on as they are: the next evaluation change, the first instant at which a daily limit not
    /// used up could be at its group's fastest growth, the next local midnight while a window's strict unlock is
    /// queued.
    struct Judgement
    {
        QSet<QUuid> strictLockedIDs{};
        Date judgedAt{};
        Date validUntil{};
        /// What it was judged over.
        BlockRules rules{};
        QSet<QUuid> activeIDs{};
        int dayStartHour = 0;
        qint64 usageRevision = 0;
    };
    Judgement judgeRules(Date now);
    /// Whether the judgement still holds at now: nothing it was judged over changed, and now lies within it.
    bool stillHolds(const Judgement& judgement, Date now);

    // Breaks and strict unlocks.
    bool startBreakForSessionBlock(const QUuid& id);
    bool startBreakForRecurringBlock(const QUuid& id);
    /// False only when refused; a block that is not strict is left as it is.
    bool requestStrictUnlockForSessionBlock(const QUuid& id);
    bool requestStrictUnlockForRecurringBlock(const QUuid& id);
    /// Applies the queued unlocks whose date has come; true when a block changed. Saves nothing.
    bool applyDueStrictUnlocks(Date now);
    bool isSessionBlockStrictLocked(const SessionBlock& block) const;
    bool isBreakActiveForSessionBlock(const QUuid& id) const;
    qint64 remainingBreaksForSessionBlock(const QUuid& id) const;
    double remainingBreakTimeForSessionBlock(const QUuid& id) const;
    bool isBreakActiveForRecurringBlock(const QUuid& id);
    qint64 remainingBreaksForRecurringBlock(const QUuid& id) const;
    double remainingBreakTimeForRecurringBlock(const QUuid& id) const;
    /// The same for a rule at hand, as the book holds it: a page over every rule need not look each one up.
    bool isBreakActiveForRecurringBlock(const RecurringBlock& rule);
    double remainingBreakTimeForRecurringBlock(const RecurringBlock& rule) const;

    // Guards, always-on and the quit decision.
    QStringList alwaysOnProtectionDescriptions(Date now);
    /// Whether alwaysOnProtectionDescriptions would name any protection.
    bool hasAlwaysOnProtection(Date now);
    bool isAlwaysOnEffective();
    QString alwaysOnExplanationText();
    /// False, with the reason shown, while a hard lock holds.
    bool canChangeHardBlockSettings(Date now);
    void setAlwaysOnEnabled(bool enabled);
    void setLockModeEnabled(bool enabled);
    void setPreventQuitDuringBlock(bool enabled);
    /// How long a temporary pause of a recurring rule lasts; changeable also while a lock holds. Saves when changed.
    void setRecurringRuleTemporaryDisableMinutes(qint64 minutes);
    std::optional<QString> removeHardLockRelaunchAgent();
    bool shouldAllowQuit();

    // Records and suggestions.
    void recordRecommendationOutcome(const QUuid& id, DailyRecommendationRecord::Outcome outcome);
    void recordAgentContextEvent(const QString& message);
    /// Clears the latest agent context event when it is still the one with this id.
    void clearLatestAgentContextEvent(const QUuid& id);
    /// The records still suggested that were created before the limit become ignored at now; the list is then
    /// kept to its year, newest first, and saved. Returns their ids; with none, nothing changes or is saved.
    QSet<QUuid> expireStaleDailyRecommendationRecords(Date before);
    /// Adds the staged recommendation in the place of any record with its id, keeps the list to its year, newest
    /// first, and saves.
    void storeDailyRecommendationRecord(const DailyRecommendationRecord& record);
    /// The records created within that many days (at least one) before now, newest first.
    QList<DailyRecommendationRecord> recentDailyRecommendationRecords(qint64 days) const;
    /// The events of recurring rules paused or deleted while they held, within that many days, newest first.
    QList<BlockRuleEventRecord> recentBlockRuleEventRecords(qint64 days) const;
    /// The most used applications and websites of the last seven days, as targets for a group.
    QList<BlockSuggestion> weeklyBlockSuggestions(qsizetype maximumCount, double minimumDuration);
    /// Every application in the usage history (the open session included), once per bundle identifier, as a group
    /// target; the application itself left out. Programs without a desktop entry are found here.
    QList<GroupAppTarget> applicationsSeenInUse();

private:
    /// Calls visit with each session block and recurring rule that keeps the application always on, in the order
    /// their descriptions are listed, until visit returns false.
    template <typename Visit> void visitAlwaysOnProtections(Date now, Visit&& visit);
    bool isRecurringBreakActive(const RecurringBlock& rule, Date now);
    /// One evaluating refresh 0.2 s after the last of a burst of requests, while an enabled usage-limit rule exists.
    void scheduleUsageLimitRefresh();
    // The frame of the operations.
    enum class Prologue { full, unlocksOnly };
    void runPrologue(Date now, Prologue prologue);
    /// Writes the refusal's text, if any, and returns the refusal.
    RuleChange refuse(const std::optional<QString>& message);
    /// What a change that was made asks of its commit.
    struct Commit
    {
        /// How the refresh after the change treats the usage limits.
        enum class UsageLimits {
            evaluated,
            /// Left to the one evaluating refresh that follows a burst of changes.
            deferred,
            /// Left to the next pass that judges them.
            notEvaluated,
        };
        /// The group whose rows the change stopped.
        std::optional<QUuid> releasedGroupID{};
        /// The save stamps the time the automation state was saved.
        bool stampsPersistTime = false;
        UsageLimits usageLimits = UsageLimits::evaluated;
    };
    /// The tail of every change made: the stopped group's rows go at once, the blocking state is saved (its time
    /// stamped when asked), the loop refreshes the active blocks, and a deferred usage-limit refresh is scheduled.
    void commit(Date now, const Commit& commit);
    /// Put the rebuilt rule in place of the one with its id (a new group is added).
    void putSessionBlock(const SessionBlock& block);
    void putRecurringBlock(const RecurringBlock& rule);
    void putAppGroup(const AppGroup& group);
    /// Takes a stopped rule's rows out at once unless another rule in force still blocks the target.
    void releaseBlockedTargets(const QUuid& groupID, Date now);
    void publishRuleEvent(const BlockRuleEventRecord& record, Date now);
    void applyHardBlockSettingsChange(HardBlockSettings settings);
    /// An instant as a time of day in the locale's short format, for messages.
    QString timeOfDayText(Date instant) const;
    Date now() const;
    /// Saves the blocking state, stamped with the clock's now.
    void save();

    TrackingLoop& m_loop;
    RuleBook& m_book;
    SessionRecorder& m_sessions;
    const UsageDay& m_day;
    HardLockRelaunchAgent& m_relaunch;
    ErrorReport& m_errors;
    const platform::Clock& m_clock;
    /// The parent and context of the editor's delayed refreshes, so that none runs for an editor that has gone.
    QObject m_timers;
    /// The debounced usage-limit refresh; kept after it has run.
    QTimer* m_pendingUsageLimitRefresh = nullptr;
};

} // namespace tracker

} // namespace vesper
