#pragma once

#include "ScreenshotSupport.h"

namespace vesper::app {
class VesperApp;
}

namespace vesper::ui {
class ContentView;
}

namespace vesper::screenshots {

/// The dashboard's rules panel with the demo week's groups and rules, and the options of a recurring rule.
void shootRulesPanelScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
