#include "app/DesktopPlatform.h"
#include "app/InProcessHome.h"
#include "blocking/websites/AdultSiteBlocklist.h"
#include "blocking/websites/WebsiteBlockingController.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "platform/linux/DesktopAppChooser.h"
#include "platform/linux/DesktopBrowserAuthSession.h"
#include "platform/linux/DesktopInstalledApplications.h"
#include "platform/linux/ProgramSecretStore.h"
#include "platform/linux/RealtimeClockAlarm.h"
#include "platform/linux/SignedFeedUpdater.h"
#include "platform/linux/SystemdServiceManager.h"
#include "platform/linux/WindowedWorkspace.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/testing/ScriptedBrowserTabs.h"

#include <QApplication>

#include <gtest/gtest.h>

using namespace vesper;

namespace {

/// Whether the seam holds the real implementation of this type (not null, not a double, not another default).
template <typename Real, typename Seam> bool isReal(const Seam& seam)
{
    return dynamic_cast<const Real*>(seam.get()) != nullptr;
}

/// The platform as VesperApp::start makes it, in a home of the test's own, for an X11 session whose display is not
/// reached (so that no desktop of the machine's is).
app::DesktopPlatform platformAsTheStartMakesIt()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    return app::makeDesktopPlatform({.executable = QApplication::applicationFilePath(),
                                     .applicationId = QStringLiteral("com.vesper.app"),
                                     .environment = environment,
                                     .preparedDesktop = {},
                                     .settings = nullptr});
}

} // namespace

// A seam whose real implementation is not made, or not handed on, fails here: each structured binding names every
// member, so a new one does not compile until it is checked too.
TEST(DesktopPlatform, EverySeamIsTheRealLinuxImplementation)
{
    const test::InProcessHome home;
    const app::DesktopPlatform platform = platformAsTheStartMakesIt();
    const auto& [clock, wallClockAlarm, workspace, settings, serviceManager, loginItem, secrets, browserSignIn,
                 installedApplications, appChooser, updater] = platform;
    EXPECT_TRUE(isReal<platform::SystemClock>(clock));
    EXPECT_TRUE(isReal<platform::RealtimeClockAlarm>(wallClockAlarm));
    // Whichever desktop the environment names; here X11's, which says it cannot reach a display.
    EXPECT_TRUE(isReal<platform::WindowedWorkspace>(workspace));
    ASSERT_TRUE(isReal<platform::SettingsStore>(settings));
    EXPECT_EQ(settings->fileName(), platform::SettingsStore::userFilePath());
    EXPECT_TRUE(isReal<platform::SystemdServiceManager>(serviceManager));
    EXPECT_TRUE(isReal<platform::XdgAutostartLoginItem>(loginItem));
    EXPECT_TRUE(isReal<platform::ProgramSecretStore>(secrets));
    EXPECT_TRUE(isReal<platform::DesktopBrowserAuthSession>(browserSignIn));
    EXPECT_TRUE(isReal<platform::DesktopInstalledApplications>(installedApplications));
    EXPECT_TRUE(isReal<platform::DesktopAppChooser>(appChooser));
    EXPECT_TRUE(isReal<platform::SignedFeedUpdater>(updater));
}

TEST(DesktopPlatform, TheTrackerAndTheWindowAreHandedThePlatformsOwnSeams)
{
    const test::InProcessHome home;
    const app::DesktopPlatform platform = platformAsTheStartMakesIt();
    const auto tabs = std::make_shared<platform::doubles::ScriptedBrowserTabs>();
    const auto controller = std::make_shared<WebsiteBlockingController>(tabs, AdultSiteBlocklist::shared());

    const tracker::TrackerPlatformServices services =
        app::trackerServicesOf(platform, tabs, controller, QStringLiteral("com.vesper.app"));
    const auto& [clock, wallClockAlarm, keyValueStore, serviceManager, workspace, loginItem, browserTabs,
                 websiteBlockingController, appBundleIdentifier] = services;
    // The very objects made for the platform: a seam left out would be null, or the tracker's own default.
    EXPECT_EQ(clock, platform.clock);
    EXPECT_EQ(wallClockAlarm, platform.wallClockAlarm);
    EXPECT_EQ(keyValueStore, platform.settings);
    EXPECT_EQ(serviceManager, platform.serviceManager);
    EXPECT_EQ(workspace, platform.workspace);
    EXPECT_EQ(loginItem, platform.loginItem);
    EXPECT_EQ(browserTabs, tabs);
    EXPECT_EQ(websiteBlockingController, controller);
    EXPECT_EQ(appBundleIdentifier, QStringLiteral("com.vesper.app"));

    const app::MainWindow::Applications applications = app::windowApplicationsOf(platform);
    const auto& [installed, chooser] = applications;
    EXPECT_EQ(installed, platform.installedApplications);
    EXPECT_EQ(chooser, platform.appChooser);
}
