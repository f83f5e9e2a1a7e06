/*
 * Answers install and remove requests from memory: each waits out the set delay, records its name,
 * then returns the set failure or updates the existence flag. One mutex guards the call list and
 * the failure text.
 */
#include "platform/testing/RecordingServiceManager.h"

#include <chrono>
#include <thread>

namespace vesper::platform::doubles {

std::optional<QString> RecordingServiceManager::installRelaunchAgent()
{
    // The wait comes before the lock, so calls() and setFailure() are not held up by it, and a
    // failure set meanwhile still applies to this call.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds.load()));
    std::lock_guard lock(m_mutex);
    m_calls.append(QStringLiteral("install"));
    if (m_failure)
        return m_failure;
    m_exists = true;
    return std::nullopt;
}

std::optional<QString> RecordingServiceManager::removeRelaunchAgent()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds.load()));
    std::lock_guard lock(m_mutex);
    m_calls.append(QStringLiteral("remove"));
    if (m_failure)
        return m_failure;
    m_exists = false;
    return std::nullopt;
}

QStringList RecordingServiceManager::calls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void RecordingServiceManager::setFailure(std::optional<QString> failure)
{
    std::lock_guard lock(m_mutex);
    m_failure = std::move(failure);
}

} // namespace vesper::platform::doubles
