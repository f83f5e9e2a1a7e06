#pragma once

#include "ScreenshotSupport.h"

namespace vesper::app {
class VesperApp;
}

namespace vesper::ui {
class ContentView;
}

namespace vesper::screenshots {

/// The rules screens over the demo week's groups: both steps of the block sheet.
void shootRulesScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
