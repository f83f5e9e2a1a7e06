#pragma once

#include "support/ChildProcesses.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

#include <optional>

namespace vesper::test {

/// Whether a message bus of the test's own can be started (dbus-daemon is installed).
bool canStartPrivateMessageBus();
/// Starts a session-type message bus of the test's own, which ends with the processes; its address, or nothing
/// when it did not start. Its socket is in the system's temporary folder, or in this folder when one is named.
std::optional<QString> startPrivateMessageBus(ChildProcesses& processes, const QString& socketFolder = {});

/// Closes a connection made under a name of its own and lets the name go, so that a later test may connect under the
/// same name to a bus of its own.
struct ReleaseBusName
{
    void operator()(QDBusConnection* connection) const;
};
using NamedBusConnection = std::unique_ptr<QDBusConnection, ReleaseBusName>;

/// Connects to the bus at this address under this name.
NamedBusConnection connectNamed(const QString& address, const QString& name);

/// A session bus address where nothing listens, for a test that must run without a session bus. Leaving
/// DBUS_SESSION_BUS_ADDRESS unset is not that: with a DISPLAY, libdbus and GDBus start a bus for the X display
/// (dbus-launch --autolaunch), whose keyring then opens a password prompt that takes the front window.
inline constexpr char kNoSessionBus[] = "unix:path=/nonexistent/vesper-no-session-bus";

} // namespace vesper::test
