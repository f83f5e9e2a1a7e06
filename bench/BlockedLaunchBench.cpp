// How soon a blocked application dies once the desktop shows it, with 200 groups under the mixed rules of
// MixedRules.h and an open session in front: the tracker's own path from the workspace's launch to the kill signal,
// over a scripted workspace; and on a real X display with openbox, from the window manager listing the window to the
// program's death, for a program started directly, through a wrapper that leaves it to be re-parented, and from its
// desktop entry by GLib, which announces the launch before any window (the window is then mostly never listed).
// The wall times are per launch (min/median/max as counters); the CPU is the main thread's, per launch. With the
// window, the dashboard is shown over the tracker on the same thread, as in the application.

#include "DoublePlatform.h"
#include "MixedRules.h"
#include "QtBenchmarkMain.h"
#include "account/AuthSessionManager.h"
#include "platform/Clock.h"
#include "platform/linux/ProcessIdentity.h"
#include "platform/linux/X11Workspace.h"
#include "platform/testing/InMemorySecretStore.h"
#include "platform/testing/RecordingWebAuthSession.h"
#include "platform/testing/ScriptedWorkspace.h"
#include "support/ChildProcesses.h"
#include "support/EventWait.h"
#include "support/PrivateMessageBus.h"
#include "support/VirtualDesktop.h"
#include "tracker/AppUsageTracker.h"
#include "tracking/UsageDatabase.h"
#include "ui/main/ContentView.h"

#include <QCoreApplication>
#include <QDBusConnection>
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
        // The rows of the rules in force are made as the tracker's own timers run.
        test::runEventsUntil([this] { return tracker->loop().hasHardEnforcementTimer(); });
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    /// Shows the dashboard over the tracker, as the application does, on the same thread.
    void showWindow()
    {
        authSession =
            std::make_unique<account::AuthSessionManager>(account::AuthConfig(), secrets, windowClock, browser);
        window = std::make_unique<ui::ContentView>(*tracker, *authSession, nullptr);
        window->resize(1100, 720);
        window->show();
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    QTemporaryDir directory;
    std::unique_ptr<AppUsageTracker> tracker;
    platform::SystemClock windowClock;
    platform::doubles::InMemorySecretStore secrets;
    platform::doubles::RecordingWebAuthSession browser;
    std::unique_ptr<account::AuthSessionManager> authSession;
    std::unique_ptr<ui::ContentView> window;
};

/// The tracker's own work from a launch to the kill signal, over a scripted workspace.
void BM_LaunchToKillSignal(benchmark::State& state)
{
    auto workspace = std::make_shared<platform::doubles::ScriptedWorkspace>();
    TrackerSetup setup(workspace);
    std::optional<Clock::time_point> signalled;
    workspace->killer = [&signalled](const platform::RunningApplication&) {
        signalled = Clock::now();
        return platform::Workspace::KillOutcome{};
    };
    const platform::RunningApplication editor{.processIdentifier = 50,
                                              .bundleIdentifier = QStringLiteral("org.allowed.editor"),
                                              .localizedName = QStringLiteral("Editor")};
    std::vector<double> walls;
    int unsignalled = 0;
    qint32 pid = 1000;
    for (auto _ : state) {
        // A session is open in front when the blocked application comes, as when a user starts it.
        state.PauseTiming();
        workspace->activate(editor);
        signalled.reset();
        state.ResumeTiming();
        // The tracker never signals its own process.
        if (++pid == ::getpid())
            ++pid;
        const Clock::time_point launched = Clock::now();
        workspace->launch(
            {.processIdentifier = pid, .bundleIdentifier = kBlockedProgram, .localizedName = kBlockedProgram});
        if (signalled)
            walls.push_back(milliseconds(*signalled - launched));
        else
            ++unsignalled;
    }
    reportSpread(state, "launch_to_signal_ms", walls);
    state.counters["unsignalled"] = unsignalled;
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
    /// When the list first grew past this many windows after this instant, if it did.
    std::optional<Clock::time_point> firstGrowthAfter(Clock::time_point instant, int windows)
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [change, listed] : m_changes) {
            if (change > instant && listed > windows)
                return change;
        }
        return std::nullopt;
    }
    /// How many windows the list held at its last change.
    int listedNow()
    {
        std::lock_guard lock(m_mutex);
        return m_changes.empty() ? -1 : m_changes.back().second;
    }

