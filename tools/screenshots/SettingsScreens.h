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

/// The settings page from its top to its end, so that every card is seen, and the NSFW deletion confirmation.
void shootSettingsScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
