/*
 * Carries out changes asked of the block rules, groups, breaks, recommendation records and
 * hard-lock settings. A typical rule change takes one clock reading, may first settle what time
 * has already altered, hands the book's lists to a decide function, and then either refuses or
 * stores the result and commits. The RuleBook holds the shared state: methods copy a list, edit
 * the copy and set it back whole. Commit then persists the book and refreshes the tracking loop,
 * so the change has to be in the book before commit is called. The remaining methods answer
 * questions from the same book, the clock and today's usage.
 */
#include "tracker/RuleEditor.h"

#include "blocking/rules/BreakOperations.h"
#include "blocking/rules/DailyBreakReset.h"
#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/GroupStrictLock.h"
#include "blocking/rules/LockHorizon.h"
#include "blocking/rules/OneTimeBlockOperations.h"
#include "blocking/rules/QuietPeriods.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/RecurringBlockOperations.h"
#include "blocking/rules/RuleRecords.h"
#include "blocking/rules/StrictUnlocks.h"
#include "blocking/rules/TargetRelease.h"
#include "model/TimeTexts.h"
#include "platform/Clock.h"
#include "platform/Logging.h"
#include "tracker/ErrorReport.h"
#include "tracker/HardLockRelaunchAgent.h"
#include "tracker/RuleBook.h"
#include "tracker/SessionRecorder.h"
#include "tracker/TrackingLoop.h"
#include "tracker/UsageDay.h"

#include <QSet>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <type_traits>

namespace vesper::tracker {

namespace {

// Measured from the latest request, not the first: requests at 0, 150 and 300 ms lead to one
// evaluation, at about 500 ms.
constexpr int kUsageLimitRefreshDelayMilliseconds = 200;

} // namespace

RuleEditor::RuleEditor(Parts parts)
    : m_loop(parts.loop), m_book(parts.book), m_sessions(parts.sessions), m_day(parts.day), m_relaunch(parts.relaunch),
      m_errors(parts.errors), m_clock(parts.clock)
{
}

// Each call reads the clock afresh. Methods that make several judgements keep one reading and pass
// it on, so that a block cannot count as running in one step and as ended in the next.
Date RuleEditor::now() const
{
    return m_clock.now();
}

void RuleEditor::save()
{
    m_book.persist(now());
}

// Settles what the passing of time has changed, so that a request is judged against current rules.
// Callers must run it before they read the lists or build a decision's context. Applied unlocks
// are committed here and then, so they stay in place even when the request itself is refused
// afterwards.
void RuleEditor::runPrologue(Date now, Prologue prologue)
{
    if (prologue == Prologue::full)
        m_loop.removeExpiredBlocks(now);
    // The commit is made only if an unlock was applied; with none due, the prologue costs no write
    // and no refresh from here.
    if (applyDueStrictUnlocks(now))
        commit(now, {});
}

// Common exit for refused changes. A refusal with a text is logged and shown in the banner; one
// without is logged as silent and shows nothing. The result reads as false, which lets the methods
// that return bool return it directly.
RuleChange RuleEditor::refuse(const std::optional<QString>& message)
{
    qCDebug(logging::enforcement).noquote() << "rule change refused:" << message.value_or(QStringLiteral("(silently)"));
    if (message)
        m_errors.show(*message);
    return RuleChange::refused(Refusal{message});
}

// Makes a change already stored in the book take effect. The order matters: targets are released
// first so that the save includes the changed rows, and the loop is refreshed after the save. With
// deferred limits the refresh runs now without them, and the timer evaluates them later.
void RuleEditor::commit(Date now, const Commit& commit)
{
    if (commit.releasedGroupID)
        releaseBlockedTargets(*commit.releasedGroupID, now);
    save();
    // Stamped after the save has returned, and just for the changes that ask for it.
    if (commit.stampsPersistTime)
        m_book.markAutomationStatePersisted(now);
    m_loop.refreshActiveBlocks(now, commit.usageLimits == Commit::UsageLimits::evaluated);
    if (commit.usageLimits == Commit::UsageLimits::deferred)
        scheduleUsageLimitRefresh();
}

// Works on copies of the rules and rows, which the free function edits in place. When it reports
// that nothing was due, the copies are dropped and the book stays untouched. Saving is left to the
// caller, here the prologue's commit.
bool RuleEditor::applyDueStrictUnlocks(Date now)
{
    BlockRules rules = m_book.rules();
    BlockedRows rows = m_book.rows();
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    // The qualifier is needed: inside this class the bare name finds the member function and hides
    // the free one.
    if (!vesper::applyDueStrictUnlocks(rules, rows, now, m_day.calendar(), usage))
        return false;
    m_book.setRules(rules);
    m_book.setRows(rows);
    return true;
}

// Judges the group's blocked rows against the rules as the book has them now. The removed, moved
// or paused rule must therefore already be stored in its new state, or it would still count as
// holding its targets.
void RuleEditor::releaseBlockedTargets(const QUuid& groupID, Date now)
{
    BlockedRows rows = m_book.rows();
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    const TargetRelease release = vesper::releaseBlockedTargets(
        rows, groupID, m_book.rules(), m_book.hardBlockTargets(), now, m_day.calendar(), usage);
    // With no row changed, neither the book nor the loop is touched.
    if (!release.changed())
        return;
    m_book.setRows(rows);
    m_loop.followReleasedRows(now, release.websitesChanged);
}

// Puts the event in the book without saving it. Callers publish before their commit, whose save
// then writes the event together with the rule change it describes.
void RuleEditor::publishRuleEvent(const BlockRuleEventRecord& record, Date now)
{
    m_book.setBlockRuleEventRecords(appendingRuleEvent(m_book.blockRuleEventRecords(), record, now));
}

// Queues one evaluation of the usage limits for a burst of changes. Without an enabled usage-limit
// rule there is nothing to evaluate and no timer is started. The timer is made on first use, owned
// by m_timers and reused afterwards.
void RuleEditor::scheduleUsageLimitRefresh()
{
    if (!hasEnabledUsageLimitRule(m_book.recurringBlocks()))
        return;
    if (!m_pendingUsageLimitRefresh) {
        m_pendingUsageLimitRefresh = new QTimer(&m_timers);
        m_pendingUsageLimitRefresh->setSingleShot(true);
        m_pendingUsageLimitRefresh->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_pendingUsageLimitRefresh, &QTimer::timeout, &m_timers, [this] {
            ErrorReport::HandlerScope scope(m_errors);
            // The clock is read when the timer fires; the instant of the request would be stale by
            // the delay.
            m_loop.refreshActiveBlocks(now(), true);
        });
    }
    // Restarting drops the pending run: the last request of a burst wins.
    m_pendingUsageLimitRefresh->start(kUsageLimitRefreshDelayMilliseconds);
}

