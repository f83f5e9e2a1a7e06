#pragma once

#include "platform/Workspace.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace vesper::platform::doubles {

/// A Workspace that tests drive: they set what runs and what is in front, then emit the events.
class ScriptedWorkspace final : public Workspace
{
    Q_OBJECT

public:
    std::optional<RunningApplication> frontmostApplication() const override;
    QList<RunningApplication> runningApplications() const override { return m_running; }
    KillOutcome sendKillSignal(const RunningApplication& application) override;
    bool forceTerminate(const RunningApplication& application) override;
    /// From installedIcons; every question is counted.
    std::optional<QString> applicationIconName(const QString& bundleIdentifier) override;

    /// Adds (or replaces, by process identifier) a running application.
    void addRunning(const RunningApplication& application);
    void removeRunning(qint32 processIdentifier);
    /// Puts the running application with this process identifier in front (0: nothing in front).
    void setFrontmost(qint32 processIdentifier);
    /// Adds the application if needed, puts it in front and emits the activation.
    void activate(const RunningApplication& application);
    /// Puts nothing in front and emits the activation of no application, as a desktop does when the front window
    /// closes and no other takes the focus.
    void activateNothing();
    /// Adds the application and emits its launch.
    void launch(const RunningApplication& application);
    std::optional<QString> blindness() const override { return m_blindness; }
    std::optional<QString> unnamedFrontWindow() const override { return m_unnamedFrontWindow; }
    /// Sets what blindness() and unnamedFrontWindow() answer and emits sightChanged.
    void setSight(std::optional<QString> blindness, std::optional<QString> unnamedFrontWindow = std::nullopt);

    /// Process identifiers signalled so far, in order.
    QList<qint32> killedProcesses;
    /// What the next kills answer; a terminated process leaves the running list unless it survives.
    KillOutcome killOutcome;
    /// When set, kills go here instead (a test that started a real process kills it for real).
    std::function<KillOutcome(const RunningApplication&)> killer;
    bool processesSurviveKill = false;
    bool acceptForceTermination = true;
    QList<qint32> forceTerminated;
    /// The icon each installed application names, by bundle identifier.
    QHash<QString, QString> installedIcons;
    QStringList iconQuestions;

private:
    QList<RunningApplication> m_running;
    qint32 m_frontmost = kUnknownProcess;
    std::optional<QString> m_blindness;
    std::optional<QString> m_unnamedFrontWindow;
};

} // namespace vesper::platform::doubles
