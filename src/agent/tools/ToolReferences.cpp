/*
 * Gives groups and blocks short names and finds them again from an id, a reference or, for groups,
 * a name. References are computed from the tracker's lists at each call and not stored, so handing
 * out and resolving agree as long as the lists hold the same ids. The path is the same both ways:
 * collect the ids, let makeShortRefs find the shortest unique digits, then look up by id or
 * compare by text.
 */
#include "agent/tools/ToolReferences.h"

#include "tracker/AppUsageTracker.h"

namespace vesper::agent::tools {

namespace {

QString hexDigits(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).remove(u'-').toUpper();
}

/// Folded for a search that ignores letter case and diacritics: decomposed, combining marks dropped.
QString searchFolded(const QString& text)
{
    // Decomposing first makes accents separate characters that can be dropped, so "uber" finds
    // "Über".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (character.category() != QChar::Mark_NonSpacing)
            folded.append(character);
    }
    return folded.toCaseFolded();
}

} // namespace

QHash<QUuid, QString> makeShortRefs(const QList<QUuid>& ids, const QString& prefix)
{
    QList<QUuid> unresolved;
    for (const QUuid& id : ids) {
        // A repeated id would clash with itself at every length and get all 32 digits.
        if (!unresolved.contains(id))
            unresolved.append(id);
    }
    QHash<QUuid, QString> refs;
    for (int length = 8; length <= 32 && !unresolved.isEmpty(); length += 4) {
        // Counting comes before assigning, so when two ids share their first 8 digits neither gets
        // the 8-digit form; both are tried again with 12.
        QHash<QString, int> counts;
        for (const QUuid& id : unresolved)
            ++counts[hexDigits(id).left(length)];
        QList<QUuid> stillUnresolved;
        for (const QUuid& id : unresolved) {
            const QString digits = hexDigits(id).left(length);
            if (counts.value(digits) == 1)
                refs.insert(id, prefix + u'_' + digits);
            else
                stillUnresolved.append(id);
        }
        unresolved = stillUnresolved;
    }
    for (const QUuid& id : unresolved)
        refs.insert(id, prefix + u'_' + hexDigits(id));
    return refs;
}

QString fallbackRef(const QUuid& id, const QString& prefix)
{
    return prefix + u'_' + hexDigits(id).left(8);
}

QHash<QUuid, QString> groupRefs(const AppUsageTracker& tracker)
{
    QList<QUuid> ids;
    for (const AppGroup& group : tracker.appGroups())
        ids.append(group.id);
    return makeShortRefs(ids, QStringLiteral("grp"));
}

QHash<QUuid, QString> blockRefs(const AppUsageTracker& tracker)
{
    // One-time and recurring blocks share a prefix, so they must be made unique together in one
    // list.
    QList<QUuid> ids;
    for (const SessionBlock& block : tracker.sessionBlocks())
        ids.append(block.id);
    for (const RecurringBlock& block : tracker.recurringBlocks())
        ids.append(block.id);
    return makeShortRefs(ids, QStringLiteral("blk"));
}

QString groupRef(const AppUsageTracker& tracker, const QUuid& id)
{
    return groupRefs(tracker).value(id, fallbackRef(id, QStringLiteral("grp")));
}

std::optional<AppGroup> resolveGroup(const std::optional<QString>& groupID, const std::optional<QString>& groupRef,
                                     const std::optional<QString>& groupName, const AppUsageTracker& tracker)
{
    const QList<AppGroup>& groups = tracker.appGroups();
    if (groupID) {
        const QUuid id = QUuid::fromString(*groupID);
        if (!id.isNull()) {
            for (const AppGroup& group : groups) {
                if (group.id == id)
                    return group;
            }
        }
    }
    const QString ref = groupRef.value_or(QString()).trimmed();
    if (!ref.isEmpty()) {
        const QHash<QUuid, QString> refs = groupRefs(tracker);
        for (const AppGroup& group : groups) {
            if (refs.value(group.id).compare(ref, Qt::CaseInsensitive) == 0)
                return group;
        }
    }
    const QString name = groupName.value_or(QString()).trimmed();
    // Without this return, an empty name would be contained in the first group's name and select
    // that group.
    if (name.isEmpty())
        return std::nullopt;
    // Equal names are sought through the whole list first, so a longer name that merely contains
    // the text cannot win by coming earlier.
    for (const AppGroup& group : groups) {
        if (group.name.compare(name, Qt::CaseInsensitive) == 0)
            return group;
    }
    const QString foldedName = searchFolded(name);
    for (const AppGroup& group : groups) {
        if (searchFolded(group.name).contains(foldedName))
            return group;
    }
    return std::nullopt;
}

std::optional<QUuid> resolveBlockID(const std::optional<QString>& blockID, const std::optional<QString>& blockRef,
                                    const AppUsageTracker& tracker)
{
    if (blockID) {
        const QUuid id = QUuid::fromString(*blockID);
        // Returned without a lookup, unlike in resolveGroup, so a caller cannot take a result as
        // proof that the block exists.
        if (!id.isNull())
            return id;
    }
    const QString ref = blockRef.value_or(QString()).trimmed();
    if (ref.isEmpty())
        return std::nullopt;
    const QHash<QUuid, QString> refs = blockRefs(tracker);
    for (auto it = refs.cbegin(); it != refs.cend(); ++it) {
        if (it.value().compare(ref, Qt::CaseInsensitive) == 0)
            return it.key();
    }
    return std::nullopt;
}

} // namespace vesper::agent::tools
