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

/// The Block Agent panel with a conversation, then with each proposal card staged in turn, and all five at once.
void shootAgentScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
