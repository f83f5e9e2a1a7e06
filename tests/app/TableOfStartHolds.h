#pragma once

#include "app/StartSequence.h"
#include "tracker/StartHolds.h"

#include <QList>

#include <ostream>

namespace vesper::tracker {

/// A hold by its name in the start's table, so that a check that fails says which pieces it found held.
inline void PrintTo(StartHold hold, std::ostream* out)
{
    for (const StartHoldRow& row : kStartHolds) {
        if (row.hold == hold) {
            *out << '"' << row.name << '"';
            return;
        }
    }
    *out << "a hold the table does not list (" << static_cast<int>(hold) << ')';
}

} // namespace vesper::tracker

namespace vesper::test {

/// The holds of the start's table whose moment the sequence has not reached, in the table's order: what the tracker
/// still holds back at that point of the window's start, each row let go at its moment.
inline QList<tracker::StartHold> holdsBeforeTheirMoment(const app::StartSequence& sequence)
{
    QList<tracker::StartHold> held;
    for (const tracker::StartHoldRow& row : tracker::kStartHolds) {
        if (!sequence.hasReached(row.moment))
            held.append(row.hold);
    }
    return held;
}

} // namespace vesper::test