private:
    void watch()
    {
        pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (::poll(fds, 2, -1) >= 0 && !(fds[1].revents & POLLIN)) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY && notify->atom == m_clientList) {
                    const Clock::time_point now = Clock::now();
                    const int listed = readListed(notify->window);
                    std::lock_guard lock(m_mutex);
                    m_changes.emplace_back(now, listed);
                }
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection))
                return;
        }
    }

    int readListed(xcb_window_t root)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, root, m_clientList, XCB_ATOM_WINDOW, 0, 1024), nullptr);
        const int listed = reply ? xcb_get_property_value_length(reply) / 4 : -1;
        std::free(reply);
        return listed;
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_clientList = XCB_NONE;
    int m_stop = -1;
    std::thread m_thread;
    std::mutex m_mutex;
    /// When the list changed, and how many windows it held then.
    std::vector<std::pair<Clock::time_point, int>> m_changes;
};

/// How the blocked program is started.
enum class Start {
    /// By this process.
    directly,
    /// By a shell that leaves it running in the background and exits, so that it is re-parented.
    throughWrapper,
    /// By GLib from its desktop entry (`gio launch`), which announces the launch on the session bus.
    fromItsEntry,
};

/// A started program and when it ended, seen on a thread of its own (the event loop may be busy when it comes).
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

    /// Watches the process for its end; false when it cannot be watched.
    bool watch(pid_t process)
    {
        pid = process;
        const int descriptor = process > 0 ? int(::syscall(SYS_pidfd_open, process, 0)) : -1;
        if (descriptor < 0)
            return false;
        waiter = std::thread([this, descriptor] {
            pollfd fd{descriptor, POLLIN, 0};
            while (::poll(&fd, 1, -1) < 0) {
            }
            endedAt = Clock::now();
            ended = true;
            ::close(descriptor);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        return true;
    }
};

/// The environment with DISPLAY and the session bus set as given.
std::vector<QByteArray> environmentFor(const QString& display, const QString& busAddress)
{
    std::vector<QByteArray> variables{"DISPLAY=" + display.toLocal8Bit(),
                                      "DBUS_SESSION_BUS_ADDRESS=" + busAddress.toLocal8Bit()};
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, "DISPLAY=", 8) != 0 &&
            std::strncmp(*variable, "DBUS_SESSION_BUS_ADDRESS=", 25) != 0)
            variables.emplace_back(*variable);
    }
    return variables;
}

