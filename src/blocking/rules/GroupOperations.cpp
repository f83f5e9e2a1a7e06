/*
 * Turns the name and targets typed for an app group into a group ready to store, or into a refusal
 * with its message. Creation and update share the name checks and one normalizer for targets; an
 * update also asks whether a strict block locks the group, and if so lets targets be added but not
 * lost. The decisions leave the caller's lists alone and return new values, and storeAppGroup then
 * puts a group into the list. Deletion depends on which blocks still refer to the group.
 */
#include "blocking/rules/GroupOperations.h"

#include "blocking/rules/GroupStrictLock.h"
#include "blocking/rules/RecurringActivity.h"
#include "blocking/rules/WebsiteRowKeys.h"
#include "model/SortOrders.h"
#include "tracking/ApplicationIdentity.h"
#include "tracking/WebsiteAddress.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace vesper {

namespace {

// The DNS limits for a whole name and for one label, applied here to the UTF-8 form of the text.
constexpr qsizetype kMaximumHostBytes = 253;
constexpr qsizetype kMaximumLabelBytes = 63;

const QString kNameRequired = QStringLiteral("Group name is required.");
const QString kNoTargets = QStringLiteral("Add at least one app, website, or keyword target.");

/// Letters (with the marks that complete them), numbers and "-" only, as code points.
bool hasOnlyLabelCharacters(const QString& label)
{
    // Whole code points are needed because a letter outside the basic plane is two UTF-16 units,
    // and neither half would count as a letter.
    const QList<uint> codePoints = label.toUcs4();
    return std::ranges::all_of(codePoints, [](uint codePoint) {
        const auto character = static_cast<char32_t>(codePoint);
        if (character == U'-' || QChar::isLetter(character) || QChar::isNumber(character))
            return true;
        const QChar::Category category = QChar::category(character);
        return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
               category == QChar::Mark_Enclosing;
    });
}

bool isValidLabel(const QString& label)
{
    // Bytes are counted, not characters: 32 letters "ü" take 64 bytes and are refused. An empty
    // label has 0 bytes and fails here as well.
    const qsizetype bytes = label.toUtf8().size();
    if (bytes < 1 || bytes > kMaximumLabelBytes)
        return false;
    if (label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    return hasOnlyLabelCharacters(label);
}

QString trimmedName(const QString& name)
{
    return name.trimmed();
}

/// Another group (any id but exceptID) already has the name, ignoring case but nothing else.
bool isNameTaken(const QList<AppGroup>& groups, const QString& name, const std::optional<QUuid>& exceptID)
{
    return std::ranges::any_of(groups, [&](const AppGroup& group) {
        // Without an exceptID the id test is true for every group, so a creation is compared with
        // all of them, while an update skips the group being edited.
        return group.id != exceptID && group.name.compare(name, Qt::CaseInsensitive) == 0;
    });
}

Refusal duplicateNameRefusal(const QString& name)
{
    return Refusal::saying(QStringLiteral("An app group named \"") + name + QStringLiteral("\" already exists."));
}

QSet<QString> loweredSet(const QStringList& values)
{
    QSet<QString> lowered;
    for (const QString& value : values)
        lowered.insert(value.toLower());
    return lowered;
}

/// The new list, or, when it lost one of the current entries, the union of both in lower case.
QStringList keepingCurrentEntries(const QStringList& current, const QStringList& updated)
{
    const QSet<QString> currentSet = loweredSet(current);
    const QSet<QString> updatedSet = loweredSet(updated);
    // Case is ignored in deciding whether something was lost. If nothing was, the new list is
    // returned as it came.
    if (updatedSet.contains(currentSet))
        return updated;
    // With a.com and b.com stored and a.com and c.com sent, the result holds all three. A set has
    // no fixed order, so the caller has to sort the list afterwards.
    const QSet<QString> merged = updatedSet | currentSet;
    return QStringList(merged.cbegin(), merged.cend());
}

// Identifiers keep their case here, unlike hosts and keywords, so one that changed only in case
// counts as another target.
QSet<QString> bundleIdentifiers(const QList<GroupAppTarget>& targets)
{
    QSet<QString> identifiers;
    for (const GroupAppTarget& target : targets)
        identifiers.insert(target.bundleIdentifier);
    return identifiers;
}

void sortStoredLists(GroupTargets& targets)
{
    sortPlainStrings(targets.websiteHosts);
    sortPlainStrings(targets.websiteKeywords);
}

} // namespace

// Accepts a bare host or a full address and gives back only the host in one canonical spelling,
// which is what makes the plain duplicate test in normalizedGroupTargets work.
std::optional<QString> normalizedWebsiteInput(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // Without a scheme QUrl would read "example.com/page" as a path and find no host.
    const QString urlText = trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed;
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;

    QString host = url.host().trimmed().toLower();
    // A closing dot is legal in a full host name but would leave an empty last label, which the
    // label check refuses.
    while (host.endsWith(u'.'))
        host.chop(1);
    if (host.isEmpty() || host.startsWith(u'.') || host.toUtf8().size() > kMaximumHostBytes)
        return std::nullopt;

    // Empty parts are kept so that "a..com" yields an empty label and is refused instead of
    // passing as two good ones.
    const QStringList labels = host.split(u'.', Qt::KeepEmptyParts);
    // A single word is not taken for a website, with "localhost" as the one exception.
    if (labels.size() < 2 && host != QLatin1String("localhost"))
        return std::nullopt;
    if (!std::ranges::all_of(labels, isValidLabel))
        return std::nullopt;

    if (host.startsWith(QLatin1String("www.")) && host.size() > 4)
        host.remove(0, 4);
    return host;
}

bool isUnknownBundleIdentifier(const QString& bundleIdentifier)
{
    const QString trimmed = bundleIdentifier.trimmed();
    return trimmed.isEmpty() || trimmed.compare(kUnknownBundleIdentifier, Qt::CaseInsensitive) == 0;
}

// Keeps a group from blocking the application itself. When no running identifier is given, only
// the built-in test decides.
bool isOwnApplicationTarget(const QString& bundleIdentifier, const std::optional<QString>& appBundleIdentifier)
{
    if (isOwnBundleIdentifier(bundleIdentifier))
        return true;
    return appBundleIdentifier && bundleIdentifier.compare(*appBundleIdentifier, Qt::CaseInsensitive) == 0;
}

// Entries that cannot be used are dropped without a message. If nothing is left, the caller sees
// empty targets and decides whether to refuse.
GroupTargets normalizedGroupTargets(const QList<GroupAppTarget>& appTargets, const QStringList& websiteHosts,
                                    const QStringList& websiteKeywords,
                                    const std::optional<QString>& appBundleIdentifier)
{
    GroupTargets targets;
    for (const QString& typed : websiteHosts) {
        const std::optional<QString> host = normalizedWebsiteInput(typed);
        if (host && !isOwnWebsiteHost(*host) && !targets.websiteHosts.contains(*host))
            targets.websiteHosts.append(*host);
    }
    for (const QString& typed : websiteKeywords) {
        const std::optional<QString> keyword = normalizedURLKeyword(typed);
        if (keyword && !targets.websiteKeywords.contains(*keyword))
            targets.websiteKeywords.append(*keyword);
    }
    QSet<QString> seen;
    for (const GroupAppTarget& target : appTargets) {
        // Duplicates are found by exact identifier, and the first entry wins, with whatever else
        // it carries.
        if (isOwnApplicationTarget(target.bundleIdentifier, appBundleIdentifier) ||
            isUnknownBundleIdentifier(target.bundleIdentifier) || seen.contains(target.bundleIdentifier))
            continue;
        seen.insert(target.bundleIdentifier);
        targets.appTargets.append(target);
    }
    sortAppTargets(targets.appTargets);
    sortStoredLists(targets);
    return targets;
}

Decision<AppGroup> decideAppGroupCreation(const QList<AppGroup>& groups, const AppGroupRequest& request,
                                          const std::optional<QString>& appBundleIdentifier, const QUuid& newID,
                                          Date now)
{
    const QString name = trimmedName(request.name);
    if (name.isEmpty())
        return Refusal::saying(kNameRequired);
    // The trimmed name is compared and later stored, so added spaces do not get round the
    // duplicate check.
    if (isNameTaken(groups, name, std::nullopt))
        return duplicateNameRefusal(name);
    const GroupTargets targets =
        normalizedGroupTargets(request.appTargets, request.websiteHosts, request.websiteKeywords, appBundleIdentifier);
    // An unset choice means off for a new group, whereas an update keeps the group's present
    // setting.
    const bool blocksAdultSites = request.blocksAdultSites.value_or(false);
    if (targets.isEmpty() && !blocksAdultSites)
        return Refusal::saying(kNoTargets);
    return AppGroup{
        {
            .name = name,
            .appTargets = targets.appTargets,
            .websiteHosts = targets.websiteHosts,
            .websiteKeywords = targets.websiteKeywords,
            .blocksAdultSites = blocksAdultSites,
        },
        newID,
        now,
        now,
    };
}

Decision<AppGroup> decideAppGroupUpdate(const AppGroupUpdateInput& input, TodayUsage& usage)
{
    const AppGroup* current = findGroup(input.rules.appGroups, input.id);
    if (!current)
        return Refusal::saying(QStringLiteral("Selected app group no longer exists."));
    const AppGroupRequest& request = input.request;
    const QString name = trimmedName(request.name);
    if (name.isEmpty())
        return Refusal::saying(kNameRequired);
    if (isNameTaken(input.rules.appGroups, name, input.id))
        return duplicateNameRefusal(name);
    GroupTargets targets = normalizedGroupTargets(request.appTargets, request.websiteHosts, request.websiteKeywords,
                                                  input.appBundleIdentifier);
    bool blocksAdultSites = request.blocksAdultSites.value_or(current->blocksAdultSites);
    // Checked before the strict lock puts lost entries back, so an update that clears everything
    // is refused even for a locked group.
    if (targets.isEmpty() && !blocksAdultSites)
        return Refusal::saying(kNoTargets);

    // Asked last, because it may need today's usage; a request that fails a simpler check never
    // gets this far.
    if (isGroupStrictLocked(input.id, input.rules, input.now, input.calendar, usage)) {
        // A missing application refuses the whole update, while missing hosts and keywords are
        // quietly put back below. Adding applications is allowed.
        if (!bundleIdentifiers(targets.appTargets).contains(bundleIdentifiers(current->appTargets))) {
            return Refusal::saying(QStringLiteral("This group is in strict mode. Queue unlock and wait until the "
                                                  "lock clears before removing targets."));
        }
        targets.websiteHosts = keepingCurrentEntries(current->websiteHosts, targets.websiteHosts);
        targets.websiteKeywords = keepingCurrentEntries(current->websiteKeywords, targets.websiteKeywords);
        sortStoredLists(targets);
        // Under the lock the adult-site switch can be turned on but not off.
        blocksAdultSites = blocksAdultSites || current->blocksAdultSites;
    }

    // The id and creation time carry over, so blocks that refer to the group by id still find it;
    // only the last stamp moves to now.
    return AppGroup{
        {
            .name = name,
            .appTargets = targets.appTargets,
            .websiteHosts = targets.websiteHosts,
            .websiteKeywords = targets.websiteKeywords,
            .blocksAdultSites = blocksAdultSites,
        },
        current->id,
        current->createdAt,
        input.now,
    };
}

void storeAppGroup(QList<AppGroup>& groups, const AppGroup& group)
{
    const auto it = std::ranges::find_if(groups, [&](const AppGroup& stored) { return stored.id == group.id; });
    if (it == groups.end())
        groups.append(group);
    else
        *it = group;
    // Needed after a replacement too, since the rewritten group may belong elsewhere in the order.
    sortGroups(groups);
}

// One-time blocks count only while they run, so an expired one that is still stored does not hold
// its group.
QSet<QUuid> groupsInUse(const QList<SessionBlock>& sessionBlocks, const QList<RecurringBlock>& recurringBlocks,
                        Date now)
{
    QSet<QUuid> used;
    for (const SessionBlock& block : sessionBlocks) {
        if (block.blockedUntil > now)
            used.insert(block.groupID);
    }
    // Recurring rules count whether or not they are enabled or in force, since they may apply
    // again later.
    for (const RecurringBlock& rule : recurringBlocks)
        used.insert(rule.groupID);
    return used;
}

bool canDeleteAppGroup(const QUuid& id, const BlockRules& rules, Date now)
{
    return !groupsInUse(rules.sessionBlocks, rules.recurringBlocks, now).contains(id);
}

Decision<QList<AppGroup>> decideAppGroupDeletion(const QUuid& id, const BlockRules& rules, Date now)
{
    if (!canDeleteAppGroup(id, rules, now))
        return Refusal::saying(kGroupInUseMessage);
    QList<AppGroup> groups = rules.appGroups;
    // An id that matches no group removes nothing, and the unchanged list is returned as an
    // accepted result.
    groups.removeIf([&](const AppGroup& group) { return group.id == id; });
    return groups;
}

QString groupName(const QList<AppGroup>& groups, const QUuid& id)
{
    const AppGroup* group = findGroup(groups, id);
    // A block can outlive its group, as an expired one-time block does not prevent deletion, so a
    // missing group still needs a name to show.
    return group ? group->name : kDeletedGroupName;
}

// An empty result means that the group can be blocked.
std::optional<Refusal> blockableGroupRefusal(const QList<AppGroup>& groups, const QUuid& groupID)
{
    const AppGroup* group = findGroup(groups, groupID);
    if (!group)
        return Refusal::saying(QStringLiteral("Select a valid app group."));
    // The adult-site switch alone is enough, the same rule that creation and update apply.
    if (group->appTargets.isEmpty() && group->websiteHosts.isEmpty() && group->websiteKeywords.isEmpty() &&
        !group->blocksAdultSites)
        return Refusal::saying(QStringLiteral("Selected group has no targets."));
    return std::nullopt;
}

} // namespace vesper
