#pragma once

#include "ScreenshotSupport.h"

namespace vesper::app {
class VesperApp;
}
namespace vesper::ui {
class ContentView;
}

namespace vesper::screenshots {

/// The window at its default size with the sidebar open and closed: the rules panel within its column, a one-time
/// card's delete beside its Edit, the groups list after a group is added, the error banner over the content, a
/// waiting chat card at the default and the smallest pane height, the Edit Active Block sheet, and the names of
/// icon-only buttons as their tooltips.
void shootLayoutScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