// Like the two put methods below, replaces one entry by copying the list, editing it and setting
// it back. None of them saves; each caller follows with a commit.
void RuleEditor::putSessionBlock(const SessionBlock& block)
{
    QList<SessionBlock> blocks = m_book.sessionBlocks();
    replaceSessionBlock(blocks, block);
    m_book.setSessionBlocks(blocks);
}

void RuleEditor::putRecurringBlock(const RecurringBlock& rule)
{
    QList<RecurringBlock> blocks = m_book.recurringBlocks();
    replaceRecurringBlock(blocks, rule);
    m_book.setRecurringBlocks(blocks);
}

// Serves creation as well as update, so storeAppGroup has to cope with a group that is not in the
// list yet.
void RuleEditor::putAppGroup(const AppGroup& group)
{
    QList<AppGroup> groups = m_book.appGroups();
    storeAppGroup(groups, group);
    m_book.setAppGroups(groups);
}

// Judged without the prologue. The decision's value is read only once it is known not to be
// refused, and a refusal leaves the stored groups as they were.
RuleChange RuleEditor::createAppGroup(const QString& name, const QList<GroupAppTarget>& appTargets,
                                      const QStringList& websiteHosts, const QStringList& websiteKeywords,
                                      bool blocksAdultSites)
{
    const Date now = this->now();
    const AppGroupRequest request{name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites};
    const Decision<AppGroup> decision =
        decideAppGroupCreation(m_book.appGroups(), request, m_book.appBundleIdentifier(), QUuid::createUuid(), now);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    putAppGroup(decision.value());
    commit(now, {});
    return RuleChange::made();
}

// Unlike creation, this is judged against all rules and today's usage, since the group may already
// be in use by a rule. An empty blocksAdultSites is passed on as empty and not turned into false.
RuleChange RuleEditor::updateAppGroup(const QUuid& id, const QString& name, const QList<GroupAppTarget>& appTargets,
                                      const QStringList& websiteHosts, const QStringList& websiteKeywords,
                                      std::optional<bool> blocksAdultSites)
{
    const Date now = this->now();
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    const Decision<AppGroup> decision =
        decideAppGroupUpdate({.id = id,
                              .request = {name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites},
                              .rules = m_book.rules(),
                              .now = now,
                              .calendar = m_day.calendar(),
                              .appBundleIdentifier = m_book.appBundleIdentifier()},
                             usage);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    putAppGroup(decision.value());
    commit(now, {});
    return RuleChange::made();
}

// An accepted decision carries the whole list of groups to keep, not the deleted group, so it
// replaces the book's list directly.
RuleChange RuleEditor::deleteAppGroup(const QUuid& id)
{
    const Date now = this->now();
    const Decision<QList<AppGroup>> decision = decideAppGroupDeletion(id, m_book.rules(), now);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    m_book.setAppGroups(decision.value());
    commit(now, {});
    return RuleChange::made();
}

bool RuleEditor::canDeleteAppGroup(const QUuid& id) const
{
    return vesper::canDeleteAppGroup(id, m_book.rules(), now());
}

QString RuleEditor::groupName(const QUuid& id) const
{
    return vesper::groupName(m_book.appGroups(), id);
}

bool RuleEditor::isGroupStrictLocked(const QUuid& groupID, Date now)
{
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    return vesper::isGroupStrictLocked(groupID, m_book.rules(), now, m_day.calendar(), usage);
}

