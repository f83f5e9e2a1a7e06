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

struct X11DisplayConnection;

/// What a workspace's start waits for, opened ahead: the connections to the system and session buses (a socket, the
/// bus's handshake and its first answer each; kept by Qt for the process) and, in an X11 session, to the display.
struct PreparedDesktop
{
    /// Whether it was opened (else the workspace opens what it needs itself).
    bool opened = false;
    /// None when the display could not be reached (as was said then) or the session is not X11's.
    std::shared_ptr<X11DisplayConnection> display;
};

/// Opens them for the session of this environment. Called on a thread of its own while the window's thread does other
/// start work, it spares that thread the waits; Qt's application must exist.
PreparedDesktop prepareDesktop(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

/// The workspace for the session of this environment, chosen once at start, going on from what was prepared for it.
std::shared_ptr<Workspace>
makeDesktopWorkspace(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                     PreparedDesktop prepared = {});

} // namespace vesper::platform
