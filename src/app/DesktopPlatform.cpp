/*
 * Chooses the concrete implementations for a Linux desktop and passes them on to the tracker and
 * the window. makeDesktopPlatform builds the set, and the two functions after it copy shared
 * pointers out of it, so the tracker and the window work on the same instances as the platform
 * itself. The secret store, the browser sign-in and the updater are held by unique pointers and
 * stay with the DesktopPlatform.
 */
#include "app/DesktopPlatform.h"

#include "platform/ApplicationInfo.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/linux/DesktopAppChooser.h"
#include "platform/linux/DesktopBrowserAuthSession.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/DesktopInstalledApplications.h"
#include "platform/linux/ProgramSecretStore.h"
#include "platform/linux/RealtimeClockAlarm.h"
#include "platform/linux/SignedFeedUpdater.h"
#include "platform/linux/SystemdServiceManager.h"
#include "platform/linux/XdgAutostartLoginItem.h"

namespace vesper::app {

// The sources are taken by value because the prepared desktop and the settings are moved out of
// them.
DesktopPlatform makeDesktopPlatform(DesktopPlatformSources sources)
{
    // The alarm is given this same clock, so both go by one instance.
    const auto clock = std::make_shared<platform::SystemClock>();
    std::shared_ptr<platform::SettingsStore> settings =
        sources.settings ? std::move(sources.settings) : std::make_shared<platform::SettingsStore>();
    // Read at each use: by the Block Agent's tools and the group sheet's chooser.
    const auto installed = std::make_shared<platform::DesktopInstalledApplications>();
    // The update service reads its feed and key from the build; without both it is never started.
    auto updater = std::make_unique<platform::SignedFeedUpdater>(platform::applicationInfoValue, settings.get());
    // The settings pointer is moved away in this initializer, so the updater, which takes
    // settings.get(), has to be made before it. The move leaves the object where it is, so that
    // raw pointer stays good. In the struct the updater is declared after the settings and is
    // therefore destroyed first, unless another owner still holds the settings anyway.
    return {
        .clock = clock,
        .wallClockAlarm = std::make_shared<platform::RealtimeClockAlarm>(clock),
        .workspace = platform::makeDesktopWorkspace(sources.environment, std::move(sources.preparedDesktop)),
        .settings = std::move(settings),
        .serviceManager = std::make_shared<platform::SystemdServiceManager>(sources.executable),
        .loginItem = std::make_shared<platform::XdgAutostartLoginItem>(sources.executable, sources.applicationId),
        .secrets = std::make_unique<platform::ProgramSecretStore>(),
        .browserSignIn = std::make_unique<platform::DesktopBrowserAuthSession>(),
        .installedApplications = installed,
        .appChooser = std::make_shared<platform::DesktopAppChooser>(installed,
                                                                    platform::DesktopEntryIndex::standardDirectories()),
        .updater = std::move(updater),
    };
}

tracker::TrackerPlatformServices trackerServicesOf(const DesktopPlatform& platform,
                                                   std::shared_ptr<platform::BrowserTabs> browserTabs,
                                                   std::shared_ptr<WebsiteBlockingSystemControlling> controller,
                                                   const QString& applicationId)
{
    // The platform is const, so its members are copied and it keeps its own share of each. The
    // tracker's key-value store is the platform's settings object, not a second store over the
    // same data.
    return {
        .clock = platform.clock,
        .wallClockAlarm = platform.wallClockAlarm,
        .keyValueStore = platform.settings,
        .serviceManager = platform.serviceManager,
        .workspace = platform.workspace,
        .loginItem = platform.loginItem,
        .browserTabs = std::move(browserTabs),
        .websiteBlockingController = std::move(controller),
        .appBundleIdentifier = applicationId,
    };
}

MainWindow::Applications windowApplicationsOf(const DesktopPlatform& platform)
{
    return {.installed = platform.installedApplications, .chooser = platform.appChooser};
}

} // namespace vesper::app
