#include "tracker/HardLockRelaunchAgent.h"

#include "platform/Clock.h"
#include "platform/ServiceManager.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vesper::tracker {

HardLockRelaunchAgent::HardLockRelaunchAgent(std::shared_ptr<platform::ServiceManager> serviceManager,
                                             const platform::Clock& clock, ErrorReport& errors)
    : m_serviceManager(std::move(serviceManager)), m_clock(clock), m_errors(errors),
      m_queue(std::make_unique<QThreadPool>())
{
    m_queue->setMaxThreadCount(1);
    m_queue->setThreadPriority(QThread::LowPriority);
}

HardLockRelaunchAgent::~HardLockRelaunchAgent()
{
    // Lets a running operation finish; its answer then finds no agent.
    m_queue->waitForDone();
}

void HardLockRelaunchAgent::setEnabled(bool enabled)
{
    if (!m_serviceManager)
        return;
    const bool lockBegins = enabled && !m_wanted;
    m_wanted = enabled;
    if (!enabled || lockBegins) {
        m_failedInstalls = 0;
        m_retryNotBefore = Date::distantPast();
    }
    // While an operation runs the file tells nothing yet: the wish waits for it, so that on-then-off during an
    // install still ends with the agent removed.
    if (m_operationInFlight) {
        m_pendingState = enabled;
        return;
    }
    const bool fileExists = m_serviceManager->relaunchAgentExists();
    if (enabled && m_enabled && fileExists)
        return;
    // Without a user session every install fails at once: the next try waits its turn.
    if (enabled && m_clock.now() < m_retryNotBefore)
        return;
    if (!enabled && !m_enabled && !fileExists)
        return;
    m_pendingState = enabled;
    processPendingState();
}

std::optional<QString> HardLockRelaunchAgent::removeNow()
{
    if (!m_serviceManager)
        return std::nullopt;
    return m_serviceManager->removeRelaunchAgent();
}

void HardLockRelaunchAgent::processPendingState()
{
    if (m_operationInFlight || !m_pendingState)
        return;
    const bool enabled = *m_pendingState;
    m_pendingState.reset();
    m_operationInFlight = true;

    const std::shared_ptr<platform::ServiceManager> serviceManager = m_serviceManager;
    QPointer<HardLockRelaunchAgent> agent(this);
    m_queue->start([serviceManager, agent, enabled] {
        const std::optional<QString> failure =
            enabled ? serviceManager->installRelaunchAgent() : serviceManager->removeRelaunchAgent();
        const bool fileExists = serviceManager->relaunchAgentExists();
        QMetaObject::invokeMethod(
            qApp,
            [agent, enabled, failure, fileExists] {
                if (agent)
                    agent->finishOperation(enabled, failure, fileExists);
            },
            Qt::QueuedConnection);
    });
}

void HardLockRelaunchAgent::finishOperation(bool enabled, const std::optional<QString>& failure, bool fileExists)
{
    m_enabled = enabled ? !failure && fileExists : fileExists;
    m_operationInFlight = false;
    if (enabled && failure) {
        ++m_failedInstalls;
        const double delay = std::min(kFirstRetryDelay * std::pow(2.0, m_failedInstalls - 1), kLongestRetryDelay);
        m_retryNotBefore = m_clock.now() + delay;
    } else if (enabled) {
        m_failedInstalls = 0;
        m_retryNotBefore = Date::distantPast();
    }
    // A failure stands in the banner until the user dismisses it or an operation succeeds. The spell of failures that
    // a success ends is one cause, whatever words each try's failure has (systemctl's own vary): the banner holds the
    // latest, and once dismissed the tries that follow go on without a word, in case a user manager starts after all.
    const QString cause = QStringLiteral("relaunch-agent.%1").arg(m_failureSpell);
    if (failure) {
        m_errors.raiseNotice(cause, *failure);
    } else {
        m_errors.withdrawCause(cause);
        ++m_failureSpell;
    }
    // A wish that arrived meanwhile is weighed against what is now in place.
    if (const std::optional<bool> pending = std::exchange(m_pendingState, std::nullopt))
        setEnabled(*pending);
}

} // namespace vesper::tracker
