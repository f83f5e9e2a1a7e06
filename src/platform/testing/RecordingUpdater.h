#pragma once

#include "platform/Updater.h"

namespace vesper::platform {

/// An update service that records what it is asked and reports what the test scripts.
class RecordingUpdater final : public Updater
{
    Q_OBJECT

public:
    using Updater::Updater;

    void start() override { ++startCount; }
    bool canCheckForUpdates() const override { return m_canCheck; }
    bool automaticallyChecksForUpdates() const override { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool enabled) override
    {
        automaticSettingRequests.append(enabled);
        if (acceptsAutomaticSetting)
            m_automatic = enabled;
    }
    void checkForUpdates() override { ++checkCount; }

    /// Changes the flag and tells the observers, as the service does when a check begins or ends.
    void setCanCheck(bool canCheck)
    {
        m_canCheck = canCheck;
        emit canCheckForUpdatesChanged(canCheck);
    }
    void setStoredAutomaticSetting(bool enabled) { m_automatic = enabled; }

    int startCount = 0;
    int checkCount = 0;
    QList<bool> automaticSettingRequests;
    /// Off: the service keeps its setting, as one whose store refuses the write.
    bool acceptsAutomaticSetting = true;

private:
    bool m_canCheck = false;
    bool m_automatic = false;
};

} // namespace vesper::platform
