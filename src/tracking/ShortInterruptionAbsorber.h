#pragma once

#include "tracking/TimelineCondensation.h"

#include <QList>

#include <optional>

// The arithmetic that joining short interruptions shares between the exhaustive pair search and the indexed one,
// so that both see exactly the same numbers.

namespace vesper {

/// Blocks of one target at least this far apart are never joined.
inline constexpr double kAbsorbMaximumGap = 600;

/// The seconds, or 0 for a negative or undefined length.
inline double nonNegativeSeconds(double seconds)
{
    return seconds > 0 ? seconds : 0;
}

/// Distance from an earlier block's end to a later block's start; 0 when they touch or overlap.
inline double absorptionGap(Date firstEnd, Date secondStart)
{
    return nonNegativeSeconds(secondStart - firstEnd);
}

/// The time the two blocks of a pair span themselves.
inline double absorptionOwnTime(double firstSpan, double secondSpan)
{
    return nonNegativeSeconds(firstSpan) + nonNegativeSeconds(secondSpan);
}

inline bool qualifiesForAbsorption(double ownTime, double gap)
{
    return gap < kAbsorbMaximumGap && ownTime > gap;
}

/// The ranking of candidate pairs: larger own time, then smaller gap, then smaller first and second index.
bool isBetterAbsorbCandidate(const TimelineDisplayBlock::AbsorbCandidate& a,
                             const TimelineDisplayBlock::AbsorbCandidate& b);

/// Adds the contributions of `from` to `into`: a key seen for the first time is taken whole, a known one adds its
/// duration.
void addContributions(TimelineDisplayBlock::Contributions& into, const TimelineDisplayBlock::Contributions& from);

/// The result of repeatedly joining the best candidate pair, exactly as an exhaustive search after every join
/// would find it, in close to linear time for a day of blocks. Needs blocks in ascending order of start with finite
/// times of ordinary magnitude; gives nothing for any other list.
std::optional<QList<TimelineDisplayBlock>> absorbShortInterruptionsIndexed(const QList<TimelineDisplayBlock>& blocks);

} // namespace vesper
