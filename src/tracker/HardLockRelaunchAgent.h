#pragma once

#include "platform/Date.h"
#include "tracker/ErrorReport.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThreadPool;

namespace vesper {

namespace platform {
class Clock;
class ServiceManager;
} // namespace platform

namespace tracker {

/// The relaunch agent that starts the application again while a hard lock or Always On holds. It is written, loaded
/// and removed on a worker thread of its own, one operation at a time; wishes that arrive meanwhile wait, and only
/// the last one counts. A failed install is tried again after a pause that doubles each time (3 s up to 5 min), and at
/// once when a lock begins. A failure is a notice of the banner, said once and taken back once an operation succeeds.
class HardLockRelaunchAgent : public QObject
{
public:
    static inline const QString kLabel = QStringLiteral("com.vesper.hardlock.relaunch");
    static constexpr int kRelaunchIntervalSeconds = 3;

    static constexpr double kFirstRetryDelay = 3;
    static constexpr double kLongestRetryDelay = 300;

    /// Without a service manager every wish is ignored.
    HardLockRelaunchAgent(std::shared_ptr<platform::ServiceManager> serviceManager, const platform::Clock& clock,
                          ErrorReport& errors);
    ~HardLockRelaunchAgent() override;

    bool isEnabled() const { return m_enabled; }
    bool isOperationInFlight() const { return m_operationInFlight; }

    /// Installs or removes the agent when what is in place differs from the wish.
    void setEnabled(bool enabled);
    /// Removes the agent at once, on the calling thread. Returns the failure, if any.
    std::optional<QString> removeNow();

private:
    void processPendingState();
    void finishOperation(bool enabled, const std::optional<QString>& failure, bool fileExists);

    std::shared_ptr<platform::ServiceManager> m_serviceManager;
    const platform::Clock& m_clock;
    ErrorReport& m_errors;
    std::unique_ptr<QThreadPool> m_queue;
    bool m_enabled = false;
    std::optional<bool> m_pendingState;
    bool m_operationInFlight = false;
    /// The last wish, so that a lock that begins is told from one that goes on.
    bool m_wanted = false;
    int m_failedInstalls = 0;
    /// Counts the spells of failures, each of which a success ends: a spell is one notice of the banner, its cause.
    int m_failureSpell = 0;
    Date m_retryNotBefore = Date::distantPast();
};

} // namespace tracker

} // namespace vesper
