/*
 * Creates, changes and deletes app groups along one path: take the time, let a decide function
 * judge the request, then either report the refusal and stop or publish the new list and finish
 * the operation. A refusal returns before m_appGroups is published, so the stored groups stay as
 * they were. The other methods answer questions about a group from the same stored rules.
 */
#include "tracker/AppUsageTracker.h"

#include "blocking/rules/GroupOperations.h"
#include "blocking/rules/GroupStrictLock.h"

namespace vesper {

bool AppUsageTracker::createAppGroup(const QString& name, const QList<GroupAppTarget>& appTargets,
                                     const QStringList& websiteHosts, const QStringList& websiteKeywords,
                                     bool blocksAdultSites)
{
    // One reading of the clock serves both the decision and the finish. The qualifier is needed
    // because the local variable hides the method of the same name.
    const Date now = this->now();
    const AppGroupRequest request{name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites};
    // The new id goes into the decision, which returns a finished group; after a refusal the id is
    // simply dropped.
    const Decision<AppGroup> decision =
        decideAppGroupCreation(m_appGroups, request, m_appBundleIdentifier, QUuid::createUuid(), now);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    // The group is stored in a copy, so that the member is replaced in one step by publish.
    QList<AppGroup> groups = m_appGroups;
    storeAppGroup(groups, decision.value());
    publish(m_appGroups, groups, Field::AppGroups);
    finishRuleOperation(now, false, true);
    return true;
}

bool AppUsageTracker::updateAppGroup(const QUuid& id, const QString& name, const QList<GroupAppTarget>& appTargets,
                                     const QStringList& websiteHosts, const QStringList& websiteKeywords,
                                     std::optional<bool> blocksAdultSites)
{
    const Date now = this->now();
    // Unlike creation and deletion, an update is also judged by today's usage, taken for the same
    // now as the rest of the request.
    TodayUsage usage = todayUsage(now);
    const Decision<AppGroup> decision =
        decideAppGroupUpdate({.id = id,
                              .request = {name, appTargets, websiteHosts, websiteKeywords, blocksAdultSites},
                              .rules = blockRules(),
                              .now = now,
                              .calendar = m_calendar,
                              .appBundleIdentifier = m_appBundleIdentifier},
                             usage);
    if (decision.isRefused())
        return refuseRuleOperation(decision.refusalMessage());
    QList<AppGroup> groups = m_appGroups;
    storeAppGroup(groups, decision.value());
    publish(m_appGroups, groups, Field::AppGroups);
    finishRuleOperation(now, false, true);
    return true;
}

void AppUsageTracker::deleteAppGroup(const QUuid& id)
{
    const Date now = this->now();
    // The accepted value is the whole list to keep, not a single group, so it is published without
    // further editing.
    const Decision<QList<AppGroup>> decision = decideAppGroupDeletion(id, blockRules(), now);
    if (decision.isRefused()) {
        // The method returns nothing, so a refusal reaches the user only through this call.
        refuseRuleOperation(decision.refusalMessage());
        return;
    }
    publish(m_appGroups, decision.value(), Field::AppGroups);
    finishRuleOperation(now, false, true);
}

bool AppUsageTracker::canDeleteAppGroup(const QUuid& id) const
{
    // Without the namespace the name would find this method instead of the free function. The
    // answer holds for the moment of the call, and deleteAppGroup decides again with its own time.
    return vesper::canDeleteAppGroup(id, blockRules(), now());
}

QString AppUsageTracker::groupName(const QUuid& id) const
{
    return vesper::groupName(m_appGroups, id);
}

bool AppUsageTracker::isGroupStrictLocked(const QUuid& groupID, Date now)
{
    TodayUsage usage = todayUsage(now);
    return vesper::isGroupStrictLocked(groupID, blockRules(), now, m_calendar, usage);
}

} // namespace vesper
