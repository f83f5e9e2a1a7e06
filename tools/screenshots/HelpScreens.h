#pragma once

#include "ScreenshotSupport.h"

namespace vesper {
namespace app {
class VesperApp;
}
namespace ui {
class ContentView;
}
} // namespace vesper

namespace vesper::screenshots {

/// The feedback sheet (empty, typed, sent, failed) and the tutorial (the first-launch sheet before and after its
/// close button shows, and the replay over the window).
void shootHelpScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

/// The driver runs from a folder of its own: the application's resources (the tutorial video among them) are
/// where the build puts them, unless the environment names another place.
void useBuildResources();

/// The demo user has seen the tutorial already, so it does not cover the other screens.
void markTutorialSeen();

} // namespace vesper::screenshots
