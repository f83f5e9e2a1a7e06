// How soon a blocked application dies once the desktop shows it, with 200 groups under the mixed rules of
// MixedRules.h and an open session in front: the tracker's own path from the workspace's launch to the kill signal,
// over a scripted workspace; and on a real X display with openbox, from the window manager listing the window to the
// program's death, for a program started directly and one started through a wrapper that leaves it to be re-parented.
// The wall times are per launch (min/median/max as counters); the CPU is the main thread's, per launch.

#include "DoublePlatform.h"
#include "MixedRules.h"
#include "QtBenchmarkMain.h"
#include "platform/Clock.h"
#include "platform/linux/X11Workspace.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/EventWait.h"
#include "support/VirtualDesktop.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace vesper;
using Clock = std::chrono::steady_clock;

namespace {

const QString kBlockedProgram = QStringLiteral("vesper-blocked-app");

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double threadCpuMilliseconds()
{
    timespec spec{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spec);
    return double(spec.tv_sec) * 1000 + double(spec.tv_nsec) / 1e6;
}

/// Min, median and max as the benchmark's counters.
void reportSpread(benchmark::State& state, const std::string& name, std::vector<double> values)
{
    if (values.empty())
        return;
    std::sort(values.begin(), values.end());
    state.counters[name + "_min"] = values.front();
    state.counters[name + "_median"] = values[values.size() / 2];
    state.counters[name + "_max"] = values.back();
}

/// A tracker on the system clock over this workspace, with the mixed rules; the first group, under a strict block,
/// holds the blocked program.
struct TrackerSetup
{
    explicit TrackerSetup(std::shared_ptr<platform::Workspace> workspace)
    {
        const auto clock = std::make_shared<platform::SystemClock>();
        AppUsageTracker::Configuration configuration;
        configuration.database =
            std::make_unique<UsageDatabase>(directory.filePath(QStringLiteral("usage.sqlite")), *clock);
        configuration.calendar = Calendar(QTimeZone::utc());
        configuration.shouldManageSystemLoginItem = false;
        configuration.startTracking = true;
        configuration.platform = doublePlatform(clock, std::move(workspace));
        tracker = std::make_unique<AppUsageTracker>(std::move(configuration));
        seedMixedRules(*tracker, 200, {{kBlockedProgram, kBlockedProgram}});
    }

    QTemporaryDir directory;
    std::unique_ptr<AppUsageTracker> tracker;
};

/// The tracker's own work from a launch to the kill signal, over a scripted workspace.
void BM_LaunchToKillSignal(benchmark::State& state)
{
    auto workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
    TrackerSetup setup(workspace);
    Clock::time_point signalled;
    workspace->killer = [&signalled](const platform::RunningApplication&) {
        signalled = Clock::now();
        return platform::Workspace::KillOutcome{};
    };
    workspace->activate({.processIdentifier = 50,
                         .bundleIdentifier = QStringLiteral("org.allowed.editor"),
                         .localizedName = QStringLiteral("Editor")});
    std::vector<double> walls;
    qint32 pid = 1000;
    for (auto _ : state) {
        // A session is open in front when the blocked application comes, as when a user starts it.
        state.PauseTiming();
        workspace->activate({.processIdentifier = 50,
                             .bundleIdentifier = QStringLiteral("org.allowed.editor"),
                             .localizedName = QStringLiteral("Editor")});
        state.ResumeTiming();
        const Clock::time_point launched = Clock::now();
        workspace->launch(
            {.processIdentifier = ++pid, .bundleIdentifier = kBlockedProgram, .localizedName = kBlockedProgram});
        walls.push_back(milliseconds(signalled - launched));
    }
    reportSpread(state, "launch_to_signal_ms", walls);
}
BENCHMARK(BM_LaunchToKillSignal)->Unit(benchmark::kMillisecond);

/// The instants at which the window manager changed its list of windows, seen on a connection of its own.
class ListingWatch
{
public:
    explicit ListingWatch(const QString& display)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const QByteArray name("_NET_CLIENT_LIST");
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        if (!atom)
            return;
        m_clientList = atom->atom;
        std::free(atom);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_stop = eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { watch(); });
    }
    ~ListingWatch()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        if (m_stop >= 0)
            ::close(m_stop);
        xcb_disconnect(m_connection);
    }

    bool isWatching() const { return m_thread.joinable(); }
    /// The first change of the list after this instant, if any.
    std::optional<Clock::time_point> firstChangeAfter(Clock::time_point instant)
    {
        std::lock_guard lock(m_mutex);
        for (const Clock::time_point change : m_changes) {
            if (change > instant)
                return change;
        }
        return std::nullopt;
    }

private:
    void watch()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (::poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY && notify->atom == m_clientList) {
                    std::lock_guard lock(m_mutex);
                    m_changes.push_back(Clock::now());
                }
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection))
                return;
        }
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_clientList = XCB_NONE;
    int m_stop = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_changes;
};

