#include "ui/rules/RulesPageModel.h"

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
    if (m_lastRead && currentContent() == *m_lastRead)
        return;
    emit changed();
}

RulesPageContent RulesPageModel::content() const
{
    m_lastRead = currentContent();
    return *m_lastRead;
}

RulesPageContent RulesPageModel::currentContent() const
{
    RulesPageContent content;
    const Date now = m_tracker.now();
    const QList<AppGroup>& allGroups = m_tracker.appGroups();
    QHash<QUuid, const AppGroup*> groupsById;
    groupsById.reserve(allGroups.size());
    for (const AppGroup& group : allGroups)
        groupsById.insert(group.id, &group);

    // Which groups a block still uses, gathered once instead of a search per group.
    content.groups = groupCards(groupsInUse(m_tracker.sessionBlocks(), m_tracker.recurringBlocks(), now));

    for (const SessionBlock& block : runningOneTimeBlocks(m_tracker.sessionBlocks(), now)) {
        OneTimeBlockFacts facts;
        facts.block = block;
        facts.groupName = groupNameIn(groupsById, block.groupID);
        facts.now = now;
        facts.isStrictLocked = m_tracker.rules().isSessionBlockStrictLocked(block);
        facts.queuedUnlockDate = queuedStrictUnlockDate(block);
        facts.isOnBreak = m_tracker.rules().isBreakActiveForSessionBlock(block.id);
        facts.remainingBreaks = m_tracker.rules().remainingBreaksForSessionBlock(block.id);
        facts.breakSecondsLeft = m_tracker.rules().remainingBreakTimeForSessionBlock(block.id);
        content.oneTime.append({block, oneTimeCardContent(facts)});
    }

    QList<RecurringBlock> rules = m_tracker.recurringBlocks();
    sortRecurringBlocks(rules);
    const QSet<QUuid>& activeIDs = m_tracker.activeRecurringBlockIDs();
    const QHash<QUuid, double>& progress = m_tracker.usageLimitProgressByRecurringBlockID();
    // The strict test may read today's usage: once for every rule of the redraw.
    const QSet<QUuid> strictLocked = m_tracker.rules().strictLockedRecurringBlockIDs(now);
    for (const RecurringBlock& rule : rules) {
        RecurringRuleFacts facts;
        facts.rule = rule;
        facts.groupName = groupNameIn(groupsById, rule.groupID);
        facts.conditionText = displayDescription(rule.condition);
        facts.now = now;
        facts.isActive = activeIDs.contains(rule.id);
        facts.isStrictLocked = strictLocked.contains(rule.id);
        facts.queuedUnlockDate = queuedStrictUnlockDate(rule, now, m_tracker.calendar());
        if (progress.contains(rule.id))
            facts.usageProgress = progress.value(rule.id);
        facts.isOnBreak = m_tracker.rules().isBreakActiveForRecurringBlock(rule.id);
        facts.remainingBreaks = m_tracker.rules().remainingBreaksForRecurringBlock(rule.id);
        facts.breakSecondsLeft = m_tracker.rules().remainingBreakTimeForRecurringBlock(rule.id);
        content.recurring.append({rule, recurringCardContent(facts)});
    }
    return content;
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
