/*
 * Measures use against per-group daily limits. Sessions are clipped and added up into seconds by
 * application and by host, a group's share is summed from those figures, and the limit tests, the
 * progress value and the forecast all build on that sum. The overloads for a single application
 * must count just as the general ones do, since callers swap one for the other.
 */
#include "blocking/rules/UsageLimits.h"

#include "tracking/HostText.h"
#include "tracking/WebsiteAddress.h"

#include <algorithm>

namespace vesper {

UsagePair accumulateUsage(const QList<AppUsageSession>& sessions, const DateInterval& interval)
{
    UsagePair usage;
    for (const AppUsageSession& session : sessions)
        addUsage(usage, session, interval);
    return usage;
}

void addUsage(UsagePair& usage, const AppUsageSession& session, const DateInterval& interval)
{
    // A session for which clipping gives nothing adds no entry at all, not even one of zero
    // seconds.
    const std::optional<AppUsageSession> clipped = session.clipped(interval);
    if (!clipped)
        return;
    const double seconds = std::max(0.0, clipped->end - clipped->start);
    usage.appUsage[clipped->bundleIdentifier] += seconds;
    // Browser time lands in both maps, so a group that lists both the browser and the site counts
    // the same seconds twice.
    if (const std::optional<QString> host = websiteHost(clipped->focusedURL))
        usage.websiteUsage[host->toLower()] += seconds;
}

double usageSeconds(const QStringList& targets, const QHash<QString, double>& websiteUsage)
{
    if (targets.isEmpty() || websiteUsage.isEmpty())
        return 0;
    // Each text normalized once, not at every pair: this runs for every limited group at every window switch.
    QStringList blocked;
    blocked.reserve(targets.size());
    for (const QString& target : targets) {
        QString normalized = normalizedHostText(target);
        // Targets that normalize to nothing are dropped, and equal ones are kept once.
        if (!normalized.isEmpty() && !blocked.contains(normalized))
            blocked.append(std::move(normalized));
    }
    double total = 0;
    for (auto it = websiteUsage.cbegin(); it != websiteUsage.cend(); ++it) {
        const QString host = normalizedHostText(it.key());
        // Asking whether any target matches counts a host once: with targets example.com and
        // news.example.com, 60 s on news.example.com add 60, not 120.
        if (std::ranges::any_of(blocked, [&](const QString& target) { return normalizedHostMatches(host, target); }))
            total += it.value();
    }
    return total;
}

double usageSeconds(const AppGroup& group, const UsagePair& usage)
{
    double appSeconds = 0;
    // An application listed twice in the group is added twice; fastestUsageGrowth relies on this.
    for (const GroupAppTarget& target : group.appTargets)
        appSeconds += usage.appUsage.value(target.bundleIdentifier, 0.0);
    return appSeconds + usageSeconds(group.websiteHosts, usage.websiteUsage);
}

std::optional<OneApplicationUsage> oneApplicationUsage(const UsagePair& usage)
{
    // Hosts play no part in this test: figures with websites but no application give nothing.
    if (usage.appUsage.size() != 1)
        return std::nullopt;
    const auto only = usage.appUsage.cbegin();
    return OneApplicationUsage{.application = only.key(), .seconds = only.value(), .websiteUsage = usage.websiteUsage};
}

double usageSeconds(const AppGroup& group, const OneApplicationUsage& usage)
{
    // Added target by target as the hashed figures are, so that the sums agree to the last bit.
    double appSeconds = 0;
    for (const GroupAppTarget& target : group.appTargets)
        appSeconds += target.bundleIdentifier == usage.application ? usage.seconds : 0.0;
    return appSeconds + usageSeconds(group.websiteHosts, usage.websiteUsage);
}

bool isUsageLimitReached(qint64 minutesPerDay, const AppGroup& group, const UsagePair& usage)
{
    return isUsageLimitReached(minutesPerDay, usageSeconds(group, usage));
}

bool isUsageLimitReached(qint64 minutesPerDay, double usedSeconds)
{
    return usedSeconds >= static_cast<double>(minutesPerDay) * 60.0;
}

double fastestUsageGrowth(const AppGroup& group)
{
    // usageSeconds adds an application's seconds once for each target naming it.
    qsizetype mostTargets = 0;
    // Only one application's session is open at a time, so the largest repeat count matters, not
    // the number of targets. A group naming one application twice and another once, with one host,
    // grows by at most 2 + 1 = 3 seconds a second.
    for (const GroupAppTarget& target : group.appTargets) {
        mostTargets = std::max(mostTargets, std::ranges::count(group.appTargets, target.bundleIdentifier,
                                                               &GroupAppTarget::bundleIdentifier));
    }
    return double(mostTargets) + (group.websiteHosts.isEmpty() ? 0.0 : 1.0);
}

std::optional<Date> earliestUsageLimitReach(const QList<RecurringBlock>& rules, const QList<AppGroup>& groups,
                                            const UsagePair& usage, Date now)
{
    std::optional<Date> first;
    for (const RecurringBlock& rule : rules) {
        // Only the kind of condition is tested here, not whether the rule is enabled.
        if (rule.condition.kind() != RecurringBlock::Condition::Kind::usageLimit)
            continue;
        const auto group = std::ranges::find(groups, rule.groupID, &AppGroup::id);
        if (group == groups.end())
            continue;
        const double growth = fastestUsageGrowth(*group);
        // With 10 minutes allowed and 420 s used, 180 s remain; at a growth of 2 the limit can be
        // reached 89.999 s from now at the earliest.
        const double remaining = double(rule.condition.minutesPerDay()) * 60.0 - usageSeconds(*group, usage);
        // A group without applications or hosts has no growth, so it is skipped before the
        // division.
        if (remaining <= 0 || growth <= 0)
            continue;
        // A millisecond early, for the rounding of the sums that add up the seconds.
        const Date reach = now + (remaining / growth - 0.001);
        if (!first || reach < *first)
            first = reach;
    }
    return first;
}

double usageLimitProgress(qint64 minutesPerDay, const AppGroup& group, const UsagePair& usage)
{
    return usageLimitProgress(minutesPerDay, usageSeconds(group, usage));
}

double usageLimitProgress(qint64 minutesPerDay, double usedSeconds)
{
    // The floor of one second keeps a limit of zero minutes from dividing by zero.
    const double limit = std::max(1.0, static_cast<double>(minutesPerDay) * 60.0);
    // Use beyond the limit stays at 1: for 45 minutes (2700 s), 675 s give 0.25 and 4000 s give 1.
    return std::clamp(usedSeconds / limit, 0.0, 1.0);
}

} // namespace vesper