// Adds the block and refreshes at once, while the usage limits wait for the delayed run. Several
// blocks started in quick succession thus share one evaluation of the limits.
RuleChange RuleEditor::startSessionBlock(const QUuid& groupID, double duration, bool strictMode,
                                         qint64 breakDurationMinutes, qint64 breakLimitCount)
{
    const Date now = this->now();
    const Decision<SessionBlock> decision = decideSessionBlockStart(
        m_book.appGroups(), {groupID, duration, strictMode, breakDurationMinutes, breakLimitCount}, QUuid::createUuid(),
        now);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    QList<SessionBlock> blocks = m_book.sessionBlocks();
    blocks.append(decision.value());
    m_book.setSessionBlocks(blocks);
    commit(now, {.usageLimits = Commit::UsageLimits::deferred});
    return RuleChange::made();
}

// The duration by itself is checked before the prologue, so an unacceptable value is refused
// without settling or saving anything. The second decision looks at the block in the book after
// the prologue, when expired blocks have been dealt with.
RuleChange RuleEditor::updateSessionBlockDuration(const QUuid& id, double duration)
{
    if (const std::optional<Refusal> refusal = sessionBlockDurationRefusal(duration))
        return refuse(refusal->message);
    const Date now = this->now();
    runPrologue(now, Prologue::full);
    const Decision<SessionBlock> decision = decideSessionBlockDuration(m_book.sessionBlocks(), id, duration, now);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    putSessionBlock(decision.value());
    commit(now, {.stampsPersistTime = true});
    return RuleChange::made();
}

// The decision turns the extension into a new total duration, which then takes the ordinary path
// for a changed duration. That path checks the total again and runs the prologue, so a block that
// ended in the meantime is judged anew there.
RuleChange RuleEditor::extendSessionBlock(const QUuid& id, double extension)
{
    const Decision<double> decision = decideSessionBlockExtension(m_book.sessionBlocks(), id, extension, now());
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    return updateSessionBlockDuration(id, decision.value());
}

// Returns nothing: a refusal reaches the user through the banner alone. The decision gets a
// formatter for instants, so that its text shows local times in the same form as the rest of the
// editor.
void RuleEditor::removeSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runPrologue(now, Prologue::full);
    const Decision<SessionBlock> decision = decideSessionBlockRemoval(
        m_book.sessionBlocks(), id, now, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused()) {
        refuse(decision.refusalMessage());
        return;
    }
    QList<SessionBlock> blocks = m_book.sessionBlocks();
    // Erasing needs a real position, as erasing the end iterator is undefined. This relies on an
    // accepted decision meaning that the ID is in the list, and on nothing changing the list in
    // between.
    blocks.erase(std::ranges::find_if(blocks, [&](const SessionBlock& block) { return block.id == id; }));
    m_book.setSessionBlocks(blocks);
    // The block has left the book by now, so the release judges its group's targets by the rules
    // that remain.
    commit(now, {.releasedGroupID = decision.value().groupID, .stampsPersistTime = true});
}

namespace {

// Gathers what the recurring-rule decisions look at. Build it after the prologue, as the callers
// do: a context made earlier would describe the rules before due unlocks were applied.
RecurringRuleContext ruleContext(const RuleBook& book, const UsageDay& day, Date now)
{
    return RecurringRuleContext{
        .rules = book.rules(),
        .activeRecurringBlockIDs = book.activeRecurringBlockIDs(),
        .now = now,
        .dayStartHour = static_cast<int>(day.settings().startHour),
        .calendar = day.calendar(),
    };
}

bool isUsageLimit(const RecurringBlock::Condition& condition)
{
    return condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
}

} // namespace

// Adding a rule frees no target, so the commit is given no group to release.
RuleChange RuleEditor::createRecurringBlock(const QUuid& groupID, const RecurringBlock::Condition& condition,
                                            bool strictMode, qint64 breakDurationMinutes, qint64 breakLimitCount)
{
    const Date now = this->now();
    const Decision<RecurringBlock> decision = decideRecurringBlockCreation(
        m_book.appGroups(), {groupID, condition, strictMode, breakDurationMinutes, breakLimitCount},
        QUuid::createUuid(), now, m_day.startHour(), m_day.calendar());
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    QList<RecurringBlock> blocks = m_book.recurringBlocks();
    blocks.append(decision.value());
    m_book.setRecurringBlocks(blocks);
    // A usage-limit rule is judged at once; any other leaves the limits to the refresh that follows the burst.
    commit(now,
           {.usageLimits = isUsageLimit(condition) ? Commit::UsageLimits::evaluated : Commit::UsageLimits::deferred});
    return RuleChange::made();
}

// Replaces a rule's settings, possibly moving it to another group. The prologue comes first
// because an unlock that has just fallen due may change what the decision allows.
RuleChange RuleEditor::updateRecurringBlock(const QUuid& id, const QUuid& groupID,
                                            const RecurringBlock::Condition& condition, bool strictMode,
                                            qint64 breakDurationMinutes, qint64 breakLimitCount)
{
    const Date now = this->now();
    runPrologue(now, Prologue::full);
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    const Decision<RecurringBlock> decision =
        decideRecurringBlockUpdate(ruleContext(m_book, m_day, now), id,
                                   {groupID, condition, strictMode, breakDurationMinutes, breakLimitCount}, usage);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    // Read before the rule is replaced, since afterwards the book knows just the new group. The
    // lookup is dereferenced without a test because the decision has accepted this ID.
    const QUuid previousGroupID = findRecurringBlock(m_book.recurringBlocks(), id)->groupID;
    putRecurringBlock(decision.value());
    // Moving a rule from group A to group B releases A, whose targets this rule may have been the
    // last to hold. If the group stays the same, nothing is released and the refresh alone applies
    // the new settings.
    commit(
        now,
        {.releasedGroupID = previousGroupID != decision.value().groupID ? std::optional(previousGroupID) : std::nullopt,
         .stampsPersistTime = true,
         .usageLimits = isUsageLimit(condition) ? Commit::UsageLimits::evaluated : Commit::UsageLimits::notEvaluated});
    return RuleChange::made();
}

