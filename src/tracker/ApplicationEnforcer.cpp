/*
 * Ends a hard-blocked application by a chain of timed attempts, so the caller never waits for the
 * process to go. The public terminate claims the process identifier and starts the countdown; each
 * attempt goes through kill, and recheck decides from the workspace's present state whether
 * another follows. The identifier stays in the pending set for the whole chain, so every way out
 * of it must remove the identifier, or later requests for that process would be ignored.
 */
#include "tracker/ApplicationEnforcer.h"

#include "platform/Logging.h"

#include <QTimer>

namespace vesper::tracker {

namespace {

QString displayNameOf(const platform::RunningApplication& application)
{
    if (application.localizedName)
        return *application.localizedName;
    return application.bundleIdentifier.value_or(QStringLiteral("unknown app"));
}

} // namespace

ApplicationEnforcer::ApplicationEnforcer(std::shared_ptr<platform::Workspace> workspace, BlockingRow blockingRow,
                                         ErrorReport& errors)
    : m_workspace(std::move(workspace)), m_blockingRow(std::move(blockingRow)), m_errors(errors)
{
}

void ApplicationEnforcer::terminate(const platform::RunningApplication& application)
{
    if (m_pendingTerminationPIDs.contains(application.processIdentifier))
        return;
    m_pendingTerminationPIDs.insert(application.processIdentifier);
    terminate(application, kKillAttempts);
}

// Counts down from 5, with attempts about 250 ms apart: at 0, 250, 500, 750 and 1000 ms. A denied
// kill and the last attempt schedule no recheck and release the identifier at once, so a later
// request can start over.
void ApplicationEnforcer::terminate(const platform::RunningApplication& application, int attemptsRemaining)
{
    const qint32 processIdentifier = application.processIdentifier;
    if (attemptsRemaining >= 1) {
        const KillResult result = kill(application);
        if (result != KillResult::denied && attemptsRemaining != 1) {
            // Only the identifier is carried over, because the application may have quit by then.
            // With this as the context, the timer is dropped if the enforcer is destroyed first.
            QTimer::singleShot(kKillRecheckMilliseconds, this, [this, processIdentifier, attemptsRemaining] {
                recheck(processIdentifier, attemptsRemaining);
            });
            return;
        }
    }
    m_pendingTerminationPIDs.remove(processIdentifier);
}

void ApplicationEnforcer::recheck(qint32 processIdentifier, int attemptsRemaining)
{
    ErrorReport::HandlerScope scope(m_errors);
    if (m_workspace) {
        if (const std::optional<platform::RunningApplication> application =
                m_workspace->runningApplication(processIdentifier)) {
            // The block is judged again before each retry: one that has ended, or is no longer
            // hard, stops the chain.
            const std::optional<BlockedApp> row = m_blockingRow(*application);
            if (row && row->strength == BlockStrength::hard) {
                terminate(*application, attemptsRemaining - 1);
                return;
            }
        }
    }
    m_pendingTerminationPIDs.remove(processIdentifier);
}

// The result terminated does not prove that the process is gone; it also stands for having nothing
// to signal, and a recheck still follows while attempts are left.
ApplicationEnforcer::KillResult ApplicationEnforcer::kill(const platform::RunningApplication& application)
{
    // A negative identifier is an application of windows alone, which the workspace ends by its windows.
    if (application.processIdentifier == platform::Workspace::kUnknownProcess || !m_workspace)
        return KillResult::terminated;
    const platform::Workspace::KillOutcome outcome = m_workspace->sendKillSignal(application);
    qCDebug(logging::enforcement) << "kill" << displayNameOf(application) << application.processIdentifier << "result"
                                  << int(outcome.result) << "errno" << outcome.errorNumber;
    switch (outcome.result) {
    case platform::Workspace::KillOutcome::Result::terminated:
        return KillResult::terminated;
    case platform::Workspace::KillOutcome::Result::denied:
        m_errors.show(QStringLiteral("Hard block kill denied by Linux for ") + displayNameOf(application) +
                      QStringLiteral(". This target is protected or Vesperan does not have permission to "
                                     "terminate it."));
        return KillResult::denied;
    case platform::Workspace::KillOutcome::Result::failed:
        // The second way to end it. The banner reports a failure only when this fails too, and
        // failed is returned either way, so the remaining attempts go on.
        if (!m_workspace->forceTerminate(application)) {
            m_errors.show(QStringLiteral("Hard block kill failed for %1 (errno %2).")
                              .arg(displayNameOf(application))
                              .arg(outcome.errorNumber));
        }
        return KillResult::failed;
    }
    return KillResult::failed;
}

} // namespace vesper::tracker
