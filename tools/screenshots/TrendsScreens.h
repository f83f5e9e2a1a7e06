#pragma once

#include "ScreenshotSupport.h"

namespace vesper::app {
class VesperApp;
}
namespace vesper::ui {
class ContentView;
}

namespace vesper::screenshots {

/// The trends page over the demo week in each of its ranges, and its label manager. Leaves the page on its
/// 30-day range.
void shootTrendsScreens(Shooter& shoot, app::VesperApp& vesper, ui::ContentView& content);

} // namespace vesper::screenshots