/// A started program: its process (waited for by this process, its parent or subreaper) and when it ended.
struct Started
{
    pid_t pid = -1;
    std::atomic<bool> ended = false;
    Clock::time_point endedAt;
    std::thread waiter;

    ~Started()
    {
        if (waiter.joinable())
            waiter.join();
    }
};

/// Starts the blocked program, directly or through a shell that leaves it running in the background and exits, and
/// watches for its end on a thread of its own (the event loop may be busy when it comes).
bool startBlocked(const QString& program, const QString& display, bool throughWrapper, Started& started)
{
    const QByteArray programPath = program.toLocal8Bit();
    const QByteArray displayVariable = "DISPLAY=" + display.toLocal8Bit();
    std::vector<char*> environment{const_cast<char*>(displayVariable.constData())};
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0)
            environment.push_back(*variable);
    }
    environment.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    const QByteArray script = "\"$0\" -name vesper-blocked blocked >/dev/null 2>&1 & echo $!";
    std::vector<const char*> arguments;
    if (throughWrapper)
        arguments = {"/bin/sh", "-c", script.constData(), programPath.constData(), nullptr};
    else
        arguments = {programPath.constData(), "-name", "vesper-blocked", "blocked", nullptr};
    pid_t spawned = -1;
    const int failed = posix_spawn(&spawned, arguments[0], &actions, nullptr, const_cast<char**>(arguments.data()),
                                   environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (failed != 0) {
        ::close(pipeFds[0]);
        return false;
    }
    if (throughWrapper) {
        char text[32] = {};
        const ssize_t length = ::read(pipeFds[0], text, sizeof text - 1);
        ::waitpid(spawned, nullptr, 0);
        started.pid = length > 0 ? pid_t(std::atoi(text)) : -1;
    } else {
        started.pid = spawned;
    }
    ::close(pipeFds[0]);
    const int process = started.pid > 0 ? int(::syscall(SYS_pidfd_open, started.pid, 0)) : -1;
    if (process < 0)
        return false;
    started.waiter = std::thread([&started, process] {
        pollfd fd{process, POLLIN, 0};
        while (::poll(&fd, 1, -1) < 0) {
        }
        started.endedAt = Clock::now();
        started.ended = true;
        ::close(process);
        ::waitpid(started.pid, nullptr, 0);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    return true;
}

/// On a real display: from the window manager listing the blocked program's window to its death.
void BM_WindowListedToDeath(benchmark::State& state)
{
    const bool throughWrapper = state.range(0) != 0;
    if (test::VirtualDesktop::missingTool()) {
        state.SkipWithError("Xvfb, openbox or xmessage is not installed");
        return;
    }
    // A program re-parented by its wrapper's exit comes to this process, which waits for it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    test::VirtualDesktop desktop;
    QTemporaryDir programs;
    const QString program = programs.filePath(kBlockedProgram);
    if (!desktop.start() || !QFile::copy(QStandardPaths::findExecutable(QStringLiteral("xmessage")), program) ||
        !desktop.startClient(QStringLiteral("vesper-front"))) {
        state.SkipWithError("the virtual display did not start");
        return;
    }
    auto workspace = std::make_shared<platform::X11Workspace>(desktop.display());
    TrackerSetup setup(workspace);
    ListingWatch listing(desktop.display());
    if (!listing.isWatching() || !desktop.activate(QStringLiteral("vesper-front"))) {
        state.SkipWithError("the window list cannot be watched");
        return;
    }
    test::runEventsUntil([&] { return workspace->frontmostApplication().has_value(); });

    std::vector<double> listedToDeath;
    std::vector<double> launchToDeath;
    std::vector<double> cpu;
    for (auto _ : state) {
        Started started;
        const double cpuBefore = threadCpuMilliseconds();
        const Clock::time_point launched = Clock::now();
        if (!startBlocked(program, desktop.display(), throughWrapper, started)) {
            state.SkipWithError("the blocked program did not start");
            return;
        }
        if (!test::runEventsUntil([&] { return started.ended.load(); }, 10000)) {
            ::kill(started.pid, SIGKILL);
            state.SkipWithError("the blocked program was still alive after 10 s");
            return;
        }
        cpu.push_back(threadCpuMilliseconds() - cpuBefore);
        launchToDeath.push_back(milliseconds(started.endedAt - launched));
        if (const std::optional<Clock::time_point> listed = listing.firstChangeAfter(launched))
            listedToDeath.push_back(milliseconds(started.endedAt - *listed));
        // The window's removal is listed before the next launch.
        state.PauseTiming();
        test::runEventsUntil([&] { return !workspace->runningApplication(started.pid).has_value(); });
        state.ResumeTiming();
    }
    reportSpread(state, "listed_to_death_ms", listedToDeath);
    reportSpread(state, "launch_to_death_ms", launchToDeath);
    reportSpread(state, "main_thread_cpu_ms", cpu);
}
BENCHMARK(BM_WindowListedToDeath)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("through_wrapper")
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
