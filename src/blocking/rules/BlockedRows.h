#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/TodayUsage.h"
#include "model/BlockModel.h"
#include "model/BlockedTargets.h"
#include "model/Calendar.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesper {

// The rows of what is blocked now. Rules never rebuild them: each claim is merged into the row of its key, so
// a row carries the longest and strongest claim of every rule that named its target. Keys compare exactly.

struct BlockedRows
{
    QList<BlockedApp> apps{};
    QList<BlockedWebsite> websites{};

    bool operator==(const BlockedRows&) const = default;
};

/// Both lists in their stable orders: ending sooner first, then by name or host ignoring case.
void sortBlockedRows(BlockedRows& rows);
/// Both lists stand in their orders.
bool blockedRowsAreSorted(const BlockedRows& rows);
/// The same, but a list already in its order is not sorted again (a stable sort would leave it as it is). True when
/// some row moved.
bool sortBlockedRowsIfNeeded(BlockedRows& rows);
/// Whether rows that stood in their order and since changed only in their ends still do. Names are compared only
/// where two neighbours' ends became equal, so that rows renewed together cost no name comparison.
bool staySortedAfterEndsChanged(const BlockedRows& sortedBefore, const BlockedRows& after);

/// Whether the rows are the same but for the end times of rows still in force at now (after's end is later than
/// now): the rows of rules in force roll forward at every evaluation, and a restart computes them again.
template <typename Row> bool rowsDifferOnlyInRollingEnds(const QList<Row>& before, const QList<Row>& after, Date now)
{
    if (before.size() != after.size())
        return false;
    for (qsizetype i = 0; i < before.size(); ++i) {
        Row rolled = after.at(i);
        if (rolled.blockedUntil > now)
            rolled.blockedUntil = before.at(i).blockedUntil;
        if (!(rolled == before.at(i)))
            return false;
    }
    return true;
}

inline bool rowsDifferOnlyInRollingEnds(const BlockedRows& before, const BlockedRows& after, Date now)
{
    return rowsDifferOnlyInRollingEnds(before.apps, after.apps, now) &&
           rowsDifferOnlyInRollingEnds(before.websites, after.websites, now);
}

/// Where each target's row stands, so that the many claims of one pass find their rows without a search. Valid while
/// the rows change only through the claims made with it.
class BlockedRowIndex
{
public:
    explicit BlockedRowIndex(const BlockedRows& rows);

    /// The position of the target's first row, or -1.
    qsizetype app(const QString& bundleIdentifier) const { return m_apps.value(bundleIdentifier, -1); }
    qsizetype website(const QString& host) const { return m_websites.value(host, -1); }
    void appAppended(const QString& bundleIdentifier, qsizetype position) { m_apps.insert(bundleIdentifier, position); }
    void websiteAppended(const QString& host, qsizetype position) { m_websites.insert(host, position); }

private:
    QHash<QString, qsizetype> m_apps;
    QHash<QString, qsizetype> m_websites;
};

/// Merges one group's targets (applications, hosts, keyword pseudo-hosts, the adult-list pseudo-host) into the
/// rows: the later end wins, hard beats soft, locked if either side is; an application row takes the target's
/// name. The application itself (its configured identifier, or appBundleIdentifier ignoring case) and the
/// product's own domain are never added. True when a row was added or changed.
/// This form keeps an index up to date across many claims.
bool addBlockedTargets(BlockedRows& rows, BlockedRowIndex& index, const AppGroup& group, Date until, bool hard,
                       bool locked, const std::optional<QString>& appBundleIdentifier);
bool addBlockedTargets(BlockedRows& rows, const AppGroup& group, Date until, bool hard, bool locked,
                       const std::optional<QString>& appBundleIdentifier);

/// Where a claim on a group lands in the rows: the position of each target's row, applications and website keys in
/// the order addBlockedTargets merges them, with the name an application row takes.
struct ClaimedRows
{
    struct App
    {
        qsizetype position = -1;
        QString appName;
        bool operator==(const App&) const = default;
    };
    QList<App> apps{};
    QList<qsizetype> websites{};
    bool hard = false;
    bool locked = false;

    bool operator==(const ClaimedRows&) const = default;
};
/// The rows a claim on the group would merge into; nothing when some target has no row yet, which only the claim
/// itself can add, or an application row has another name, which the claim would change.
std::optional<ClaimedRows> claimedRows(const BlockedRows& rows, const BlockedRowIndex& index, const AppGroup& group,
                                       bool hard, bool locked, const std::optional<QString>& appBundleIdentifier);
/// Merges the claim into the rows it names, as addBlockedTargets would: their ends, strengths and locks change,
/// never their names. True when a row changed.
bool renewClaimedRows(BlockedRows& rows, const ClaimedRows& claim, Date until);

/// Lowers the hard rows of the groups' targets to soft and unlocked where no strict rule still holds the
/// target. Never removes a row nor touches a soft one. Usage is read only while an enabled usage-limit rule
/// exists and a hard row is there to lower. True when a row changed.
bool softenBlockedTargets(BlockedRows& rows, const QSet<QUuid>& groupIDs, const BlockRules& rules, Date now,
                          const Calendar& calendar, TodayUsage& usage);

/// Which rules in force hold a target: every one, or only the strict ones whose hold no due unlock has released.
enum class HoldingRules { any, strictOnly };
using GroupContains = std::function<bool(const AppGroup&)>;
/// Some running one-time block or recurring rule in force, not on a break and of the kind `holding` names, has a
/// group that `contains` accepts. The one walk behind every "is this target still held" question.
bool isHeldByRuleInForce(const GroupContains& contains, HoldingRules holding, const BlockRules& rules, Date now,
                         const Calendar& calendar, const UsagePair& usage);

/// A strict block in force, whose hold has not been released by a due unlock and that is not on a break,
/// names the application (exact bundle identifier).
bool isAppHeldByStrictRule(const QString& bundleIdentifier, const BlockRules& rules, Date now, const Calendar& calendar,
                           const UsagePair& usage);
/// The same for a host, keyword pseudo-host or the adult-list pseudo-host.
bool isWebsiteHeldByStrictRule(const QString& host, const BlockRules& rules, Date now, const Calendar& calendar,
                               const UsagePair& usage);

bool groupContainsApp(const AppGroup& group, const QString& bundleIdentifier);
/// The host is one of the group's hosts, the pseudo-host of one of its keywords, or the adult-list pseudo-host
/// of a group that blocks adult sites.
bool groupContainsWebsite(const AppGroup& group, const QString& host);

/// The website row keys of a group in order: its hosts, its keyword pseudo-hosts, the adult-list pseudo-host.
QStringList websiteKeys(const AppGroup& group);

} // namespace vesper
