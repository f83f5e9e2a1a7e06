#pragma once

#include "ScreenshotSupport.h"

namespace vesper::app {
class VesperApp;
}

namespace vesper::ui {
class ContentView;
}

namespace vesper::screenshots {

/// Every sheet and dialog over the window at its default size (1100 × 720), with the sidebar closed and open, as
/// the X server shows them: "default-<name>.png" and "default-sidebar-<name>.png".
void shootDefaultSizeScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
