#pragma once

#include <functional>

class QWidget;

namespace vesper::ui {

/// Fades the widget in over the given time; the effect is removed at the end so painting is plain again.
void fadeIn(QWidget& widget, int milliseconds);
/// Fades the widget out over the given time, then runs `done` (which may delete it).
void fadeOut(QWidget& widget, int milliseconds, std::function<void()> done);

} // namespace vesper::ui
