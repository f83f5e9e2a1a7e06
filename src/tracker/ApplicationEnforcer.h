#pragma once

#include "model/BlockedTargets.h"
#include "platform/Workspace.h"
#include "tracker/ErrorReport.h"

#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace vesper::tracker {

/// Ends blocked applications: sends the kill signal, looks again a quarter second later, and tries up to five
/// times while the application is still there and still hard-blocked. Owns the process identifiers being ended,
/// so one application is never worked on twice at once.
class ApplicationEnforcer : public QObject
{
public:
    static constexpr int kKillAttempts = 5;
    static constexpr int kKillRecheckMilliseconds = 250;

    /// The row that blocks a running application now, if any.
    using BlockingRow = std::function<std::optional<BlockedApp>(const platform::RunningApplication& application)>;

    ApplicationEnforcer(std::shared_ptr<platform::Workspace> workspace, BlockingRow blockingRow, ErrorReport& errors);

    const QSet<qint32>& pendingTerminationPIDs() const { return m_pendingTerminationPIDs; }
    /// Starts ending the application, unless that is already under way.
    void terminate(const platform::RunningApplication& application);

private:
    enum class KillResult { terminated, denied, failed };

    void terminate(const platform::RunningApplication& application, int attemptsRemaining);
    void recheck(qint32 processIdentifier, int attemptsRemaining);
    KillResult kill(const platform::RunningApplication& application);

    std::shared_ptr<platform::Workspace> m_workspace;
    BlockingRow m_blockingRow;
    ErrorReport& m_errors;
    QSet<qint32> m_pendingTerminationPIDs;
};

} // namespace vesper::tracker
