#pragma once

#include <QString>

#include <optional>

namespace vesper::platform {

/// The argument the relaunch agent starts the application with. Such a launch leaves a running instance alone
/// (hands it nothing, raises no window) and otherwise starts the application without showing its window.
inline constexpr char kRelaunchAgentArgument[] = "--relaunch-agent";

/// What installing the agent answers where the session has no service manager of the user's own to run it: the
/// application cannot come back after it is ended, however often it tries.
inline QString noUserServiceManagerText()
{
    return QStringLiteral(
        "Vesperan cannot restart itself after it is ended on this desktop: it needs a systemd user session.");
}

/// The per-user service that starts Vesperan again within seconds after it was ended (the relaunch agent).
/// Install and remove block while they run, so the tracker calls them off the main thread, one at a time.
class ServiceManager
{
public:
    virtual ~ServiceManager() = default;

    /// Whether the agent's definition is on disk. Cheap; callable from the main thread.
    virtual bool relaunchAgentExists() const = 0;
    /// Writes the agent and starts it. Returns the user-facing failure text, or nothing on success;
    /// noUserServiceManagerText() where the session has no user service manager.
    virtual std::optional<QString> installRelaunchAgent() = 0;
    /// Stops the agent and deletes its definition. Stopping failures are ignored; a definition that cannot be
    /// deleted gives "Unable to remove hard-lock relaunch agent: " and the reason.
    virtual std::optional<QString> removeRelaunchAgent() = 0;
};

} // namespace vesper::platform
