#include "platform/testing/ScriptedAppChooser.h"

#include <utility>

namespace vesper::platform::doubles {

void ScriptedAppChooser::chooseApplication(QObject* window, QList<InstalledApplication> used, Completion done)
{
    ++requestCount;
    usedApplications = std::move(used);
    m_window = window;
    m_hasWindow = window != nullptr;
    m_pending = std::move(done);
    if (!m_queued.isEmpty())
        answer(m_queued.takeFirst());
}

// Out of line: inlined into a test that hands over a pick without a name, GCC 14 takes the empty name's move for a
// read of uninitialised memory.
void ScriptedAppChooser::answer(std::optional<ChosenApplication> pick)
{
    Completion done = std::exchange(m_pending, nullptr);
    if (done && (!m_hasWindow || m_window))
        done(std::move(pick));
}

} // namespace vesper::platform::doubles
