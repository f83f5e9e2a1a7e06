/*
 * Holds the blocking rules and the rows in force, and carries them between one stored document,
 * the evaluation pass and the published fields. At a start, load decodes the document, restores it
 * and publishes the result. After that evaluationInput hands the state to a pass, applyEvaluation
 * publishes what the pass found, and persist writes the document when it matters. The lock and
 * expiry queries work from values derived from the rows and cached, so a change of the rows must
 * go through setRows or be followed by forgetRowDerivations.
 */
#include "tracker/RuleBook.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/LockHorizon.h"
#include "model/PersistedBlockingState.h"
#include "model/SortOrders.h"
#include "platform/Json.h"
#include "platform/KeyValueStore.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/WebsiteAddress.h"

namespace vesper::tracker {

namespace {

// The flag is raised when a value is dropped and otherwise left as it was, so several calls can
// share one flag that the caller starts at false. The kept values stay in their order.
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

} // namespace

bool differsOnlyInRollingRows(const PersistedBlockingState& saved, const PersistedBlockingState& current, Date now)
{
    if (!rowsDifferOnlyInRollingEnds(saved.blockedApps, current.blockedApps, now) ||
        !rowsDifferOnlyInRollingEnds(saved.blockedWebsites, current.blockedWebsites, now))
        return false;
    // The rows were judged above. With the saved ones copied over the current ones, the equality
    // test speaks for the remaining fields alone.
    PersistedBlockingState rest = current;
    rest.blockedApps = saved.blockedApps;
    rest.blockedWebsites = saved.blockedWebsites;
    return rest == saved;
}

// The store, day, error report and publisher are kept by pointer or reference and not owned, so
// they must outlive the rule book.
RuleBook::RuleBook(platform::KeyValueStore* store, UsageDay& day, std::optional<QString> appBundleIdentifier,
                   ErrorReport& errors, const FieldPublisher& publisher)
    : m_store(store), m_day(day), m_appBundleIdentifier(std::move(appBundleIdentifier)), m_errors(errors),
      m_publisher(publisher)
{
}

void RuleBook::setRules(const BlockRules& rules)
{
    setAppGroups(rules.appGroups);
    setSessionBlocks(rules.sessionBlocks);
    setRecurringBlocks(rules.recurringBlocks);
}

void RuleBook::setRows(const BlockedRows& rows)
{
    m_publisher.publish(m_blockedApps, rows.apps, Field::BlockedApps);
    m_publisher.publish(m_blockedWebsites, rows.websites, Field::BlockedWebsites);
    // Comes after both lists are in place, so that a value derived from here on is made from the
    // new rows.
    forgetRowDerivations();
}

// The three values are filled by const getters when asked, and emptying them makes the next call
// work them out again. A reference obtained earlier from hardBlockedApplications or lockedRowEnds
// is no longer valid after this.
void RuleBook::forgetRowDerivations()
{
    m_hardBlockedApplications.reset();
    m_lockedRowEnds.reset();
    m_earliestRowEnd.reset();
}

// This setter and the ones below publish but do not save, so the caller decides when to persist.
// They leave the cached row values alone, which are made from the rows and the hard-block targets
// only.
void RuleBook::setAppGroups(QList<AppGroup> groups)
{
    m_publisher.publish(m_appGroups, std::move(groups), Field::AppGroups);
}

void RuleBook::setSessionBlocks(QList<SessionBlock> blocks)
{
    m_publisher.publish(m_sessionBlocks, std::move(blocks), Field::SessionBlocks);
}

void RuleBook::setRecurringBlocks(QList<RecurringBlock> blocks)
{
    m_publisher.publish(m_recurringBlocks, std::move(blocks), Field::RecurringBlocks);
}

void RuleBook::setHardBlockSettings(HardBlockSettings settings)
{
    m_publisher.publish(m_hardBlockSettings, std::move(settings), Field::HardBlockSettings);
}

void RuleBook::setDailyRecommendationRecords(QList<DailyRecommendationRecord> records)
{
    m_publisher.publish(m_dailyRecommendationRecords, std::move(records), Field::DailyRecommendationRecords);
}

void RuleBook::setBlockRuleEventRecords(QList<BlockRuleEventRecord> records)
{
    m_publisher.publish(m_blockRuleEventRecords, std::move(records), Field::BlockRuleEventRecords);
}

void RuleBook::setLatestAgentContextEvent(std::optional<AgentContextEvent> event)
{
    m_publisher.publish(m_latestAgentContextEvent, std::move(event), Field::LatestAgentContextEvent);
}

void RuleBook::persist(Date now)
{
    if (!m_store)
        return;
    // Only the fact that a save is due is kept, not the state. However many calls arrive during
    // the hold, saveIfHeldBack makes one call, which writes the state of that later moment.
    if (m_savesHeld) {
        m_heldSaveDue = true;
        return;
    }
    // Cleared before the comparison below, because a call that finds nothing worth writing settles
    // the noted save as well.
    m_heldSaveDue = false;
    // The pruned records go into the document only; the lists in memory are not assigned here.
    PersistedBlockingState state{
        .blockedApps = m_blockedApps,
        .blockedWebsites = m_blockedWebsites,
        .hardBlockTargets = m_hardBlockTargets,
        .hardBlockSettings = m_hardBlockSettings,
        .appGroups = m_appGroups,
        .sessionBlocks = m_sessionBlocks,
        .recurringBlocks = m_recurringBlocks,
        .bedtimeSettings = m_bedtimeSettings,
        .dayBoundarySettings = m_day.settings(),
        .dailyRecommendationRecords =
            pruneRecords(m_dailyRecommendationRecords, kDailyRecommendationRetentionDays, now),
        .blockRuleEventRecords = pruneRecords(m_blockRuleEventRecords, kBlockRuleEventRetentionDays, now),
    };
    // At 9:58, a row whose end moved from 10:00 to 10:05 causes no write. m_lastSaved is left
    // alone on this return, so the next comparison is still with what was written and not with the
    // state skipped here.
    if (m_lastSaved && differsOnlyInRollingRows(*m_lastSaved, state, now))
        return;
    const std::optional<QString> failure =
        m_store->setString(kBlockingStateKey, QString::fromUtf8(encodePersistedBlockingState(state)));
    // Called after a success too, with no value, so the error report hears of both outcomes.
    m_errors.reportSettingsWrite(failure);
    // After a failure nothing is kept to compare with, so the next call cannot be skipped as
    // unchanged.
    if (failure)
        m_lastSaved.reset();
    else
        m_lastSaved = state;
}

// Works on its arguments alone, so it can run ahead of load and be handed over as restoredAhead.
// The store revision is left empty here, and load refuses the result until the caller has filled
// in the revision the text was read at.
RestoredBlockingState restoreBlockingState(PersistedBlockingState state, Date now,
                                           std::optional<QString> appBundleIdentifier)
{
    bool droppedOwnEntries = false;
    // The application itself is never a target, and neither is the placeholder of "no identifier".
    const auto isOwnApp = [&](const auto& entry) {
        return isOwnApplicationTarget(entry.bundleIdentifier, appBundleIdentifier) ||
               isUnknownBundleIdentifier(entry.bundleIdentifier);
    };
    // A group that loses all its targets here still stays in the list.
    for (AppGroup& group : state.appGroups) {
        group.appTargets = removingIf(group.appTargets, isOwnApp, droppedOwnEntries);
        group.websiteHosts = removingIf(group.websiteHosts, isOwnWebsiteHost, droppedOwnEntries);
    }
    state.blockedApps = removingIf(state.blockedApps, isOwnApp, droppedOwnEntries);
    state.blockedWebsites = removingIf(
        state.blockedWebsites, [](const BlockedWebsite& row) { return isOwnWebsiteHost(row.host); }, droppedOwnEntries);
    state.hardBlockTargets = removingIf(state.hardBlockTargets, isOwnApp, droppedOwnEntries);

    bool foundDisabledBlock = false;
    QList<RecurringBlock> recurringBlocks;
    for (RecurringBlock block : state.recurringBlocks) {
        // Noted before the next line overwrites the value, since a disabled block is a reason to
        // write the document again.
        foundDisabledBlock = foundDisabledBlock || !block.isEnabled;
        block.isEnabled = true;
        recurringBlocks.append(RecurringBlock::make(block));
    }
    state.recurringBlocks = std::move(recurringBlocks);

    // Neither a changed order nor the pruning of records below asks for a save by itself.
    sortHardTargets(state.hardBlockTargets);
    sortGroups(state.appGroups);
    sortBlockedWebsites(state.blockedWebsites);
    // Read before the settings are replaced, because a stored bedtime that was on no longer
    // matches the restored state.
    const bool bedtimeWasOn = state.bedtimeSettings.isEnabled;
    // Bedtime is kept in the document but never restored: it always starts switched off.
    state.bedtimeSettings = BedtimeSettings();
    state.dailyRecommendationRecords =
        pruneRecords(state.dailyRecommendationRecords, kDailyRecommendationRetentionDays, now);
    state.blockRuleEventRecords = pruneRecords(state.blockRuleEventRecords, kBlockRuleEventRetentionDays, now);
    return {.state = std::move(state),
            .needsSave = bedtimeWasOn || droppedOwnEntries || foundDisabledBlock,
            .at = now,
            .appBundleIdentifier = std::move(appBundleIdentifier),
            .storeRevision = std::nullopt};
}

// Tries the least work first: a state restored ahead, then one decoded ahead, then the stored
// text. The published fields are touched only after one of these has succeeded, so nothingStored
// and unreadable leave them as they were.
RuleBook::LoadResult RuleBook::load(Date now, std::optional<DecodedBlockingStateText> decodedAhead,
                                    const RestoredBlockingState* restoredAhead)
{
    if (!m_store)
        return LoadResult::nothingStored;
    const std::optional<quint64> revision = m_store->revision();
    RestoredBlockingState restored;
    // The separate test that a revision is present keeps two unknown revisions from counting as
    // equal. The instant must match because pruning depends on it, and the identifier because it
    // decides which entries were dropped.
    if (restoredAhead && restoredAhead->storeRevision && restoredAhead->storeRevision == revision &&
        restoredAhead->at == now && restoredAhead->appBundleIdentifier == m_appBundleIdentifier) {
        m_lastSaved.reset();
        restored = *restoredAhead;
    } else {
        // Read at the store's present revision, the decoding holds without the text being read again (a long one is
        // held compressed).
        const bool aheadStillHeld =
            decodedAhead && decodedAhead->storeRevision && decodedAhead->storeRevision == revision;
        std::optional<QString> stored;
        if (!aheadStillHeld) {
            stored = m_store->string(kBlockingStateKey);
            if (!stored)
                return LoadResult::nothingStored;
        }
        // Reset only once there is a document to load. The first persist that reaches its
        // comparison after a load then has nothing to compare with, and writes.
        m_lastSaved.reset();
        PersistedBlockingState state;
        // The handler reads the stored text, which is present whenever something is decoded here;
        // a decoding still held is only moved.
        try {
            if (aheadStillHeld) {
                state = std::move(decodedAhead->state);
            } else {
                const QByteArray text = stored->toUtf8();
                // A changed or unknown revision does not rule out the decoding. If it was made at
                // revision 7 and the store is now at 8, it is still used when the text is the
                // same.
                if (decodedAhead && decodedAhead->text == text)
                    state = std::move(decodedAhead->state);
                else
                    state = decodePersistedBlockingState(text, now);
            }
        } catch (const json::DecodingError& error) {
            // Start from the empty state, but keep the text aside first: the next save replaces the document,
            // and the user's rules must not vanish without a trace.
            m_store->setString(kUnreadableBlockingStateKey, *stored);
            // The rules are gone from the screens until the user acts: said until the banner is dismissed.
            m_errors.addNotices({QStringLiteral("Loading blocking rules failed: ") + error.description() +
                                 QStringLiteral(" The unreadable rules were kept under \"") +
                                 kUnreadableBlockingStateKey + QStringLiteral("\".")});
            // m_lastSaved is already empty here, so the next persist is not skipped.
            return LoadResult::unreadable;
        }
        restored = restoreBlockingState(std::move(state), now, m_appBundleIdentifier);
    }

    const PersistedBlockingState& state = restored.state;
    m_publisher.publish(m_blockedApps, state.blockedApps, Field::BlockedApps);
    m_publisher.publish(m_blockedWebsites, state.blockedWebsites, Field::BlockedWebsites);
    m_publisher.publish(m_hardBlockTargets, state.hardBlockTargets, Field::HardBlockTargets);
    // The rows were published directly and not through setRows, and the hard-block targets changed
    // as well, so the cached values are dropped once all three lists are in.
    forgetRowDerivations();
    m_publisher.publish(m_hardBlockSettings, state.hardBlockSettings, Field::HardBlockSettings);
    m_publisher.publish(m_appGroups, state.appGroups, Field::AppGroups);
    m_publisher.publish(m_sessionBlocks, state.sessionBlocks, Field::SessionBlocks);
    m_publisher.publish(m_recurringBlocks, state.recurringBlocks, Field::RecurringBlocks);
    m_publisher.publish(m_bedtimeSettings, state.bedtimeSettings, Field::BedtimeSettings);
    m_day.replaceSettings(state.dayBoundarySettings);
    m_publisher.publish(m_dailyRecommendationRecords, state.dailyRecommendationRecords,
                        Field::DailyRecommendationRecords);
    m_publisher.publish(m_blockRuleEventRecords, state.blockRuleEventRecords, Field::BlockRuleEventRecords);

    // The settings from the document must be in place first, as a change pending in them is
    // applied here. The day is observed afterwards, under the settings that result.
    const bool appliedDayBoundaryChange = m_day.applyPendingChange(now);
    m_day.observeDayOf(now);
    // Nothing is written here: an applied change makes the document out of date, and the result
    // tells the caller to save.
    return restored.needsSave || appliedDayBoundaryChange ? LoadResult::loadedNeedsSave : LoadResult::loaded;
}

ActiveBlockEvaluationInput RuleBook::evaluationInput(Date now, bool evaluateUsageLimits) const
{
    return {.now = now,
            .evaluateUsageLimits = evaluateUsageLimits,
            .rules = rules(),
            .rows = rows(),
            .hardBlockTargets = m_hardBlockTargets,
            .activeRecurringBlockIDs = m_activeRecurringBlockIDs,
            .lastUsageLimitEvaluationDayStart = m_lastUsageLimitEvaluationDayStart,
            .lastAutomationStatePersistAt = m_lastAutomationStatePersistAt,
            .lockModeEnabled = m_hardBlockSettings.lockModeEnabled,
            .dayStartHour = m_day.startHour(),
            .calendar = m_day.calendar(),
            .appBundleIdentifier = m_appBundleIdentifier};
}

Date RuleBook::nextRuleChangeAt(Date now) const
{
    // A period that ends exactly now no longer counts: with an end of 14:00, a call at 14:00 works
    // the answer out from the rules.
    if (m_quietPeriod && m_quietPeriod->until > now)
        return m_quietPeriod->until;
    return nextEvaluationChange(rules(), now, m_day.startHour(), m_day.calendar());
}

void RuleBook::applyEvaluation(const ActiveBlockEvaluation& pass, bool rowsOnlyRenewed)
{
    setSessionBlocks(pass.sessionBlocks);
    setRecurringBlocks(pass.recurringBlocks);
    if (rowsOnlyRenewed && m_hardBlockedApplications) {
        // Renewed rows only grow later and harder, which the index follows without being made again.
        std::optional<HardBlockedApplications> kept = std::move(m_hardBlockedApplications);
        // setRows empties the cached index, which is why it was moved out before. The call also
        // clears the moved-from value still sitting in the member.
        setRows(pass.rows);
        // When the index cannot follow the new rows, the member stays empty and
        // hardBlockedApplications builds it anew when next asked.
        if (kept->raiseEnds(m_blockedApps))
            m_hardBlockedApplications = std::move(kept);
    } else {
        setRows(pass.rows);
    }
    m_publisher.publish(m_activeBlockEntries, pass.activeBlockEntries, Field::ActiveBlockEntries);
    m_publisher.publish(m_activeRecurringBlockIDs, pass.activeRecurringBlockIDs, Field::ActiveRecurringBlockIDs);
    // Without a value the progress published earlier stays; an empty map would replace it.
    if (pass.usageLimitProgressByRecurringBlockID) {
        m_publisher.publish(m_usageLimitProgressByRecurringBlockID, *pass.usageLimitProgressByRecurringBlockID,
                            Field::UsageLimitProgressByRecurringBlockID);
    }
    m_lastUsageLimitEvaluationDayStart = pass.lastUsageLimitEvaluationDayStart;
}

// With rows ending at 10:00 and 9:30 this gives 9:30. With no rows it gives the distant future, so
// removeExpiredRows returns at once.
Date RuleBook::earliestRowEnd() const
{
    if (!m_earliestRowEnd) {
        Date earliest = Date::distantFuture();
        for (const BlockedApp& row : m_blockedApps)
            earliest = std::min(earliest, row.blockedUntil);
        for (const BlockedWebsite& row : m_blockedWebsites)
            earliest = std::min(earliest, row.blockedUntil);
        m_earliestRowEnd = earliest;
    }
    return *m_earliestRowEnd;
}

RuleBook::ExpiredRows RuleBook::removeExpiredRows(Date now)
{
    // Strictly before, to agree with removeEndedRows, where a row ending exactly now has ended.
    // With 9:30 as the soonest end, a call at 9:29 stops here and one at 9:30 goes on.
    if (now < earliestRowEnd())
        return {};
    // A copy is edited because the lists themselves must change through setRows, which publishes
    // them and drops the cached values.
    BlockedRows current = rows();
    const ExpiredRows removed = removeEndedRows(current, now);
    if (removed.any())
        setRows(current);
    return removed;
}

RuleBook::ExpiredRows RuleBook::removeEndedRows(BlockedRows& rows, Date now)
{
    const auto expired = [now](const auto& row) { return row.blockedUntil <= now; };
    // removeIf returns how many entries it removed, which fills the two counts in order.
    return {rows.apps.removeIf(expired), rows.websites.removeIf(expired)};
}

const RuleBook::LockedRowEnds& RuleBook::lockedRowEnds() const
{
    if (!m_lockedRowEnds) {
        // Asked from the distant past and not from now, so the cached ends do not depend on when
        // they were first wanted. The callers compare them with their own instant.
        m_lockedRowEnds = LockedRowEnds{.appsEnd = latestHardLockedEnd(m_blockedApps, Date::distantPast()),
                                        .websitesEnd = latestHardLockedEnd(m_blockedWebsites, Date::distantPast())};
    }
    return *m_lockedRowEnds;
}

std::optional<Date> RuleBook::hardLockedAppsUntil(Date now) const
{
    const std::optional<Date> end = lockedRowEnds().appsEnd;
    // An empty optional compares as less than any date, so no locked row gives no value. A lock
    // ending at 12:00 is over at 12:00.
    return end > now ? end : std::nullopt;
}

std::optional<Date> RuleBook::hardLockedWebsitesUntil(Date now) const
{
    const std::optional<Date> end = lockedRowEnds().websitesEnd;
    return end > now ? end : std::nullopt;
}

const HardBlockedApplications& RuleBook::hardBlockedApplications() const
{
    // The index is made from both the rows and the targets, so code that changes either must call
    // forgetRowDerivations.
    if (!m_hardBlockedApplications)
        m_hardBlockedApplications.emplace(m_blockedApps, m_hardBlockTargets);
    return *m_hardBlockedApplications;
}

std::optional<Date> RuleBook::strictBreakLockUntil(Date now) const
{
    // The qualified name reaches the free function; the bare name would find this method. The
    // active recurring blocks come from the last applied evaluation and are not restored by load.
    return vesper::strictBreakLockUntil(m_sessionBlocks, m_recurringBlocks, m_activeRecurringBlockIDs, now,
                                        m_day.calendar());
}

std::optional<Date> RuleBook::hardLockActiveUntil(Date now) const
{
    const StrictHoldHorizon holds =
        strictHoldHorizon(m_sessionBlocks, m_recurringBlocks, m_activeRecurringBlockIDs, now, m_day.calendar());
    return lockHorizon(laterOf(hardLockedAppsUntil(now), hardLockedWebsitesUntil(now)), strictBreakLockUntil(now),
                       holds, m_hardBlockSettings.lockModeEnabled);
}

// The row ends are asked first because they are cached; the strict break is worked out afresh, and
// only when no row is locked.
bool RuleBook::isHardLockActive(Date now) const
{
    // The lock ends somewhere exactly while a locked row or a strict break runs; the strict holds only move the end.
    return hardLockedAppsUntil(now) || hardLockedWebsitesUntil(now) || strictBreakLockUntil(now);
}

BreakExemptions RuleBook::breakExemptTargets(Date now) const
{
    return vesper::breakExemptTargets(m_sessionBlocks, m_recurringBlocks, m_activeRecurringBlockIDs, m_appGroups, now);
}

} // namespace vesper::tracker
