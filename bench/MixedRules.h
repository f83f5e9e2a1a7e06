#pragma once

#include "tracker/AppUsageTracker.h"

#include <QList>
#include <QString>
#include <QStringList>

/// `count` groups of ten applications, eight hosts and two keywords, under no rule yet (the first also holds
/// `firstGroupApps`).
inline void seedGroups(vesper::AppUsageTracker& tracker, int count,
                       const QList<vesper::GroupAppTarget>& firstGroupApps = {})
{
    using namespace vesper;
    for (int group = 0; group < count; ++group) {
        QList<GroupAppTarget> apps = group == 0 ? firstGroupApps : QList<GroupAppTarget>{};
        for (int app = 0; app < 10; ++app) {
            const QString id = QStringLiteral("org.blocked%1.app%2").arg(group).arg(app);
            apps.append({id, id});
        }
        QStringList hosts;
        for (int host = 0; host < 8; ++host)
            hosts.append(QStringLiteral("site%1-%2.example").arg(group).arg(host));
        tracker.rules().createAppGroup(QStringLiteral("Group %1").arg(group), apps, hosts,
                                       {QStringLiteral("word%1a").arg(group), QStringLiteral("word%1b").arg(group)},
                                       false);
    }
}

/// `count` groups of ten applications, eight hosts and two keywords (the first also holds `firstGroupApps`), under
/// the rules people use, so that a kind of rule that costs at a switch or at rest shows in the figures: a third
/// daily usage limits, a third schedules, a sixth always in force and a sixth one-time blocks of a year; three in
/// four strict. The first group is under a strict one-time block, so that its applications are always blocked.
inline void seedMixedRules(vesper::AppUsageTracker& tracker, int count,
                           const QList<vesper::GroupAppTarget>& firstGroupApps = {})
{
    using namespace vesper;
    seedGroups(tracker, count, firstGroupApps);
    const QList<AppGroup> groups = tracker.appGroups();
    for (qsizetype index = 0; index < groups.size(); ++index) {
        const QUuid id = groups.at(index).id;
        const bool strict = index % 4 != 3;
        const int minute = static_cast<int>(index * 37 % 1440);
        switch (index % 6) {
        case 0:
            tracker.rules().startSessionBlock(id, 365 * 86400.0, true, 0, 0);
            break;
        case 1:
        case 4:
            tracker.rules().createRecurringBlock(
                id, RecurringBlock::Condition::usageLimit(15 + static_cast<qint64>(index % 90)), strict, 5, 2);
            break;
        case 2:
        case 5:
            tracker.rules().createRecurringBlock(
                id,
                RecurringBlock::Condition::scheduled({minute, (minute + 90 + static_cast<int>(index % 240)) % 1440}),
                strict, 5, 2);
            break;
        default:
            tracker.rules().createRecurringBlock(id, RecurringBlock::Condition::always(), strict, 0, 0);
            break;
        }
    }
}
