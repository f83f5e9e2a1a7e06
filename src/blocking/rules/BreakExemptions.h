#pragma once

#include "model/BlockModel.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

namespace vesper {

/// The lower-cased targets that a running break releases and that no other rule in force still holds.
struct BreakExemptions
{
    QSet<QString> bundleIdentifiers{};
    QSet<QString> hosts{};
    QSet<QString> keywords{};

    bool operator==(const BreakExemptions&) const = default;
};

BreakExemptions breakExemptTargets(const QList<SessionBlock>& sessionBlocks,
                                   const QList<RecurringBlock>& recurringBlocks,
                                   const QSet<QUuid>& activeRecurringBlockIDs, const QList<AppGroup>& groups, Date now);

} // namespace vesper
