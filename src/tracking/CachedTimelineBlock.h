#pragma once

#include "platform/Date.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vesper {

/// One block of a cached condensed day timeline: the block with its two largest contributors at most.
struct CachedTimelineBlock
{
    /// New on every read; never stored.
    QUuid id;
    Date start;
    Date end;
    QString primaryTitle;
    QString primaryIdentifier;
    double primaryDuration = 0;
    std::optional<QString> secondaryTitle;
    std::optional<QString> secondaryIdentifier;
    std::optional<double> secondaryDuration;

    bool operator==(const CachedTimelineBlock&) const = default;
};

} // namespace vesper