// Removes the rule, records the removal if it was in force, and releases its group. Today's usage
// goes into the decision because a usage-limit rule's state depends on it.
void RuleEditor::removeRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    runPrologue(now, Prologue::full);
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    const Decision<RecurringBlock> decision = decideRecurringBlockRemoval(
        ruleContext(m_book, m_day, now), id, usage, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused()) {
        refuse(decision.refusalMessage());
        return;
    }
    const RecurringBlock removed = decision.value();
    // Has to be read before the commit, whose refresh may change the set of active rules.
    const bool wasActive = m_book.activeRecurringBlockIDs().contains(removed.id);
    QList<RecurringBlock> blocks = m_book.recurringBlocks();
    blocks.erase(std::ranges::find_if(blocks, [&](const RecurringBlock& block) { return block.id == id; }));
    m_book.setRecurringBlocks(blocks);
    if (wasActive) {
        publishRuleEvent(makeRuleEventRecord(BlockRuleEventRecord::Action::deletedWhileActive, removed,
                                             m_book.appGroups(), QUuid::createUuid(), now, std::nullopt),
                         now);
    }
    commit(now, {.releasedGroupID = removed.groupID, .stampsPersistTime = true});
}

// Pauses a rule for a number of minutes. The number is checked on its own first, so an
// unacceptable one is refused before the prologue can alter the book. After that the rule is
// judged, stored as paused, recorded as an event and its group released.
bool RuleEditor::temporarilyDisableRecurringBlock(const QUuid& id, qint64 minutes)
{
    if (const std::optional<Refusal> refusal = temporaryDisableRefusal(minutes))
        return refuse(refusal->message);
    const Date now = this->now();
    runPrologue(now, Prologue::full);
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    const Decision<RecurringBlock> decision = decideTemporaryDisable(
        ruleContext(m_book, m_day, now), id, minutes, usage, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    // A copy, taken before the paused rule replaces this one: the event below describes the rule
    // as it was before the pause, and a pointer into the list would not survive the replacement.
    const RecurringBlock previous = *findRecurringBlock(m_book.recurringBlocks(), id);
    const RecurringBlock paused = decision.value();
    putRecurringBlock(paused);
    publishRuleEvent(makeRuleEventRecord(BlockRuleEventRecord::Action::temporarilyDisabled, previous,
                                         m_book.appGroups(), QUuid::createUuid(), now, minutes),
                     now);
    commit(now, {.releasedGroupID = paused.groupID, .stampsPersistTime = true});

    // The rule holds again half a second after the pause ends rather than at the next checkpoint. Earlier
    // refreshes stay scheduled; the editor's context drops them should it go away.
    // Held to a day: an instant far away must not overflow the timer, and the refresh looks again when it runs.
    const double delay =
        std::clamp(temporaryDisableRefreshDelay(*paused.temporaryDisableUntil, this->now()), 0.0, 86400.0);
    // The delay is in seconds and the timer takes milliseconds: 300.5 becomes 300500. A negative
    // delay becomes 0 and runs on the next pass of the event loop, while three days become 86400
    // seconds, or 86400000 ms, which fits a 32-bit timer interval.
    QTimer::singleShot(std::chrono::milliseconds(std::llround(delay * 1000)), &m_timers, [this] {
        ErrorReport::HandlerScope scope(m_errors);
        m_loop.refreshActiveBlocks(this->now(), true);
    });
    return true;
}

// Uses the set of active rules as the book holds it and does not work it out again, so the answer
// is as current as that set.
bool RuleEditor::isRecurringBreakActive(const RecurringBlock& rule, Date now)
{
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    return vesper::isRecurringBreakActive(rule, now, m_book.activeRecurringBlockIDs(), m_book.appGroups(), usage,
                                          m_day.calendar());
}

bool RuleEditor::isRecurringBlockStrictLocked(const RecurringBlock& rule, Date now)
{
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    return vesper::isRecurringBlockStrictLocked(rule, now, m_book.appGroups(), usage, m_day.calendar());
}

// Makes a full judgement and keeps just the IDs. A caller that asks often can hold on to the
// judgement and test it with stillHolds.
QSet<QUuid> RuleEditor::strictLockedRecurringBlockIDs(Date now)
{
    return judgeRules(now).strictLockedIDs;
}

// Finds the strictly locked rules and how long that answer can be reused. The inputs are kept
// beside the result for stillHolds to compare. The validity ends at the earliest instant at which
// time alone could change the answer: the next evaluation change, a usage limit being reached, or
// the local midnight.
RuleEditor::Judgement RuleEditor::judgeRules(Date now)
{
    Judgement judgement{.judgedAt = now,
                        .rules = m_book.rules(),
                        .activeIDs = m_book.activeRecurringBlockIDs(),
                        .dayStartHour = m_day.startHour(),
                        .usageRevision = m_sessions.usageRevision()};
    // Read after the usage revision was noted above. Should the usage change in between, the
    // judgement counts as outdated and is made again, rather than passing for current.
    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    for (const RecurringBlock& rule : m_book.recurringBlocks()) {
        if (vesper::isRecurringBlockStrictLocked(rule, now, m_book.appGroups(), usage, m_day.calendar()))
            judgement.strictLockedIDs.insert(rule.id);
    }
    judgement.validUntil = nextEvaluationChange(judgement.rules, now, judgement.dayStartHour, m_day.calendar());
    // Usage only grows until the next usage day: a limit used up stays so, one not yet cannot be before this.
    if (std::ranges::any_of(m_book.recurringBlocks(), [](const RecurringBlock& rule) {
            return rule.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
        })) {
        // Can only shorten the validity: with the next change at 18:00 and a limit within reach at
        // 17:20, the judgement ends at 17:20. If no limit can be reached, 18:00 stands.
        if (const std::optional<Date> reach =
                earliestUsageLimitReach(m_book.recurringBlocks(), m_book.appGroups(), usage.figures(), now))
            judgement.validUntil = std::min(judgement.validUntil, *reach);
    }
    // A window's queued unlock falls due at the end of the occurrence of the local day, which moves at midnight.
    if (std::ranges::any_of(m_book.recurringBlocks(), [](const RecurringBlock& rule) {
            return rule.strictUnlockRequestedAt && countsBreaksPerWindow(rule.condition);
        })) {
        // The start of the next calendar day, regardless of the hour at which the usage day
        // begins. Asking the calendar, rather than adding 24 hours, keeps this right on days when
        // the clocks change.
        const Calendar& calendar = m_day.calendar();
        judgement.validUntil = std::min(judgement.validUntil, calendar.startOfDay(calendar.localDate(now).addDays(1)));
    }
    return judgement;
}

// Tells whether a judgement may be used again at the given instant. The validity includes its
// start but not its end: one valid until 17:20 no longer holds at 17:20 sharp. A clock set back to
// before the judgement ends it too. The tests on instants come first and can spare the comparison
// of the lists.
bool RuleEditor::stillHolds(const Judgement& judgement, Date now)
{
    // Lists not changed since share their data with the judgement's and compare at once.
    return now >= judgement.judgedAt && now < judgement.validUntil && now >= m_sessions.usageCountedThrough() &&
           judgement.dayStartHour == m_day.startHour() && judgement.rules == m_book.rules() &&
           judgement.activeIDs == m_book.activeRecurringBlockIDs() &&
           judgement.usageRevision == m_sessions.usageRevision();
}

// The full prologue runs first, so that expired blocks are dealt with before the break is judged.
bool RuleEditor::startBreakForSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runPrologue(now, Prologue::full);
    const Decision<SessionBlock> decision = decideSessionBlockBreak(m_book.sessionBlocks(), id, now);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    putSessionBlock(decision.value());
    commit(now, {.stampsPersistTime = true});
    return true;
}

