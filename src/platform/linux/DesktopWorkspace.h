#pragma once

#include "platform/Workspace.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace vesper::platform {

/// The kinds of desktop session whose windows Vesperan knows how to follow.
enum class DesktopKind {
    x11,
    /// A Wayland compositor built on wlroots, or one that may speak its window-list protocol.
    wlroots,
    gnomeShell,
    kdePlasma,
};

struct DesktopSession
{
    DesktopKind kind = DesktopKind::x11;
    /// XDG_CURRENT_DESKTOP as the session names it ("ubuntu:GNOME"), for messages.
    QString desktopNames;

    bool operator==(const DesktopSession&) const = default;
};

/// The session this environment belongs to: Wayland when WAYLAND_DISPLAY is set and XDG_SESSION_TYPE does not say
/// x11 (a compositor started from a console leaves it at "tty"), then GNOME Shell or KDE Plasma by
/// XDG_CURRENT_DESKTOP, else a wlroots compositor; X11 otherwise.
DesktopSession detectDesktopSession(const QProcessEnvironment& environment);

/// The workspace for the session of this environment, chosen once at start.
std::shared_ptr<Workspace>
makeDesktopWorkspace(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

/// Opens the connections to the system and session buses that the workspace and the status item use (a socket, the
/// bus's handshake and its first answer each), as the first to ask would. Called on a thread of its own while the
/// window's thread does other start work, it spares that thread the waits; Qt's application must exist.
void connectDesktopBuses();

} // namespace vesper::platform
