#include "ui/rules/RulesPageModel.h"

#include "blocking/rules/BreakOperations.h"
#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/RecurringActivity.h"
#include "tracker/AppUsageTracker.h"
#include "ui/rules/RulesOrders.h"

#include <QHash>

namespace vesper::ui {

namespace {

QString groupNameIn(const QHash<QUuid, const AppGroup*>& groupsById, const QUuid& id)
{
    const AppGroup* group = groupsById.value(id);
    return group ? group->name : QStringLiteral("Deleted Group");
}

} // namespace

RulesPageModel::RulesPageModel(AppUsageTracker& tracker, QObject* parent) : QObject(parent), m_tracker(tracker)
{
    connect(&m_tracker, &AppUsageTracker::publishedFieldChanged, this, [this](AppUsageTracker::Field field) {
        using Field = AppUsageTracker::Field;
        switch (field) {
        case Field::AppGroups:
        case Field::SessionBlocks:
        case Field::RecurringBlocks:
        case Field::ActiveRecurringBlockIDs:
        case Field::UsageLimitProgressByRecurringBlockID:
        case Field::HardBlockSettings:
            emit changed();
            break;
        case Field::LastRefresh:
            refreshTimeChanged();
            break;
        default:
            break;
        }
    });
}

Date RulesPageModel::now() const
{
    return m_tracker.now();
}

const std::optional<QString>& RulesPageModel::errorMessage() const
{
    return m_tracker.errorMessage();
}

void RulesPageModel::refreshTimeChanged()
{
    // A switch publishes a new refresh time although most leave every card as it was: those skip the redraw.
    if (m_lastRead) {
        CardFacts facts = currentFacts();
        if (givesTheCardsLastRead(facts)) {
            // They give the same cards: the next refresh time is judged against these, and their judgement.
            m_lastFacts = std::move(facts);
            return;
        }
    }
    emit changed();
}

RulesPageContent RulesPageModel::content() const
{
    CardFacts facts = currentFacts();
    m_lastRead = contentOf(facts);
    m_lastFacts = std::move(facts);
    return *m_lastRead;
}

RulesPageModel::CardFacts RulesPageModel::lastFactsAt(Date now) const
{
    CardFacts facts = m_lastFacts;
    for (OneTimeBlockFacts& card : facts.oneTime) {
        card.now = now;
        card.breakSecondsLeft = remainingBreakTime(card.block.activeBreakUntil, now);
    }
    // Only the cards that count down or run a break move with the time; the others keep the time they were judged
    // at, which their content does not read, and the list stays shared with the last one.
    const auto moves = [&](const RecurringRuleFacts& card) {
        return recurringCardCountsDown(card) ||
               remainingBreakTime(card.rule.activeBreakUntil, now) != card.breakSecondsLeft;
    };
    if (std::ranges::none_of(std::as_const(facts.recurring), moves))
        return facts;
    for (RecurringRuleFacts& card : facts.recurring) {
        if (!moves(card))
            continue;
        card.now = now;
        card.breakSecondsLeft = remainingBreakTime(card.rule.activeBreakUntil, now);
        if (card.rule.strictUnlockRequestedAt)
            card.queuedUnlockDate = queuedStrictUnlockDate(card.rule, now, m_tracker.calendar());
    }
    return facts;
}

RulesPageModel::CardFacts RulesPageModel::currentFacts() const
{
    const Date now = m_tracker.now();
    if (m_lastFacts.judgement && m_lastFacts.progress == m_tracker.usageLimitProgressByRecurringBlockID() &&
        m_tracker.rules().stillHolds(*m_lastFacts.judgement, now))
        return lastFactsAt(now);

    CardFacts facts;
    ++m_rulesJudged;
    facts.judgement = m_tracker.rules().judgeRules(now);
    facts.progress = m_tracker.usageLimitProgressByRecurringBlockID();
    const QList<AppGroup>& allGroups = m_tracker.appGroups();
    QHash<QUuid, const AppGroup*> groupsById;
    groupsById.reserve(allGroups.size());
    for (const AppGroup& group : allGroups)
        groupsById.insert(group.id, &group);

    // Which groups a block still uses, gathered once instead of a search per group.
    facts.groupsInUse = groupsInUse(m_tracker.sessionBlocks(), m_tracker.recurringBlocks(), now);

    for (const SessionBlock& block : runningOneTimeBlocks(m_tracker.sessionBlocks(), now)) {
        OneTimeBlockFacts card;
        card.block = block;
        card.groupName = groupNameIn(groupsById, block.groupID);
        card.now = now;
        card.isStrictLocked = m_tracker.rules().isSessionBlockStrictLocked(block);
        card.queuedUnlockDate = queuedStrictUnlockDate(block);
        card.isOnBreak = m_tracker.rules().isBreakActiveForSessionBlock(block.id);
        card.remainingBreaks = m_tracker.rules().remainingBreaksForSessionBlock(block.id);
        card.breakSecondsLeft = m_tracker.rules().remainingBreakTimeForSessionBlock(block.id);
        facts.oneTime.append(std::move(card));
    }

    const QList<RecurringBlock>& rules = sortedRules();
    const QSet<QUuid>& activeIDs = m_tracker.activeRecurringBlockIDs();
    const QHash<QUuid, double>& progress = facts.progress;
    // The strict test may read today's usage: once for every rule of the redraw.
    const QSet<QUuid>& strictLocked = facts.judgement->strictLockedIDs;
    facts.recurring.reserve(rules.size());
    for (qsizetype index = 0; index < rules.size(); ++index) {
        const RecurringBlock& rule = rules.at(index);
        RecurringRuleFacts card;
        card.rule = rule;
        card.groupName = groupNameIn(groupsById, rule.groupID);
        // The condition's text is the same as long as the condition is.
        const bool sameCondition =
            index < m_lastFacts.recurring.size() && m_lastFacts.recurring.at(index).rule.condition == rule.condition;
        card.conditionText =
            sameCondition ? m_lastFacts.recurring.at(index).conditionText : displayDescription(rule.condition);
        card.now = now;
        card.isActive = activeIDs.contains(rule.id);
        card.isStrictLocked = strictLocked.contains(rule.id);
        card.queuedUnlockDate = queuedStrictUnlockDate(rule, now, m_tracker.calendar());
        if (progress.contains(rule.id))
            card.usageProgress = progress.value(rule.id);
        // The rule as the tracker holds it (the sorted list is a copy of its list): no search by id for each.
        card.isOnBreak = m_tracker.rules().isBreakActiveForRecurringBlock(rule);
        card.remainingBreaks = remainingBreaks(rule.breakLimitCount, rule.breaksUsedCount);
        card.breakSecondsLeft = m_tracker.rules().remainingBreakTimeForRecurringBlock(rule);
        facts.recurring.append(std::move(card));
    }
    return facts;
}

RulesPageContent RulesPageModel::contentOf(const CardFacts& facts) const
{
    RulesPageContent content;
    content.groups = groupCards(facts.groupsInUse);
    content.oneTime.reserve(facts.oneTime.size());
    for (const OneTimeBlockFacts& card : facts.oneTime)
        content.oneTime.append({card.block, oneTimeCardContent(card)});
    content.recurring.reserve(facts.recurring.size());
    // The last facts at a new time: a card that counts nothing down is the one last read.
    const bool sameRules = m_lastRead && facts.recurring.isSharedWith(m_lastFacts.recurring) &&
                           m_lastRead->recurring.size() == facts.recurring.size();
    m_ruleCardsMade += facts.oneTime.size();
    for (qsizetype index = 0; index < facts.recurring.size(); ++index) {
        const RecurringRuleFacts& card = facts.recurring.at(index);
        if (sameRules && !recurringCardCountsDown(card)) {
            content.recurring.append(m_lastRead->recurring.at(index));
            continue;
        }
        content.recurring.append({card.rule, recurringCardContent(card)});
        ++m_ruleCardsMade;
    }
    return content;
}

namespace {

/// The facts are those of the other moment but for the time.
template <class Facts> bool sameButTheTime(Facts facts, const Facts& other)
{
    facts.now = other.now;
    return facts == other;
}

} // namespace

bool RulesPageModel::givesTheCardsLastRead(const CardFacts& facts) const
{
    const RulesPageContent& last = *m_lastRead;
    const QList<GroupCard> groups = groupCards(facts.groupsInUse);
    if (!groups.isSharedWith(last.groups) && groups != last.groups)
        return false;
    if (facts.oneTime.size() != last.oneTime.size() || facts.recurring.size() != last.recurring.size())
        return false;
    // A one-time card counts its minutes down: it is made again when a minute it shows moves, or its facts do. The
    // last facts give the cards last read, card for card.
    const bool lastFactsAligned = m_lastFacts.oneTime.size() == last.oneTime.size();
    for (qsizetype index = 0; index < facts.oneTime.size(); ++index) {
        const OneTimeBlockFacts& card = facts.oneTime.at(index);
        if (lastFactsAligned && oneTimeCardsShowTheSame(card, m_lastFacts.oneTime.at(index)))
            continue;
        ++m_ruleCardsMade;
        if (card.block != last.oneTime.at(index).block || oneTimeCardContent(card) != last.oneTime.at(index).content)
            return false;
    }
    // The last facts at a new time share their list while no card moved with the time.
    const bool sameRules = facts.recurring.isSharedWith(m_lastFacts.recurring);
    for (qsizetype index = 0; index < facts.recurring.size(); ++index) {
        const RecurringRuleFacts& card = facts.recurring.at(index);
        if (!recurringCardCountsDown(card) && (sameRules || sameButTheTime(card, m_lastFacts.recurring.at(index))))
            continue;
        ++m_ruleCardsMade;
        if (card.rule != last.recurring.at(index).rule ||
            recurringCardContent(card) != last.recurring.at(index).content)
            return false;
    }
    return true;
}

const QList<RecurringBlock>& RulesPageModel::sortedRules() const
{
    const QList<RecurringBlock>& rules = m_tracker.recurringBlocks();
    if (!m_sortedRules || !m_sortedRules->first.isSharedWith(rules)) {
        QList<RecurringBlock> sorted = rules;
        sortRecurringBlocks(sorted);
        m_sortedRules.emplace(rules, std::move(sorted));
    }
    return m_sortedRules->second;
}

QList<GroupCard> RulesPageModel::groupCards(const QSet<QUuid>& used) const
{
    const QList<AppGroup>& allGroups = m_tracker.appGroups();
    if (m_groupCards && m_groupCards->groups.isSharedWith(allGroups) && m_groupCards->used == used)
        return m_groupCards->cards;
    QList<AppGroup> groups = allGroups;
    sortGroupsByRecentChange(groups);
    QList<GroupCard> cards;
    cards.reserve(groups.size());
    for (const AppGroup& group : groups)
        cards.append({group, groupRowContent(group, !used.contains(group.id))});
    m_groupCards = GroupCards{allGroups, used, cards};
    return cards;
}

std::optional<RecurringBlock> RulesPageModel::recurringBlock(const QUuid& id) const
{
    for (const RecurringBlock& rule : m_tracker.recurringBlocks()) {
        if (rule.id == id)
            return rule;
    }
    return std::nullopt;
}

RuleOptionsAvailability RulesPageModel::ruleOptionsAvailability(const RecurringBlock& rule) const
{
    return ui::ruleOptionsAvailability(rule.strictMode,
                                       m_tracker.rules().isRecurringBlockStrictLocked(rule, m_tracker.now()),
                                       m_tracker.rules().isBreakActiveForRecurringBlock(rule.id));
}

qint64 RulesPageModel::temporaryDisableMinutes() const
{
    return m_tracker.hardBlockSettings().recurringRuleTemporaryDisableMinutes;
}

void RulesPageModel::toggleAppGroups()
{
    m_groupsExpanded = !m_groupsExpanded;
    emit changed();
}

void RulesPageModel::toggleBlockRules()
{
    m_rulesExpanded = !m_rulesExpanded;
    emit changed();
}

void RulesPageModel::startBreakForSessionBlock(const QUuid& id)
{
    m_tracker.rules().startBreakForSessionBlock(id);
}

void RulesPageModel::startBreakForRecurringBlock(const QUuid& id)
{
    m_tracker.rules().startBreakForRecurringBlock(id);
}

void RulesPageModel::requestUnlockForSessionBlock(const QUuid& id)
{
    m_tracker.rules().requestStrictUnlockForSessionBlock(id);
}

void RulesPageModel::requestUnlockForRecurringBlock(const QUuid& id)
{
    m_tracker.rules().requestStrictUnlockForRecurringBlock(id);
}

void RulesPageModel::temporarilyDisableRule(const QUuid& id)
{
    // The length is read at the click: the settings may have changed since the options opened.
    m_tracker.rules().temporarilyDisableRecurringBlock(id, temporaryDisableMinutes());
}

bool RulesPageModel::mayDeleteGroup(const QUuid& id)
{
    if (m_tracker.rules().canDeleteAppGroup(id))
        return true;
    m_tracker.setErrorMessage(kGroupInUseMessage);
    return false;
}

void RulesPageModel::remove(const PendingDelete& item)
{
    if (const auto* block = std::get_if<SessionBlock>(&item))
        m_tracker.rules().removeSessionBlock(block->id);
    else if (const auto* rule = std::get_if<RecurringBlock>(&item))
        m_tracker.rules().removeRecurringBlock(rule->id);
    else if (const auto* group = std::get_if<AppGroup>(&item))
        m_tracker.rules().deleteAppGroup(group->id);
}

} // namespace vesper::ui