/// Starts a program with these arguments; its process, and what it wrote, when `output` is given.
pid_t spawn(const std::vector<const char*>& arguments, const std::vector<QByteArray>& variables,
            QByteArray* output = nullptr)
{
    std::vector<char*> environment;
    for (const QByteArray& variable : variables)
        environment.push_back(const_cast<char*>(variable.constData()));
    environment.push_back(nullptr);
    std::vector<char*> argv;
    for (const char* argument : arguments)
        argv.push_back(const_cast<char*>(argument));
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    pid_t spawned = -1;
    const int failed = posix_spawnp(&spawned, argv[0], &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    char buffer[64];
    ssize_t length = 0;
    while (output && failed == 0 && (length = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        output->append(buffer, length);
    ::close(pipeFds[0]);
    return failed == 0 ? spawned : -1;
}

/// On a real display: from the window manager listing the blocked program's window, or GLib announcing its launch,
/// to its death.
void BM_BlockedProgramToDeath(benchmark::State& state)
{
    const auto start = static_cast<Start>(state.range(0));
    if (test::VirtualDesktop::missingTool() || !test::canStartPrivateMessageBus() ||
        QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
        state.SkipWithError("Xvfb, openbox, xmessage, dbus-daemon or gio is not installed");
        return;
    }
    // A program re-parented by its starter's exit comes to this process, which ends and waits for it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The blocked program has a desktop entry of its own name, the only one installed.
    QTemporaryDir data;
    const QString program = data.filePath(kBlockedProgram);
    const QString entry = data.filePath(QStringLiteral("applications/") + kBlockedProgram + QStringLiteral(".desktop"));
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("xmessage")), program) ||
        !test::writeTextFile(entry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Blocked\nExec=") + program +
                                        QStringLiteral(" -name vesper-blocked blocked\n"))) {
        state.SkipWithError("the blocked program cannot be installed");
        return;
    }
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.filePath(QStringLiteral("none")).toLocal8Bit());

    test::ChildProcesses processes;
    const std::optional<QString> busAddress = test::startPrivateMessageBus(processes);
    test::VirtualDesktop desktop;
    if (!busAddress || !desktop.start() || !desktop.startClient(QStringLiteral("vesper-front"))) {
        state.SkipWithError("the virtual display or the bus did not start");
        return;
    }
    auto workspace = std::make_shared<platform::X11Workspace>(desktop.display());
    // A connection of this run's own: each run has a bus of its own.
    const QString connectionName = QStringLiteral("bench-launches-%1").arg(state.range(0));
    workspace->followLaunchAnnouncements(QDBusConnection::connectToBus(*busAddress, connectionName));
    TrackerSetup setup(workspace);
    if (state.range(1) != 0)
        setup.showWindow();
    ListingWatch listing(desktop.display());
    if (!listing.isWatching() || !desktop.activate(QStringLiteral("vesper-front"))) {
        state.SkipWithError("the window list cannot be watched");
        return;
    }
    test::runEventsUntil([&] { return workspace->frontmostApplication().has_value(); });
    const std::vector<QByteArray> environment = environmentFor(desktop.display(), *busAddress);
    const QByteArray programPath = program.toLocal8Bit();
    const QByteArray entryPath = entry.toLocal8Bit();
    const QByteArray script = "\"$0\" -name vesper-blocked blocked >/dev/null 2>&1 & echo $!";

    std::vector<double> listedToDeath;
    std::vector<double> launchToDeath;
    std::vector<double> cpu;
    for (auto _ : state) {
        Started started;
        // Launched from its entry, the program is known by the announcement: after the tracker's own handler.
        const QMetaObject::Connection announced =
            QObject::connect(workspace.get(), &platform::Workspace::applicationLaunched, [&started](qint32 pid) {
                if (started.pid < 0 &&
                    platform::readProcessCommandName(pid).startsWith(QStringLiteral("vesper-blocked")))
                    started.watch(pid);
            });
        const double cpuBefore = threadCpuMilliseconds();
        const Clock::time_point launched = Clock::now();
        pid_t starter = -1;
        bool watching = true;
        switch (start) {
        case Start::directly:
            watching =
                started.watch(spawn({programPath.constData(), "-name", "vesper-blocked", "blocked"}, environment));
            break;
        case Start::throughWrapper: {
            QByteArray output;
            starter = spawn({"/bin/sh", "-c", script.constData(), programPath.constData()}, environment, &output);
            watching = started.watch(pid_t(output.trimmed().toInt()));
            break;
        }
        case Start::fromItsEntry:
            starter = spawn({"gio", "launch", entryPath.constData()}, environment);
            break;
        }
        if (!watching || !test::runEventsUntil([&] { return started.ended.load(); }, 10000)) {
            if (started.pid > 0)
                ::kill(started.pid, SIGKILL);
            state.SkipWithError("the blocked program was still alive after 10 s");
            return;
        }
        cpu.push_back(threadCpuMilliseconds() - cpuBefore);
        QObject::disconnect(announced);
        launchToDeath.push_back(milliseconds(started.endedAt - launched));
        if (const std::optional<Clock::time_point> listed = listing.firstGrowthAfter(launched, 1))
            listedToDeath.push_back(milliseconds(started.endedAt - *listed));
        state.PauseTiming();
        // The starter ends; the program, re-parented to this process if not its child already, is waited for.
        if (starter > 0)
            ::waitpid(starter, nullptr, 0);
        ::waitpid(started.pid, nullptr, 0);
        // Whatever the window manager listed is gone before the next launch, the front window alone is listed.
        test::runEventsUntil([&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return !workspace->runningApplication(started.pid).has_value() && listing.listedNow() == 1;
        });
        state.ResumeTiming();
    }
    reportSpread(state, "listed_to_death_ms", listedToDeath);
    reportSpread(state, "launch_to_death_ms", launchToDeath);
    reportSpread(state, "main_thread_cpu_ms", cpu);
    state.counters["windows_listed"] = double(listedToDeath.size());
    qputenv("XDG_DATA_HOME", dataHome);
    qputenv("XDG_DATA_DIRS", dataDirs);
    QDBusConnection::disconnectFromBus(connectionName);
}
BENCHMARK(BM_BlockedProgramToDeath)
    ->Args({int(Start::directly), 0})
    ->Args({int(Start::throughWrapper), 0})
    ->Args({int(Start::fromItsEntry), 0})
    ->Args({int(Start::directly), 1})
    ->ArgNames({"started_directly_wrapped_from_entry", "window"})
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

VESPER_QT_BENCHMARK_MAIN()
