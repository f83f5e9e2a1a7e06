#pragma once

class QScrollArea;
class QWidget;

namespace vesper::ui {

/// A frameless vertical scroll area that shows what lies behind it, with a thin scroll bar in the palette's colours;
/// its content takes the area's width.
QScrollArea* transparentScrollArea(QWidget* parent);

} // namespace vesper::ui
