#pragma once

#include "platform/AppChooser.h"

#include <QList>
#include <QPointer>

namespace vesper::platform::doubles {

/// An application chooser that answers with the picks the test queues, at once; without a queued pick the request
/// waits until the test answers it.
class ScriptedAppChooser final : public AppChooser
{
public:
    void chooseApplication(QObject* window, QList<InstalledApplication> used, Completion done) override;

    /// The answer to the next request.
    void queue(std::optional<ChosenApplication> pick) { m_queued.append(std::move(pick)); }

    /// Answers the waiting request, if any and its window (when it named one) is still there.
    void answer(std::optional<ChosenApplication> pick);

    bool isWaiting() const { return static_cast<bool>(m_pending); }

    int requestCount = 0;
    /// The applications seen in use that the last request offered.
    QList<InstalledApplication> usedApplications;

private:
    QList<std::optional<ChosenApplication>> m_queued;
    QPointer<QObject> m_window;
    bool m_hasWindow = false;
    Completion m_pending;
};

} // namespace vesper::platform::doubles
