#pragma once

#include "platform/Date.h"

#include <QList>

namespace vesper {

/// Where a finished session may be stored so that no instant is counted twice: stored sessions are the user's
/// history and are never shortened, so a session is written only where none of them lies.
struct SessionPlacement
{
    /// The parts of the session where no stored session lies, oldest first; each of positive length.
    QList<DateInterval> parts;
    /// The seconds of the session that stored sessions already hold: not recorded.
    double leftOut = 0;
    /// Some stored session ends after the session: the wall clock stands behind the stored time.
    bool storedTimeAhead = false;

    bool operator==(const SessionPlacement&) const = default;
};

/// Places the session among the stored intervals, in any order; those that end at or before its start change
/// nothing. Intervals that only touch it at an instant leave it whole.
SessionPlacement placeBesideStored(const DateInterval& session, QList<DateInterval> stored);

} // namespace vesper
