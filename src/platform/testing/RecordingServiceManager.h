#pragma once

#include "platform/ServiceManager.h"

#include <QStringList>

#include <atomic>
#include <mutex>

namespace vesper::platform::doubles {

/// A ServiceManager that only records what it was asked to do. Install and remove may run on a worker thread.
class RecordingServiceManager final : public ServiceManager
{
public:
    bool relaunchAgentExists() const override { return m_exists; }
    std::optional<QString> installRelaunchAgent() override;
    std::optional<QString> removeRelaunchAgent() override;

    /// "install" and "remove", in the order they were called.
    QStringList calls() const;
    void setExists(bool exists) { m_exists = exists; }
    /// The failure text the next install or remove answers with (and keeps answering with until cleared).
    void setFailure(std::optional<QString> failure);
    /// How long install and remove take, so that a test can ask for more while one runs.
    std::atomic<int> delayMilliseconds = 0;

private:
    mutable std::mutex m_mutex;
    QStringList m_calls;
    std::optional<QString> m_failure;
    std::atomic<bool> m_exists = false;
};

} // namespace vesper::platform::doubles
