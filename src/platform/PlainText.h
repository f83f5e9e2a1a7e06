#pragma once

#include <QString>

namespace vesper::platform {

/// The text as a tooltip that shows it exactly as written. Qt renders a tooltip as rich text when it looks like
/// markup, so a name from the model, a service, a desktop entry, a window title or a page could otherwise draw
/// headings or load images; every tooltip fed from outside text goes through here. Empty stays empty (no tooltip).
QString plainTextToolTip(const QString& text);

} // namespace vesper::platform
