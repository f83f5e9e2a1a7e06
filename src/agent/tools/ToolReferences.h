#pragma once

#include "model/BlockModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {
class AppUsageTracker;
}

namespace vesper::agent::tools {

// The short references by which the model names groups and blocks, and the resolvers of references, ids and names.

/// Each distinct id's reference: the prefix, "_" and the shortest of 8, 12, ... 32 upper-case hexadecimal digits
/// of the hyphen-free id that no other id still unresolved at that length shares.
QHash<QUuid, QString> makeShortRefs(const QList<QUuid>& ids, const QString& prefix);
/// The prefix, "_" and the first 8 digits: the reference of an id that is in no current list.
QString fallbackRef(const QUuid& id, const QString& prefix);
QHash<QUuid, QString> groupRefs(const AppUsageTracker& tracker);
/// Over the one-time blocks followed by the recurring blocks.
QHash<QUuid, QString> blockRefs(const AppUsageTracker& tracker);
/// The group's current reference, or its fallback form.
QString groupRef(const AppUsageTracker& tracker, const QUuid& id);

/// The group by id (parsed as a UUID, untrimmed), else by reference (trimmed, any letter case), else by name
/// (trimmed: equal ignoring case first, then contained ignoring case and diacritics); each step that finds
/// nothing falls through to the next.
std::optional<AppGroup> resolveGroup(const std::optional<QString>& groupID, const std::optional<QString>& groupRef,
                                     const std::optional<QString>& groupName, const AppUsageTracker& tracker);
/// An id that parses as a UUID as it stands (it may name no block), else the block whose reference equals the
/// trimmed reference ignoring case.
std::optional<QUuid> resolveBlockID(const std::optional<QString>& blockID, const std::optional<QString>& blockRef,
                                    const AppUsageTracker& tracker);

} // namespace vesper::agent::tools
