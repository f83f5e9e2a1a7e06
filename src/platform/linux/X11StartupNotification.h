#pragma once

#include <QByteArray>

#include <cstdint>

namespace vesper::platform {

/// Tells the X11 window manager that this window of the application's own answers the launch with this startup
/// notification id: the id carries the time of the user's action that started the launch, by which a window manager
/// such as KWin lets the window take the focus (or marks it as wanting attention), and the launcher's busy feedback
/// ends. Nothing when the application is not on X11.
void completeX11Startup(std::uint32_t window, const QByteArray& startupId);

/// The startup notification message that ends the launch with this id, as the startup-notification protocol quotes it.
QByteArray startupRemovalMessage(const QByteArray& startupId);

} // namespace vesper::platform