// Starts a break in three steps: reset the daily allowance if a new usage day has begun, run the
// prologue, then judge the request. One reading of the start hour serves both the reset and the
// decision, so the two agree on which usage day it is.
bool RuleEditor::startBreakForRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    const int dayStartHour = m_day.startHour();
    // A new usage day gives usage-limit and always rules their breaks back before the allowance is judged.
    QList<RecurringBlock> reset = m_book.recurringBlocks();
    const bool didReset = resetDailyRecurringBreaksIfNeeded(reset, now, dayStartHour, m_day.calendar());
    // Stored before the prologue, which reads the rules from the book and may write them back; a
    // reset set afterwards would overwrite the unlocks applied there.
    if (didReset)
        m_book.setRecurringBlocks(reset);
    runPrologue(now, Prologue::full);
    // The reset needs a save of its own: the prologue commits only when an unlock was due, and a
    // refusal below returns without any commit.
    if (didReset)
        save();

    TodayUsage usage = m_sessions.todayUsageOnDemand(now);
    const Decision<RecurringBlock> decision = decideRecurringBlockBreak({.recurringBlocks = m_book.recurringBlocks(),
                                                                         .appGroups = m_book.appGroups(),
                                                                         .id = id,
                                                                         .now = now,
                                                                         .dayStartHour = dayStartHour,
                                                                         .calendar = m_day.calendar()},
                                                                        usage);
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    putRecurringBlock(decision.value());
    commit(now, {.stampsPersistTime = true});
    return true;
}

