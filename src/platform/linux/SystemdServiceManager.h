#pragma once

#include "platform/ServiceManager.h"

#include <QByteArray>
#include <QStringList>

namespace vesper::platform {

/// The agent's name: the stem of both unit files.
inline constexpr char kRelaunchAgentLabel[] = "com.vesper.hardlock.relaunch";
/// Seconds between two starts of the agent.
inline constexpr int kRelaunchIntervalSeconds = 3;

/// The relaunch agent as a systemd user timer that starts a oneshot service running the executable with
/// kRelaunchAgentArgument: at once when the timer starts (also at login) and every few seconds after. With that
/// argument a start while the application runs is a no-op. A failed systemctl call is never retried here: the
/// caller decides when to try again. Where the first call fails and the session has no user manager (many
/// containers, distributions without systemd), install answers noUserServiceManagerText(). The units live in
/// $XDG_CONFIG_HOME/systemd/user and are loaded with `systemctl --user`; systemctl runs directly with an argument list,
/// never through a shell.
class SystemdServiceManager final : public ServiceManager
{
public:
    /// An agent that starts the executable. A systemctl path without a folder is looked up in PATH; the unit
    /// folder defaults to $XDG_CONFIG_HOME/systemd/user, read at each call.
    explicit SystemdServiceManager(QString executablePath, QString systemctlPath = QStringLiteral("systemctl"),
                                   std::optional<QString> unitFolder = std::nullopt);

    bool relaunchAgentExists() const override;
    std::optional<QString> installRelaunchAgent() override;
    std::optional<QString> removeRelaunchAgent() override;

    QString unitFolder() const;
    /// Whether the user's own service manager runs in this session.
    static bool userManagerRuns();
    QString servicePath() const;
    QString timerPath() const;

private:
    /// Runs systemctl --user with the arguments and waits for it. Returns the failure text, or nothing on success.
    std::optional<QString> runSystemctl(const QStringList& arguments) const;
    /// Removes whichever unit files exist. Returns the first deletion's failure reason, or nothing.
    std::optional<QString> deleteUnitFiles() const;

    QString m_executablePath;
    QString m_systemctlPath;
    std::optional<QString> m_unitFolder;
};

/// The program of an ExecStart line that runs this executable: specifiers doubled, and quoted when the path holds
/// whitespace. systemd expands no variables in the program's path, so "$" stays single. Nothing when systemd
/// refuses the path: it starts no program whose path holds quotes, backslashes or control characters.
std::optional<QString> systemdExecStartProgram(const QString& executablePath);

/// The text of the agent's service unit for this executable; nothing when systemd cannot start it.
std::optional<QByteArray> relaunchServiceUnit(const QString& executablePath);
/// The text of the agent's timer unit.
QByteArray relaunchTimerUnit();

} // namespace vesper::platform
