#pragma once

#include "platform/linux/ListedWindowsWorkspace.h"
#include "platform/linux/XwaylandWindows.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace vesper::platform {

/// One window as Vesperan's GNOME Shell extension describes it (D-Bus "(usub)").
struct ShellWindowRow
{
    quint32 id = 0;
    /// The desktop id the shell matched the window to, without ".desktop", else its WM class or Wayland app id.
    QString applicationId;
    quint32 processIdentifier = 0;
    bool focused = false;

    bool operator==(const ShellWindowRow&) const = default;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ShellWindowRow& row);
const QDBusArgument& operator>>(const QDBusArgument& argument, ShellWindowRow& row);

/// The extension's rows as a window list: the app id stands for both the instance and the class, and the focused
/// row's process is the active one.
WindowList windowListFromShellRows(const QList<ShellWindowRow>& rows);

/// A report of Vesperan's KWin script: the window list, and what names a window whose process KWin does not know.
struct KWinWindowReport
{
    WindowList list;
    /// The X11 window id of each Xwayland window, by the window's id in the list.
    QHash<QString, quint32> x11Windows;
    /// What KWin 6, which gives no X11 ids, says of each window whose process it does not know, by the window's id.
    QHash<QString, X11WindowTraits> x11Traits;
    /// The id of the active window; empty when no listed window is active.
    QString activeWindow;

    bool operator==(const KWinWindowReport&) const = default;
};

/// Reads the report of Vesperan's KWin script: {"windows": [{"id", "instance", "windowClass", "pid", "x11Window",
/// "x11"}...], "active", "activeWindow"}; "x11Window" (0 for a Wayland window), "x11" ({"resourceName", "caption"}
/// and the client area's "x", "y", "width", "height", or none of those four) and "activeWindow" (a window's id, ""
/// for none) may be left out. Nothing when it is not such a report.
std::optional<KWinWindowReport> parseKWinWindowReport(const QByteArray& report);

} // namespace vesper::platform

Q_DECLARE_METATYPE(vesper::platform::ShellWindowRow)
