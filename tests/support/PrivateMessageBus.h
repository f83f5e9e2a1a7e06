#pragma once

#include "support/ChildProcesses.h"

#include <QString>

#include <optional>

namespace vesper::test {

/// Whether a message bus of the test's own can be started (dbus-daemon is installed).
bool canStartPrivateMessageBus();
/// Starts a session-type message bus of the test's own, which ends with the processes; its address, or nothing
/// when it did not start.
std::optional<QString> startPrivateMessageBus(ChildProcesses& processes);

} // namespace vesper::test
