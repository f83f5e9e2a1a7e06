#pragma once

#include "platform/UpdateConfiguration.h"
#include "platform/Updater.h"

#include <QObject>

#include <memory>
#include <optional>

namespace vesper::platform {

/// The update service as the views see it: whether its configuration holds (decided once, here), whether a check
/// can start, the automatic-check setting as the service holds it, and a manual check. An unconfigured service is
/// never started, and its setting and check do nothing. Main thread only.
class AppUpdater final : public QObject
{
    Q_OBJECT

public:
    /// Validates the feed address and signing key of the info; starts the (unstarted) updater only when both hold.
    AppUpdater(ApplicationInfoLookup info, std::unique_ptr<Updater> updater, QObject* parent = nullptr);
    ~AppUpdater() override;

    /// Follows the updater's own flag, each value taken on a later turn of the event loop.
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    /// What the updater holds; false while the configuration does not hold.
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    /// Why the updater is not running; nothing when it is configured.
    const std::optional<QString>& configurationIssue() const { return m_configurationIssue; }
    /// "Version <short> (<build>)", each "Unknown" when the info lacks it.
    QString currentVersionDescription() const;

    void checkForUpdates();
    /// Hands the value to the updater, then shows what the updater holds afterwards.
    void setAutomaticallyChecksForUpdates(bool enabled);

    Updater& updater() const { return *m_updater; }

signals:
    /// canCheckForUpdates or automaticallyChecksForUpdates changed.
    void changed();

private:
    void setCanCheckForUpdates(bool canCheck);

    ApplicationInfoLookup m_info;
    std::unique_ptr<Updater> m_updater;
    std::optional<QString> m_configurationIssue;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = false;
};

} // namespace vesper::platform
