#pragma once

#include "platform/linux/ListedWindowsWorkspace.h"

#include <QByteArray>
#include <QDBusArgument>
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

/// Reads the report of Vesperan's KWin script: {"windows": [{"id", "instance", "windowClass", "pid"}...], "active"}.
/// Nothing when it is not such a report.
std::optional<WindowList> parseKWinWindowReport(const QByteArray& report);

} // namespace vesper::platform

Q_DECLARE_METATYPE(vesper::platform::ShellWindowRow)
