// The share of a core that following the desktop's windows takes at rest, on X11, on a wlroots compositor and under
// GNOME Shell's extension, with two applications open: all listen for the desktop's events and never poll.
#include "EventLoopCpuShare.h"
#include "QtBenchmarkMain.h"
#include "platform/linux/GnomeShellWorkspace.h"
#include "platform/linux/WlrootsWorkspace.h"
#include "platform/linux/X11Workspace.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/VirtualDesktop.h"
#include "support/WaylandDesktop.h"

#include <QDBusConnection>
#include <QStandardPaths>

#include <benchmark/benchmark.h>

namespace {

using namespace vesper;

// Each benchmark here runs one iteration, so a reported share covers ten seconds of rest.
constexpr int kRestMilliseconds = 10000;

/// Measures the workspace at rest, once it has settled, and reports what it follows.
void measureAtRest(benchmark::State& state, const platform::Workspace& workspace)
{
    // The share of this first second is dropped, and it passes before the timed loop, so start-up
    // work handled in it counts in neither the share nor the benchmark's time.
    eventLoopCpuShare(1000);
    double cpuShare = 0;
    for (auto _ : state)
        cpuShare = eventLoopCpuShare(kRestMilliseconds);
    // Read after the rest, to show what the share was measured over: with alpha and beta followed
    // it is 2, while 0 would mean an idle figure for a workspace that follows nothing.
    state.counters["running_applications"] = double(workspace.runningApplications().size());
    // The share is a fraction of one core: 0.002 is reported as 0.2 percent.
    state.counters["cpu_percent_of_a_core"] = cpuShare * 100;
}

void BM_X11WorkspaceAtRest(benchmark::State& state)
{
    // SkipWithError only marks the run as failed and does not leave the function, so each skip
    // needs its own return.
    if (test::VirtualDesktop::missingTool()) {
        state.SkipWithError("Xvfb, openbox or xmessage is not installed");
        return;
    }
    // Declared before the workspace and so destroyed after it: the display outlives the client
    // connected to it.
    test::VirtualDesktop desktop;
    if (!desktop.start() || !desktop.startClient(QStringLiteral("alpha")) ||
        !desktop.startClient(QStringLiteral("beta"))) {
        state.SkipWithError("the virtual display did not start");
        return;
    }
    platform::X11Workspace workspace(desktop.display());
    measureAtRest(state, workspace);
}
BENCHMARK(BM_X11WorkspaceAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WlrootsWorkspaceAtRest(benchmark::State& state)
{
    if (test::WaylandDesktop::missingTool()) {
        state.SkipWithError("sway, foot or setpriv is not installed");
        return;
    }
    test::WaylandDesktop desktop;
    if (!desktop.start() || !desktop.startClient(QStringLiteral("alpha")) ||
        !desktop.startClient(QStringLiteral("beta")) || !desktop.waitForWindow(QStringLiteral("beta"))) {
        state.SkipWithError("the headless compositor did not start");
        return;
    }
    // The first argument is the full path of the compositor's socket: a folder /tmp/run and a
    // display wayland-1 give /tmp/run/wayland-1.
    platform::WlrootsWorkspace workspace(desktop.runtimeFolder() + u'/' + desktop.waylandDisplay(),
                                         desktop.ipcSocket());
    measureAtRest(state, workspace);
}
BENCHMARK(BM_WlrootsWorkspaceAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GnomeShellWorkspaceAtRest(benchmark::State& state)
{
    const QString gjs = QStandardPaths::findExecutable(QStringLiteral("gjs"));
    if (!test::canStartPrivateMessageBus() || gjs.isEmpty()) {
        state.SkipWithError("dbus-daemon or gjs is not installed");
        return;
    }
    test::ChildProcesses processes;
    const std::optional<QString> busAddress = test::startPrivateMessageBus(processes);
    if (!busAddress) {
        state.SkipWithError("the private session bus did not start");
        return;
    }
    const QString address = *busAddress;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the child's copy of the environment names the private bus; this process passes the
    // address to connectToBus instead.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    QProcess* shell = processes.start(
        gjs, {QStringLiteral(VESPER_STAND_IN_SHELL), QStringLiteral(VESPER_GNOME_SHELL_EXTENSION_DIR)}, environment);
    // The two sleeps lend their process ids to the windows opened below, and their 600 seconds far
    // outlast the eleven of settling and measuring.
    QProcess* alpha = processes.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    QProcess* beta = processes.start(QStringLiteral("sleep"), {QStringLiteral("600")});
    // The shell's first output is taken as the sign that it is ready for commands.
    if (!shell || !alpha || !beta || !shell->waitForReadyRead(test::scaledMilliseconds(30000))) {
        state.SkipWithError("the stand-in shell did not start");
        return;
    }
    // One command a line: with process ids 4001 and 4002 the shell reads "open 1 alpha 4001",
    // "open 2 beta 4002" and "focus 2".
    shell->write(QStringLiteral("open 1 alpha %1\nopen 2 beta %2\nfocus 2\n")
                     .arg(alpha->processId())
                     .arg(beta->processId())
                     .toUtf8());
    {
        // The enclosing block destroys the workspace and this handle before the connection is
        // closed by name below.
        const QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("vesper-bench"));
        platform::GnomeShellWorkspace workspace(connection);
        // The windows are reported through events, so the loop has to run until both have arrived;
        // otherwise their arrival could fall into the measured rest.
        if (!test::runEventsUntil([&] { return workspace.runningApplications().size() == 2; }, 30000)) {
            state.SkipWithError("the stand-in shell did not report its windows");
            return;
        }
        measureAtRest(state, workspace);
    }
    // Qt keeps a named connection open after its last handle is gone, until it is disconnected by
    // that name.
    QDBusConnection::disconnectFromBus(QStringLiteral("vesper-bench"));
}
BENCHMARK(BM_GnomeShellWorkspaceAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