// Runs the unlocks-only prologue, which leaves expired blocks for others to remove. The decision
// has three outcomes: refused, accepted with nothing to store, and accepted with a changed block.
bool RuleEditor::requestStrictUnlockForSessionBlock(const QUuid& id)
{
    const Date now = this->now();
    runPrologue(now, Prologue::unlocksOnly);
    const Decision<std::optional<SessionBlock>> decision = decideSessionBlockStrictUnlock(
        m_book.sessionBlocks(), id, now, [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    // Accepted but with no block to store: the request counts as successful without a write or a
    // refresh.
    if (!decision.value())
        return true;
    putSessionBlock(*decision.value());
    commit(now, {});
    return true;
}

// Follows the same three outcomes as the session block's request. The calendar is passed as well,
// because the instant at which a recurring rule's unlock falls due can depend on the local day.
bool RuleEditor::requestStrictUnlockForRecurringBlock(const QUuid& id)
{
    const Date now = this->now();
    runPrologue(now, Prologue::unlocksOnly);
    const Decision<std::optional<RecurringBlock>> decision = decideRecurringBlockStrictUnlock(
        m_book.recurringBlocks(), id, now, m_day.calendar(), [this](Date instant) { return timeOfDayText(instant); });
    if (decision.isRefused())
        return refuse(decision.refusalMessage());
    if (!decision.value())
        return true;
    putRecurringBlock(*decision.value());
    commit(now, {});
    return true;
}

bool RuleEditor::isSessionBlockStrictLocked(const SessionBlock& block) const
{
    return vesper::isSessionBlockStrictLocked(block, now());
}

// An unknown ID reads as no break. The pointer leads into the book's own list, so it is used at
// once and not kept across a change.
bool RuleEditor::isBreakActiveForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(m_book.sessionBlocks(), id);
    return block && isBreakActive(*block, now());
}

// Gives 0 for an unknown ID, which a caller cannot tell from a block whose breaks are used up.
qint64 RuleEditor::remainingBreaksForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(m_book.sessionBlocks(), id);
    return block ? remainingBreaks(block->breakLimitCount, block->breaksUsedCount) : 0;
}

double RuleEditor::remainingBreakTimeForSessionBlock(const QUuid& id) const
{
    const SessionBlock* block = findSessionBlock(m_book.sessionBlocks(), id);
    return block ? remainingBreakTime(block->activeBreakUntil, now()) : 0;
}

// Looks up the rule and leaves the answer to the overload below, which also takes the active set
// and today's usage into account.
bool RuleEditor::isBreakActiveForRecurringBlock(const QUuid& id)
{
    const RecurringBlock* rule = findRecurringBlock(m_book.recurringBlocks(), id);
    return rule && isBreakActiveForRecurringBlock(*rule);
}

qint64 RuleEditor::remainingBreaksForRecurringBlock(const QUuid& id) const
{
    const RecurringBlock* rule = findRecurringBlock(m_book.recurringBlocks(), id);
    return rule ? remainingBreaks(rule->breakLimitCount, rule->breaksUsedCount) : 0;
}

double RuleEditor::remainingBreakTimeForRecurringBlock(const QUuid& id) const
{
    const RecurringBlock* rule = findRecurringBlock(m_book.recurringBlocks(), id);
    return rule ? remainingBreakTimeForRecurringBlock(*rule) : 0;
}

bool RuleEditor::isBreakActiveForRecurringBlock(const RecurringBlock& rule)
{
    return isRecurringBreakActive(rule, now());
}

// Looks at nothing but the end of the break and the clock. Whether the rule is in force is not
// considered here, in contrast to isRecurringBreakActive.
double RuleEditor::remainingBreakTimeForRecurringBlock(const RecurringBlock& rule) const
{
    return remainingBreakTime(rule.activeBreakUntil, now());
}

// An empty result means there is no change to record; the stored records are then neither replaced
// nor saved.
void RuleEditor::recordRecommendationOutcome(const QUuid& id, DailyRecommendationRecord::Outcome outcome)
{
    std::optional<QList<DailyRecommendationRecord>> records =
        recordingRecommendationOutcome(m_book.dailyRecommendationRecords(), id, outcome, now());
    if (!records)
        return;
    m_book.setDailyRecommendationRecords(std::move(*records));
    save();
}

// The book holds one latest event, which a new one replaces. A message that yields no event leaves
// the earlier one in place. No save follows here.
void RuleEditor::recordAgentContextEvent(const QString& message)
{
    if (std::optional<AgentContextEvent> event = makeAgentContextEvent(message, QUuid::createUuid(), now()))
        m_book.setLatestAgentContextEvent(std::move(event));
}

// The same instant ends the period and closes the running usage, so the two cannot disagree about
// the last moments.
QList<BlockSuggestion> RuleEditor::weeklyBlockSuggestions(qsizetype maximumCount, double minimumDuration)
{
    const Date now = this->now();
    const DateInterval period{now - kWeeklySuggestionPeriod, now};
    return vesper::weeklyBlockSuggestions(m_sessions.targetUsageIncludingActive(period, now), maximumCount,
                                          minimumDuration, m_book.appBundleIdentifier());
}

// Lists each application found in the recorded usage once, in the order of the totals. The first
// total for a bundle identifier supplies the name: with two totals for the same identifier, named
// Mail and Post, the list shows Mail. Totals without an identifier and the app itself are left
// out.
QList<GroupAppTarget> RuleEditor::applicationsSeenInUse()
{
    const Date now = this->now();
    QList<GroupAppTarget> applications;
    QSet<QString> seen;
    const std::optional<QString> own = m_book.appBundleIdentifier();
    for (const TargetUsageTotal& total : m_sessions.targetUsageIncludingActive({Date::distantPast(), now}, now)) {
        if (total.bundleIdentifier.isEmpty() || (own && total.bundleIdentifier == *own) ||
            seen.contains(total.bundleIdentifier))
            continue;
        seen.insert(total.bundleIdentifier);
        // An application without a recorded name is listed under its bundle identifier, so no
        // entry has a blank name.
        applications.append({total.appName.isEmpty() ? total.bundleIdentifier : total.appName, total.bundleIdentifier});
    }
    return applications;
}

