#pragma once

#include "model/BlockModel.h"
#include "tracking/AppUsageSession.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesper {

/// Seconds of use in one usage day: by bundle identifier exactly as recorded, and by lower-cased website host.
struct UsagePair
{
    QHash<QString, double> appUsage{};
    QHash<QString, double> websiteUsage{};
};

/// Clips the sessions to the interval and adds up their seconds by application and by website host.
UsagePair accumulateUsage(const QList<AppUsageSession>& sessions, const DateInterval& interval);
/// Adds the session's seconds inside the interval to the figures, as accumulateUsage counts them.
void addUsage(UsagePair& usage, const AppUsageSession& session, const DateInterval& interval);

/// The seconds of every recorded host that equals one of the targets or lies below one; each host counts once.
double usageSeconds(const QStringList& targets, const QHash<QString, double>& websiteUsage);
/// A group's application seconds plus the seconds of its website hosts. Keywords and the adult list never count.
double usageSeconds(const AppGroup& group, const UsagePair& usage);
/// Figures of a single application (and its hosts), as the open session's second of use gives them: a group's seconds
/// compare each target with the one name instead of hashing it, for every limited group at every window switch.
struct OneApplicationUsage
{
    QString application{};
    double seconds = 0;
    QHash<QString, double> websiteUsage{};
};
/// Nothing unless the figures name exactly one application.
std::optional<OneApplicationUsage> oneApplicationUsage(const UsagePair& usage);
/// What usageSeconds finds for the same figures as a UsagePair.
double usageSeconds(const AppGroup& group, const OneApplicationUsage& usage);
/// Reached at exactly minutesPerDay x 60 seconds.
bool isUsageLimitReached(qint64 minutesPerDay, const AppGroup& group, const UsagePair& usage);
/// The same for a group's seconds already added up.
bool isUsageLimitReached(qint64 minutesPerDay, double usedSeconds);
/// The most seconds a second by which the group's usage can grow while one session is open: once for each of its
/// application targets naming the session's application, once more for its websites.
double fastestUsageGrowth(const AppGroup& group);
/// The first instant at which a usage-limit rule not used up at now can be, today's usage going on from these
/// figures at its group's fastest growth; nothing when every one is used up or none exists. Rules that are off
/// count too.
std::optional<Date> earliestUsageLimitReach(const QList<RecurringBlock>& rules, const QList<AppGroup>& groups,
                                            const UsagePair& usage, Date now);
/// The used share of the limit, 0...1.
double usageLimitProgress(qint64 minutesPerDay, const AppGroup& group, const UsagePair& usage);
/// The same for a group's seconds already added up.
double usageLimitProgress(qint64 minutesPerDay, double usedSeconds);

} // namespace vesper
