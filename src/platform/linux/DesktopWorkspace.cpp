/*
 * Works out from environment variables which kind of desktop session the process runs in, and
 * builds the workspace that follows the windows there. Preparing and making both run the same
 * detection, so for one environment they agree on the kind. Preparing opens the buses and, under
 * X11, the display ahead of time; making takes over that display connection. Whichever workspace
 * is chosen then follows launch announcements on the session bus.
 */
#include "platform/linux/DesktopWorkspace.h"

#include "platform/linux/GnomeShellExtension.h"
#include "platform/linux/GnomeShellWorkspace.h"
#include "platform/linux/KWinScriptWorkspace.h"
#include "platform/linux/WlrootsWorkspace.h"
#include "platform/linux/X11Workspace.h"

#include <QDBusConnection>
#include <QStandardPaths>
#include <QStringList>

namespace vesper::platform {

namespace {

// The comparison is case-sensitive, so the desktops must come in lower case like the names. A
// prefix is enough: "gnome-classic" counts as "gnome".
bool namesAny(const QStringList& desktops, std::initializer_list<const char*> names)
{
    for (const QString& desktop : desktops) {
        for (const char* name : names) {
            if (desktop.startsWith(QLatin1String(name)))
                return true;
        }
    }
    return false;
}

} // namespace

DesktopSession detectDesktopSession(const QProcessEnvironment& environment)
{
    DesktopSession session;
    session.desktopNames = environment.value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    const QString sessionType = environment.value(QStringLiteral("XDG_SESSION_TYPE")).toLower();
    // The session returned here keeps its default kind, x11, with the desktop names already filled
    // in.
    if (environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() || sessionType == QStringLiteral("x11"))
        return session;
    // "ubuntu:GNOME" becomes "ubuntu" and "gnome", and the second one matches. With the variable
    // unset the list is empty, no name matches and the kind falls to wlroots.
    const QStringList desktops = session.desktopNames.toLower().split(u':', Qt::SkipEmptyParts);
    if (namesAny(desktops, {"gnome"}))
        session.kind = DesktopKind::gnomeShell;
    else if (namesAny(desktops, {"kde"}))
        session.kind = DesktopKind::kdePlasma;
    else
        session.kind = DesktopKind::wlroots;
    return session;
}

PreparedDesktop prepareDesktop(const QProcessEnvironment& environment)
{
    PreparedDesktop prepared;
    // Set even if the display cannot be reached, so that makeDesktopWorkspace passes on the empty
    // connection instead of trying the same display again.
    prepared.opened = true;
    if (detectDesktopSession(environment).kind == DesktopKind::x11)
        prepared.display = X11Workspace::openConnection(environment.value(QStringLiteral("DISPLAY")));
    // In the order the start asks for them: logind's bus first.
    QDBusConnection::systemBus();
    QDBusConnection::sessionBus();
    return prepared;
}

std::shared_ptr<Workspace> makeDesktopWorkspace(const QProcessEnvironment& environment, PreparedDesktop prepared)
{
    const DesktopSession session = detectDesktopSession(environment);
    std::shared_ptr<WindowedWorkspace> workspace;
    switch (session.kind) {
    case DesktopKind::x11:
        workspace = prepared.opened ? std::make_shared<X11Workspace>(std::move(prepared.display))
                                    : std::make_shared<X11Workspace>(environment.value(QStringLiteral("DISPLAY")));
        break;
    case DesktopKind::gnomeShell: {
        auto shell = std::make_shared<GnomeShellWorkspace>(QDBusConnection::sessionBus());
        // Written at each start, like the browsers' manifests, so that an update brings the extension's too, in the
        // form that the running Shell loads.
        installGnomeShellExtensionForRunningShell(QDBusConnection::sessionBus(),
                                                  QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                                                  shell.get());
        // Kept under its own type until here, because the installer takes it as the context object
        // that its later replies depend on.
        workspace = shell;
        break;
    }
    case DesktopKind::kdePlasma:
        workspace = std::make_shared<KWinScriptWorkspace>(QDBusConnection::sessionBus());
        break;
    case DesktopKind::wlroots:
        workspace = std::make_shared<WlrootsWorkspace>(environment.value(QStringLiteral("WAYLAND_DISPLAY")),
                                                       environment.value(QStringLiteral("SWAYSOCK")));
        break;
    }
    // Menus and docks that start programs through GLib say so before any window shows.
    workspace->followLaunchAnnouncements(QDBusConnection::sessionBus());
    return workspace;
}

} // namespace vesper::platform
