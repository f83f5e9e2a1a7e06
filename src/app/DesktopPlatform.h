#pragma once

#include "app/MainWindow.h"
#include "platform/SecretStore.h"
#include "platform/Updater.h"
#include "platform/WebAuthSession.h"
#include "platform/linux/DesktopWorkspace.h"
#include "tracker/TrackerConfiguration.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace vesper {
class WebsiteBlockingSystemControlling;
namespace platform {
class BrowserTabs;
class Clock;
class LoginItem;
class ServiceManager;
class SettingsStore;
class WallClockAlarm;
class Workspace;
} // namespace platform
} // namespace vesper

namespace vesper::app {

/// The real implementation of every platform seam the application hands in. VesperApp takes them all from
/// makeDesktopPlatform, the one place that picks them, and hands each in through the functions below. The members have
/// no defaults, so that one left out of makeDesktopPlatform's initializer is a warning (an error where warnings fail
/// the build); tests/app/DesktopPlatformTest.cpp checks each member and that it reaches its user.
struct DesktopPlatform
{
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::WallClockAlarm> wallClockAlarm;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::SettingsStore> settings;
    std::shared_ptr<platform::ServiceManager> serviceManager;
    std::shared_ptr<platform::LoginItem> loginItem;
    std::unique_ptr<platform::SecretStore> secrets;
    std::unique_ptr<platform::WebAuthSession> browserSignIn;
    std::shared_ptr<platform::InstalledApplications> installedApplications;
    std::shared_ptr<platform::AppChooser> appChooser;
    std::unique_ptr<platform::Updater> updater;
};

/// What the real implementations are made from.
struct DesktopPlatformSources
{
    /// This program's path and the application's id, which the relaunch agent and the login item start.
    QString executable;
    QString applicationId;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    /// The desktop's connections opened ahead (StartPreload), if any.
    platform::PreparedDesktop preparedDesktop;
    /// The settings file read ahead (StartPreload); the user's own file is read when none is given.
    std::shared_ptr<platform::SettingsStore> settings;
};

/// The real implementations for this desktop.
DesktopPlatform makeDesktopPlatform(DesktopPlatformSources sources);

/// The tracker's seams: the platform's, with the browser's tabs and the website controller (made over the browsers'
/// hub, outside the platform).
tracker::TrackerPlatformServices trackerServicesOf(const DesktopPlatform& platform,
                                                   std::shared_ptr<platform::BrowserTabs> browserTabs,
                                                   std::shared_ptr<WebsiteBlockingSystemControlling> controller,
                                                   const QString& applicationId);

/// The window's: the installed applications and the group sheet's chooser.
MainWindow::Applications windowApplicationsOf(const DesktopPlatform& platform);

} // namespace vesper::app
