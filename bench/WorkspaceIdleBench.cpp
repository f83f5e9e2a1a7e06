// The share of a core that following the desktop's windows takes at rest, on X11 and on a wlroots compositor, with
// two applications open: both listen for the desktop's events and never poll.
#include "EventLoopCpuShare.h"
#include "QtBenchmarkMain.h"
#include "platform/linux/WlrootsWorkspace.h"
#include "platform/linux/X11Workspace.h"
#include "support/VirtualDesktop.h"
#include "support/WaylandDesktop.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vesper;

constexpr int kRestMilliseconds = 10000;

void BM_X11WorkspaceAtRest(benchmark::State& state)
{
    if (test::VirtualDesktop::missingTool()) {
        state.SkipWithError("Xvfb, openbox or xmessage is not installed");
        return;
    }
    test::VirtualDesktop desktop;
    if (!desktop.start() || !desktop.startClient(QStringLiteral("alpha")) ||
        !desktop.startClient(QStringLiteral("beta"))) {
        state.SkipWithError("the virtual display did not start");
        return;
    }
    platform::X11Workspace workspace(desktop.display());
    eventLoopCpuShare(1000);
    double cpuShare = 0;
    for (auto _ : state)
        cpuShare = eventLoopCpuShare(kRestMilliseconds);
    state.counters["running_applications"] = double(workspace.runningApplications().size());
    state.counters["cpu_percent_of_a_core"] = cpuShare * 100;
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
    platform::WlrootsWorkspace workspace(desktop.runtimeFolder() + u'/' + desktop.waylandDisplay(),
                                         desktop.ipcSocket());
    eventLoopCpuShare(1000);
    double cpuShare = 0;
    for (auto _ : state)
        cpuShare = eventLoopCpuShare(kRestMilliseconds);
    state.counters["running_applications"] = double(workspace.runningApplications().size());
    state.counters["cpu_percent_of_a_core"] = cpuShare * 100;
}
BENCHMARK(BM_WlrootsWorkspaceAtRest)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
