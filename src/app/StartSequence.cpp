#include "app/StartSequence.h"

#include "platform/Logging.h"

#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace vesper::app {

namespace {

QLatin1String momentName(StartMoment moment)
{
    switch (moment) {
    case StartMoment::windowShown:
        return QLatin1String("window shown");
    case StartMoment::firstFrame:
        return QLatin1String("first frame");
    case StartMoment::firstPage:
        return QLatin1String("first page");
    }
    return {};
}

} // namespace

void StartSequence::hold(StartMoment moment, const QString& name, std::function<void()> release)
{
    // While a moment lets its pieces go, one held meanwhile queues behind those held before it.
    if (hasReached(moment) && !m_releasing) {
        qCDebug(logging::start).noquote() << name << "goes at once";
        release();
        return;
    }
    m_held.append({moment, name, std::move(release)});
}

void StartSequence::reach(StartMoment moment)
{
    m_target = std::max(m_target, static_cast<int>(moment));
    // A piece that reaches a later moment as it goes leaves that moment to this loop, after the rest of its own.
    if (m_releasing)
        return;
    m_releasing = true;
    const auto releasingOver = qScopeGuard([this] { m_releasing = false; });
    while (m_reached < m_target) {
        ++m_reached;
        const auto reached = static_cast<StartMoment>(m_reached);
        // One piece at a time from the front: a piece may hold another, which then goes after those held before it.
        const auto due = [this](const Piece& piece) { return hasReached(piece.moment); };
        for (auto next = std::ranges::find_if(m_held, due); next != m_held.end();
             next = std::ranges::find_if(m_held, due)) {
            Piece piece = std::move(*next);
            m_held.erase(next);
            qCDebug(logging::start).noquote() << momentName(reached) << "lets" << piece.name << "go";
            piece.release();
        }
    }
}

bool StartSequence::hasReached(StartMoment moment) const
{
    return static_cast<int>(moment) <= m_reached;
}

} // namespace vesper::app
