/*
 * Holds the running applications and the process identifier in front in memory, and emits the
 * workspace signals that tests ask for. activate() and launch() update that state before they emit
 * their own signal, so a handler that asks back finds the new state. Kill requests are recorded
 * first, then answered by killer when it is set and by killOutcome otherwise.
 */
#include "platform/testing/ScriptedWorkspace.h"

#include <utility>

namespace vesper::platform::doubles {

std::optional<RunningApplication> ScriptedWorkspace::frontmostApplication() const
{
    if (m_frontmost == kUnknownProcess)
        return std::nullopt;
    return runningApplication(m_frontmost);
}

std::optional<QString> ScriptedWorkspace::applicationIconName(const QString& bundleIdentifier)
{
    iconQuestions.append(bundleIdentifier);
    const auto icon = installedIcons.constFind(bundleIdentifier);
    if (icon == installedIcons.constEnd())
        return std::nullopt;
    return *icon;
}

void ScriptedWorkspace::addRunning(const RunningApplication& application)
{
    // Dropping the old row first keeps one row per process identifier; a replaced application
    // moves to the end of the list.
    m_running.removeIf(
        [&](const RunningApplication& app) { return app.processIdentifier == application.processIdentifier; });
    m_running.append(application);
    Q_EMIT runningApplicationsChanged();
}

void ScriptedWorkspace::removeRunning(qint32 processIdentifier)
{
    // The number of rows removed decides: an identifier that is not running emits nothing.
    if (m_running.removeIf([&](const RunningApplication& app) { return app.processIdentifier == processIdentifier; }))
        Q_EMIT runningApplicationsChanged();
}

// Changes the front silently; activate() and activateNothing() also announce it.
void ScriptedWorkspace::setFrontmost(qint32 processIdentifier)
{
    m_frontmost = processIdentifier;
}

void ScriptedWorkspace::setSight(std::optional<QString> blindness, std::optional<QString> unnamedFrontWindow)
{
    m_blindness = std::move(blindness);
    m_unnamedFrontWindow = std::move(unnamedFrontWindow);
    Q_EMIT sightChanged();
}

void ScriptedWorkspace::activate(const RunningApplication& application)
{
    // This emits runningApplicationsChanged before the front moves, so its handlers still see the
    // previous front process.
    addRunning(application);
    setFrontmost(application.processIdentifier);
    Q_EMIT applicationActivated(application.processIdentifier);
}

void ScriptedWorkspace::activateNothing()
{
    setFrontmost(kUnknownProcess);
    Q_EMIT applicationActivated(kUnknownProcess);
}

void ScriptedWorkspace::launch(const RunningApplication& application)
{
    addRunning(application);
    Q_EMIT applicationLaunched(application.processIdentifier);
}

Workspace::KillOutcome ScriptedWorkspace::sendKillSignal(const RunningApplication& application)
{
    killedProcesses.append(application.processIdentifier);
    if (killer) {
        const KillOutcome outcome = killer(application);
        // The killer's own outcome decides here; processesSurviveKill counts only for the fixed
        // answer below.
        if (outcome.result == KillOutcome::Result::terminated)
            removeRunning(application.processIdentifier);
        return outcome;
    }
    if (killOutcome.result == KillOutcome::Result::terminated && !processesSurviveKill)
        removeRunning(application.processIdentifier);
    return killOutcome;
}

bool ScriptedWorkspace::forceTerminate(const RunningApplication& application)
{
    forceTerminated.append(application.processIdentifier);
    return acceptForceTermination;
}

} // namespace vesper::platform::doubles