// The daily recommendation's records: what the run staged, its expiry at the next recommendation day, and the
// recent history the run reads back.

void RuleEditor::clearLatestAgentContextEvent(const QUuid& id)
{
    // The ID guards an event that arrived in the meantime: a run that read event 1 must not clear
    // event 2, which has since taken its place.
    const std::optional<AgentContextEvent>& event = m_book.latestAgentContextEvent();
    if (event && event->id == id)
        m_book.setLatestAgentContextEvent(std::nullopt);
}

// Marks suggestions still unanswered from before the given instant as ignored and returns their
// IDs. With a limit of 04:00, one made at 03:59 expires and one made at 04:00 stays. The first
// pass just collects, so with nothing stale there is no copy and no save.
QSet<QUuid> RuleEditor::expireStaleDailyRecommendationRecords(Date before)
{
    QSet<QUuid> expired;
    for (const DailyRecommendationRecord& record : m_book.dailyRecommendationRecords()) {
        if (record.outcome == DailyRecommendationRecord::Outcome::suggested && record.createdAt < before)
            expired.insert(record.id);
    }
    if (expired.isEmpty())
        return expired;
    const Date now = this->now();
    QList<DailyRecommendationRecord> records = m_book.dailyRecommendationRecords();
    for (DailyRecommendationRecord& record : records) {
        if (expired.contains(record.id)) {
            record.outcome = DailyRecommendationRecord::Outcome::ignored;
            record.resolvedAt = now;
        }
    }
    // Pruning may drop a record that was marked just now, if it is old enough; its ID is still
    // among those returned.
    m_book.setDailyRecommendationRecords(pruneRecords(records, kDailyRecommendationRetentionDays, now));
    save();
    return expired;
}

// Removing a stored record with the same ID first keeps IDs unique and makes storing twice
// harmless. A replaced record moves to the end of the list.
void RuleEditor::storeDailyRecommendationRecord(const DailyRecommendationRecord& record)
{
    QList<DailyRecommendationRecord> records = m_book.dailyRecommendationRecords();
    records.removeIf([&](const DailyRecommendationRecord& stored) { return stored.id == record.id; });
    records.append(record);
    m_book.setDailyRecommendationRecords(pruneRecords(records, kDailyRecommendationRetentionDays, now()));
    save();
}

// Filters a copy for the caller; the stored records keep their own retention period.
QList<DailyRecommendationRecord> RuleEditor::recentDailyRecommendationRecords(qint64 days) const
{
    return pruneRecords(m_book.dailyRecommendationRecords(), days, now());
}

QList<BlockRuleEventRecord> RuleEditor::recentBlockRuleEventRecords(qint64 days) const
{
    return pruneRecords(m_book.blockRuleEventRecords(), days, now());
}

// Formats an instant as local time by the usage day's calendar. It is also handed to the decisions
// as a callback, so refusal texts and banners show times alike.
QString RuleEditor::timeOfDayText(Date instant) const
{
    return shortTimeText(m_day.calendar().localTime(instant));
}

// Passes each strict protection in force to the visitor, session blocks first, then recurring
// rules. The visitor has to accept both types and returns false to stop the whole walk. As a
// template defined in this source, it can be instantiated only from here.
template <typename Visit> void RuleEditor::visitAlwaysOnProtections(Date now, Visit&& visit)
{
    for (const SessionBlock& block : m_book.sessionBlocks()) {
        // A block that ends exactly now no longer counts. An unlock that has fallen due counts as
        // done even if the book does not show it yet, because this walk runs no prologue.
        if (block.blockedUntil > now && block.strictMode && !isStrictUnlockDue(queuedStrictUnlockDate(block), now)) {
            if (!visit(block))
                return;
        }
    }

    // Decides whether today's usage has to be read at all. Without an enabled strict usage-limit
    // rule, the rules below are judged with an empty UsagePair.
    const bool needsUsage = std::ranges::any_of(m_book.recurringBlocks(), [](const RecurringBlock& block) {
        return block.isEnabled && block.strictMode &&
               block.condition.kind() == RecurringBlock::Condition::Kind::usageLimit;
    });
    std::optional<UsagePair> usage;
    for (const RecurringBlock& block : m_book.recurringBlocks()) {
        if (!block.strictMode || isStrictUnlockDue(queuedStrictUnlockDate(block, now, m_day.calendar()), now))
            continue;
        // Today's usage is read once, and only when a strict rule gets this far.
        if (!usage)
            usage = needsUsage ? m_sessions.todayUsage(now) : UsagePair();
        if (!isRecurringBlockInForce(block, now, m_book.appGroups(), *usage, m_day.calendar()))
            continue;
        if (!visit(block))
            return;
    }
}

QStringList RuleEditor::alwaysOnProtectionDescriptions(Date now)
{
    const auto groupName = [this](const QUuid& groupID) { return vesper::groupName(m_book.appGroups(), groupID); };
    QStringList lines;
    visitAlwaysOnProtections(now, [&](const auto& block) {
        // Chosen at compile time for each type: the branch not taken is not instantiated, so a
        // session block needs no condition and a recurring rule no blockedUntil.
        if constexpr (std::is_same_v<std::decay_t<decltype(block)>, SessionBlock>)
            lines.append(groupName(block.groupID) + QStringLiteral(" one-time strict block until ") +
                         timeOfDayText(block.blockedUntil));
        else
            lines.append(groupName(block.groupID) + u' ' + displayDescription(block.condition));
        return true;
    });
    return lines;
}

