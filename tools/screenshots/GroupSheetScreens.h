#pragma once

#include "ScreenshotSupport.h"

namespace vesper::app {
class VesperApp;
}

namespace vesper::ui {
class ContentView;
}

namespace vesper::screenshots {

/// The app group sheet: the name step, the targets step of a new group with targets and suggestions chosen, and a
/// strictly held group with its notice and the popover of a refused removal.
void shootGroupSheetScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

/// The strictly held group's sheet again, for the dark palette.
void shootGroupSheetDarkScreen(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
