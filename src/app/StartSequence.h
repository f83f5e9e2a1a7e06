#pragma once

#include "tracker/StartHolds.h"

#include <QList>
#include <QString>

#include <functional>

namespace vesper::app {

/// The moments of a start that shows the window, which the tracker's start holds name too.
using StartMoment = tracker::StartMoment;

/// The one place where the start holds work back for the window: each piece is registered by name under the moment
/// that lets it go, and waits there behind that moment's mark; once the moment is reached its pieces go in the order
/// they were registered, and a piece registered later goes at once. Reaching a moment reaches the ones before it
/// first, so that nothing goes ahead of what an earlier moment holds. A start that does not show the window reaches
/// the last moment at once, and so holds nothing.
class StartSequence final
{
public:
    StartSequence() = default;
    StartSequence(const StartSequence&) = delete;
    StartSequence& operator=(const StartSequence&) = delete;

    /// Holds the piece until the moment, or lets it go now when the moment has been reached.
    void hold(StartMoment moment, const QString& name, std::function<void()> release);
    /// Marks the moment, and the ones before it, reached, each letting its held pieces go in the order they were
    /// held. A moment is reached once; reaching it again does nothing.
    void reach(StartMoment moment);
    bool hasReached(StartMoment moment) const;

private:
    struct Piece
    {
        StartMoment moment;
        QString name;
        std::function<void()> release;
    };
    /// Moments up to and including this one have been reached.
    int m_reached = -1;
    /// The last moment asked for: further than m_reached while the pieces of the moments between go.
    int m_target = -1;
    bool m_releasing = false;
    /// What waits, in the order it was held.
    QList<Piece> m_held;
};

} // namespace vesper::app