bool RuleEditor::hasAlwaysOnProtection(Date now)
{
    // The window asks at every refresh: the first protection answers, without a text for any.
    bool found = false;
    visitAlwaysOnProtections(now, [&](const auto&) {
        found = true;
        return false;
    });
    return found;
}

// True through the user's setting or through a protection in force, so it can hold while the
// setting is off. With the setting on, the rules are not walked.
bool RuleEditor::isAlwaysOnEffective()
{
    return m_book.hardBlockSettings().alwaysOnEnabled || hasAlwaysOnProtection(now());
}

// Without protections the text describes what the mode does; otherwise it lists each protection on
// a line of its own. Whether the setting is on makes no difference to the choice.
QString RuleEditor::alwaysOnExplanationText()
{
    const QStringList protections = alwaysOnProtectionDescriptions(now());
    if (protections.isEmpty()) {
        return QStringLiteral("When enabled, Vesperan relaunches automatically if you try to quit it. "
                              "The app can't be closed until this mode is turned off.");
    }
    QStringList lines;
    for (const QString& protection : protections)
        lines.append(QStringLiteral("• ") + protection);
    return QStringLiteral("Vesperan cannot be turned off right now because these protections are keeping it "
                          "always on:\n\n") +
           lines.join(u'\n');
}

// More than a question: during a hard lock it also shows the banner, so call it when a change is
// about to be made and not merely to enable a control.
bool RuleEditor::canChangeHardBlockSettings(Date now)
{
    if (const std::optional<Date> lockEnd = m_book.hardLockActiveUntil(now)) {
        m_errors.show(QStringLiteral("Hard lock active until ") + timeOfDayText(*lockEnd) +
                      QStringLiteral(". Removing targets and settings changes are disabled."));
        return false;
    }
    return true;
}

// Unchanged settings are neither stored nor saved. A real change is persisted, but no refresh of
// the loop is asked for here.
void RuleEditor::applyHardBlockSettingsChange(HardBlockSettings settings)
{
    if (settings == m_book.hardBlockSettings())
        return;
    m_book.setHardBlockSettings(std::move(settings));
    save();
}

void RuleEditor::setAlwaysOnEnabled(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = m_book.hardBlockSettings();
    // Starting with all three off, enabling turns all three on. Disabling afterwards clears just
    // this one, and the other two keep their values until they are changed themselves.
    settings.alwaysOnEnabled = enabled;
    // Always-on is pointless without the lock and the quit guard, so it turns both on (never off).
    settings.lockModeEnabled = enabled || settings.lockModeEnabled;
    settings.preventQuitDuringBlock = enabled || settings.preventQuitDuringBlock;
    applyHardBlockSettingsChange(settings);
}

void RuleEditor::setLockModeEnabled(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = m_book.hardBlockSettings();
    settings.lockModeEnabled = enabled;
    applyHardBlockSettingsChange(settings);
}

void RuleEditor::setPreventQuitDuringBlock(bool enabled)
{
    if (!canChangeHardBlockSettings(now()))
        return;
    HardBlockSettings settings = m_book.hardBlockSettings();
    settings.preventQuitDuringBlock = enabled;
    applyHardBlockSettingsChange(settings);
}

void RuleEditor::setRecurringRuleTemporaryDisableMinutes(qint64 minutes)
{
    HardBlockSettings settings = m_book.hardBlockSettings();
    settings.recurringRuleTemporaryDisableMinutes = minutes;
    applyHardBlockSettingsChange(settings);
}

std::optional<QString> RuleEditor::removeHardLockRelaunchAgent()
{
    return m_relaunch.removeNow();
}

// Decides on quitting and shows the reason when it refuses. Expired blocks are removed first so
// that a finished one cannot hold the app open. Strict protections and always-on refuse before the
// quit guard is looked at, so switching the guard off does not override them. If several
// protections hold, the banner names the first.
bool RuleEditor::shouldAllowQuit()
{
    const Date now = this->now();
    m_loop.removeExpiredBlocks(now);
    const QStringList protections = alwaysOnProtectionDescriptions(now);
    if (!protections.isEmpty()) {
        m_errors.show(QStringLiteral("Vesperan must stay open right now: ") + protections.first());
        return false;
    }
    if (m_book.hardBlockSettings().alwaysOnEnabled) {
        m_errors.show(QStringLiteral("Always On is enabled. Turn it off to quit Vesperan."));
        return false;
    }
    // From here on, only a hard lock could still refuse, and it does so just when the quit guard
    // is on.
    if (!m_book.hardBlockSettings().preventQuitDuringBlock)
        return true;
    if (const std::optional<Date> lockEnd = m_book.hardLockActiveUntil(now)) {
        m_errors.show(QStringLiteral("Lock active until ") + timeOfDayText(*lockEnd) +
                      QStringLiteral(". Quit prevented."));
        return false;
    }
    return true;
}

} // namespace vesper::tracker
