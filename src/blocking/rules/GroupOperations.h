#pragma once

#include "blocking/rules/BlockRules.h"
#include "blocking/rules/RuleDecision.h"
#include "blocking/rules/TodayUsage.h"
#include "model/BlockModel.h"
#include "model/Calendar.h"
#include "tracking/WebsiteAddress.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesper {

// The decisions behind the app group operations: what a typed target becomes, whether a group may be stored,
// changed or deleted, and the canonical form every stored group keeps (trimmed unique name; own, nameless and
// duplicate targets dropped; applications by name, hosts and keywords in plain order).

/// What rule descriptions and records call a group that no longer exists.
inline const QString kDeletedGroupName = QStringLiteral("Deleted Group");

/// A typed website as a group stores it: the host of the text read as a URL ("https://" assumed when it has no
/// scheme), lower-cased, trailing dots and one leading "www." dropped. Nothing unless every dot-separated label
/// is 1 to 63 bytes of letters, digits and inner hyphens, the host has at least two labels (or is "localhost")
/// and at most 253 bytes.
std::optional<QString> normalizedWebsiteInput(const QString& text);

/// The identifier stands for "no identifier" (empty, or the tracker's placeholder): a row for it would block every
/// application that reports none.
bool isUnknownBundleIdentifier(const QString& bundleIdentifier);

/// The application itself: its configured identifier (trimmed, any case), or the identifier the running bundle
/// reports (any case).
bool isOwnApplicationTarget(const QString& bundleIdentifier, const std::optional<QString>& appBundleIdentifier);

/// A group's targets in their stored form.
struct GroupTargets
{
    QList<GroupAppTarget> appTargets{};
    QStringList websiteHosts{};
    QStringList websiteKeywords{};

    bool isEmpty() const { return appTargets.isEmpty() && websiteHosts.isEmpty() && websiteKeywords.isEmpty(); }
    bool operator==(const GroupTargets&) const = default;
};

/// The typed targets cleaned: hosts normalised and the product's own domain dropped, keywords normalised,
/// the application itself and nameless applications dropped, the first target of each bundle identifier kept;
/// each list free of duplicates and in its stored order.
GroupTargets normalizedGroupTargets(const QList<GroupAppTarget>& appTargets, const QStringList& websiteHosts,
                                    const QStringList& websiteKeywords,
                                    const std::optional<QString>& appBundleIdentifier);

/// A group and its targets, as the group sheet or the Block Agent submits them.
struct AppGroupRequest
{
    QString name{};
    QList<GroupAppTarget> appTargets{};
    /// As typed.
    QStringList websiteHosts{};
    /// As typed.
    QStringList websiteKeywords{};
    /// Absent keeps an existing group's flag; a new group takes false.
    std::optional<bool> blocksAdultSites{};
};

/// The group to store for a create: refused for an empty name, a name another group has (ignoring case) or no
/// target at all.
Decision<AppGroup> decideAppGroupCreation(const QList<AppGroup>& groups, const AppGroupRequest& request,
                                          const std::optional<QString>& appBundleIdentifier, const QUuid& newID,
                                          Date now);

/// Everything an update of a group reads.
struct AppGroupUpdateInput
{
    QUuid id{};
    AppGroupRequest request{};
    BlockRules rules{};
    Date now{};
    Calendar calendar = Calendar::current();
    std::optional<QString> appBundleIdentifier{};
};

/// The group to store for an update. While a strict block or a running break holds the group, no application
/// may leave it (refused), removed hosts and keywords come back and the adult-site flag stays on. Today's usage
/// is read only to decide that hold, and only for the group's usage-limit rules.
Decision<AppGroup> decideAppGroupUpdate(const AppGroupUpdateInput& input, TodayUsage& usage);

/// Stores a created or updated group: in place when its id is there, else appended; then the list is sorted by
/// name.
void storeAppGroup(QList<AppGroup>& groups, const AppGroup& group);

/// Why a group cannot be deleted: a one-time block in force or a recurring rule uses it.
inline const QString kGroupInUseMessage = QStringLiteral("This group is used by an active block or recurring rule.");
/// The groups that a one-time block in force or any recurring rule uses, and which therefore cannot be deleted.
QSet<QUuid> groupsInUse(const QList<SessionBlock>& sessionBlocks, const QList<RecurringBlock>& recurringBlocks,
                        Date now);
/// No running one-time block and no recurring block, whatever its state, names the group.
bool canDeleteAppGroup(const QUuid& id, const BlockRules& rules, Date now);

/// The groups left after deleting every group with the id, or the refusal while a block still names it.
Decision<QList<AppGroup>> decideAppGroupDeletion(const QUuid& id, const BlockRules& rules, Date now);

/// The name of the group with the id, or "Deleted Group".
QString groupName(const QList<AppGroup>& groups, const QUuid& id);

/// The group exists and has some target or the adult-site flag: else "Select a valid app group." or "Selected
/// group has no targets.".
std::optional<Refusal> blockableGroupRefusal(const QList<AppGroup>& groups, const QUuid& groupID);

} // namespace vesper
