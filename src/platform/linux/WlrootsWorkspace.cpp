/*
 * Follows the windows of a Wayland compositor through the wlr-foreign-toplevel-management protocol
 * and turns them into the owner list that WindowedWorkspace works from. Wayland callbacks gather
 * each window's state in a Toplevel and mark the Connection as changed. readEvents dispatches
 * those callbacks from the Qt event loop, and update then finds a process for windows that still
 * need one and hands the owners and the active process to updateApplications. The protocol names
 * no process, so it comes from sway's own window list or is inferred from the app id. A callback
 * can itself end the connection, so m_connection has to be checked again after a dispatch.
 */
#include "platform/linux/WlrootsWorkspace.h"

#include "platform/Logging.h"
#include "platform/linux/ToplevelProcesses.h"

#include <QSet>
#include <QSocketNotifier>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <algorithm>
#include <sys/socket.h>
#include <unistd.h>

namespace vesper::platform {

namespace {

/// The newest version of the protocol this workspace speaks.
constexpr uint32_t kProtocolVersion = 3;
/// How often sway is asked for the process of a window it does not list: a window that never gets one (a
/// compositor's own surface, say) must not cost a question at every change of every window.
constexpr int kSwayLookups = 3;

QString fromUtf8(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

} // namespace

// A window announced by the compositor. It is allocated on the heap and held by raw pointer in
// m_toplevels, and is also the user data of its handle. Whoever deletes it must destroy the handle
// too, as closed, disconnectDisplay and the destructor do, or a later event would reach freed
// memory.
struct WlrootsWorkspace::Toplevel
{
    WlrootsWorkspace* workspace = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // What the compositor sends applies at its next done event.
    QString pendingAppId;
    QString pendingTitle;
    bool pendingActivated = false;
    // False until the first done event; update skips the window until then, because its app id and
    // state are not complete.
    bool ready = false;
    QString appId;
    QString title;
    bool activated = false;
    /// Orders activations: the window activated last is in front.
    quint64 activatedAt = 0;
    // Stays unknown until resolveProcesses settles it; update passes the window on even so.
    qint32 processIdentifier = kUnknownProcess;
    /// The app id the process was found for: a window that changes it is looked at again.
    std::optional<QString> resolvedFor;
    /// Sway lists a window as it maps it: one it does not list yet is asked about again at the next changes.
    int lookupsLeft = kSwayLookups;
};

// The libwayland objects of one connection. Window handles are not among them: they are proxies of
// the same display and must be destroyed before this object goes.
struct WlrootsWorkspace::Connection
{
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    uint32_t managerName = 0;
    QSocketNotifier* notifier = nullptr;
    /// The compositor's user, whose processes show its windows.
    uint compositorUser = 0;
    // Set by done and closed, and taken back by readEvents, so that a burst of events read
    // together costs one update.
    bool changed = false;
    // Counts up at each activation and gives Toplevel::activatedAt its value.
    quint64 activations = 0;

    ~Connection()
    {
        // The proxies go before the display they belong to. Each may be null, as a connection
        // attempt can fail at any of the steps.
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
};

/// The protocol's callbacks, which reach the workspace through the proxies' user data.
struct WlrootsListeners
{
    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
    {
        static_cast<WlrootsWorkspace::Toplevel*>(data)->pendingTitle = fromUtf8(title);
    }
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
    {
        static_cast<WlrootsWorkspace::Toplevel*>(data)->pendingAppId = fromUtf8(appId);
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    // The array holds the window's complete set of states, so activation is first assumed gone and
    // set again only if listed. The size is in bytes: 8 bytes are two states.
    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
    {
        auto* toplevel = static_cast<WlrootsWorkspace::Toplevel*>(data);
        toplevel->pendingActivated = false;
        const auto* values = static_cast<const uint32_t*>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
            if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                toplevel->pendingActivated = true;
        }
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* toplevel = static_cast<WlrootsWorkspace::Toplevel*>(data);
        WlrootsWorkspace::Connection& connection = *toplevel->workspace->m_connection;
        // Only the change from inactive to active takes a new number; a done event for a window
        // that stays active keeps its old one. This must compare before the line below overwrites
        // the applied state.
        if (toplevel->pendingActivated && !toplevel->activated)
            toplevel->activatedAt = ++connection.activations;
        toplevel->appId = toplevel->pendingAppId;
        toplevel->title = toplevel->pendingTitle;
        toplevel->activated = toplevel->pendingActivated;
        toplevel->ready = true;
        connection.changed = true;
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* toplevel = static_cast<WlrootsWorkspace::Toplevel*>(data);
        // Read before the window is deleted, as the workspace is reached only through it.
        WlrootsWorkspace* workspace = toplevel->workspace;
        workspace->m_toplevels.removeOne(toplevel);
        workspace->m_connection->changed = true;
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        delete toplevel;
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    // The entries are matched by position to the protocol's events. Events of no interest still
    // need an empty function, because libwayland aborts on an event whose handler is null.
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevel{title, appId, outputEnter, outputLeave,
                                                                        state, done,  closed,      parent};

    // A new window starts without app id or state; its own events follow on the handle, so the
    // listener is attached at once.
    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* workspace = static_cast<WlrootsWorkspace*>(data);
        auto* toplevel = new WlrootsWorkspace::Toplevel;
        toplevel->workspace = workspace;
        toplevel->handle = handle;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevel, toplevel);
        workspace->m_toplevels.append(toplevel);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*)
    {
        static_cast<WlrootsWorkspace*>(data)->disconnectDisplay("the Wayland compositor stopped listing its windows");
    }

    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManager{toplevel, finished};

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* workspace = static_cast<WlrootsWorkspace*>(data);
        WlrootsWorkspace::Connection& connection = *workspace->m_connection;
        // Only the first manager offered is bound; other globals are ignored.
        if (connection.manager || qstrcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0)
            return;
        connection.managerName = name;
        // Binding above what the compositor offers is a protocol error, and above kProtocolVersion
        // could bring events that kToplevel has no entry for. An offer of 2 binds 2, an offer of 4
        // binds 3.
        connection.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, kProtocolVersion)));
        zwlr_foreign_toplevel_manager_v1_add_listener(connection.manager, &kManager, workspace);
    }
    // Names of removed globals arrive for unrelated interfaces too, such as an unplugged output,
    // so only the bound manager's name counts.
    static void globalRemove(void* data, wl_registry*, uint32_t name)
    {
        auto* workspace = static_cast<WlrootsWorkspace*>(data);
        if (workspace->m_connection->manager && name == workspace->m_connection->managerName)
            workspace->disconnectDisplay("the Wayland compositor withdrew its window list");
    }

    static constexpr wl_registry_listener kRegistry{global, globalRemove};
};

WlrootsWorkspace::WlrootsWorkspace(const QString& displayName, const QString& swaySocketPath, QObject* parent)
    : WindowedWorkspace(parent), m_swaySocketPath(swaySocketPath)
{
    connectDisplay(displayName);
}

// Runs before the members are destroyed, so the display is still open while the window handles are
// released.
WlrootsWorkspace::~WlrootsWorkspace()
{
    for (Toplevel* toplevel : std::as_const(m_toplevels)) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        delete toplevel;
    }
}

bool WlrootsWorkspace::isConnected() const
{
    return m_connection != nullptr;
}

// An empty name leaves the choice of display to libwayland, which reads the environment; shownName
// serves only the messages. On failure the reason goes to setBlindness and m_connection is left
// null.
void WlrootsWorkspace::connectDisplay(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    const QByteArray shownName = name.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : name;
    m_connection = std::make_unique<Connection>();
    m_connection->display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!m_connection->display) {
        m_connection.reset();
        qCWarning(logging::platform,
                  "WlrootsWorkspace: cannot connect to the Wayland display %s; front and running applications are "
                  "not reported",
                  shownName.constData());
        setBlindness(
            QStringLiteral("Vesperan cannot connect to the Wayland display %1").arg(QString::fromLocal8Bit(shownName)));
        return;
    }
    // The kernel tells which user runs the other end of the socket. If it cannot, our own user is
    // assumed.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    m_connection->compositorUser =
        ::getsockopt(wl_display_get_fd(m_connection->display), SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0
            ? peer.uid
            : ::getuid();
    m_connection->registry = wl_display_get_registry(m_connection->display);
    wl_registry_add_listener(m_connection->registry, &WlrootsListeners::kRegistry, this);
    // The first round trip lists the globals, the second the windows of a bound manager.
    if (wl_display_roundtrip(m_connection->display) < 0 || !m_connection->manager) {
        m_connection.reset();
        qCWarning(logging::platform,
                  "WlrootsWorkspace: the Wayland compositor of %s (%s) does not list its windows to other "
                  "applications (wlr-foreign-toplevel-management); front and running applications are not reported",
                  shownName.constData(), qgetenv("XDG_CURRENT_DESKTOP").constData());
        setBlindness(QStringLiteral("this Wayland compositor does not list its windows to other applications "
                                    "(wlr-foreign-toplevel-management)"));
        return;
    }
    // Windows may already have been recorded by now, so a failure goes through disconnectDisplay,
    // which frees them.
    if (wl_display_roundtrip(m_connection->display) < 0) {
        disconnectDisplay("the connection to the Wayland compositor failed");
        return;
    }
    m_connection->notifier = new QSocketNotifier(wl_display_get_fd(m_connection->display), QSocketNotifier::Read, this);
    connect(m_connection->notifier, &QSocketNotifier::activated, this, &WlrootsWorkspace::readEvents);
    // What runs already was not launched now: it is recorded without announcement.
    update(false);
    // From here on readEvents asks for announcements, so a process first seen in a later window is
    // signalled as a launch.
    m_started = true;
}

// Ends the connection for good and says why, in the log and as the blindness. It needs
// m_connection to be set and leaves it null at once, while the display itself stays open until the
// queued call is handled, so a dispatch in progress can still return through it. The shared
// pointer keeps the queued lambda copyable.
void WlrootsWorkspace::disconnectDisplay(const char* reason)
{
    qCWarning(logging::platform, "WlrootsWorkspace: %s; front and running applications are no longer reported", reason);
    if (QSocketNotifier* notifier = m_connection->notifier) {
        // Possibly called from the notifier's own signal: it goes once that returns.
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    for (Toplevel* toplevel : std::as_const(m_toplevels)) {
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        delete toplevel;
    }
    m_toplevels.clear();
    // Called from within the library's dispatch: the connection is closed once that returns.
    QMetaObject::invokeMethod(
        this, [connection = std::shared_ptr<Connection>(std::move(m_connection))] {}, Qt::QueuedConnection);
    clearApplications();
    setBlindness(QString::fromUtf8(reason));
}

void WlrootsWorkspace::readEvents()
{
    if (!m_connection)
        return;
    // Kept in a local because a callback may empty m_connection; the display outlives this call
    // even then.
    wl_display* display = m_connection->display;
    bool failed = false;
    // A read may be prepared only while the event queue is empty, so events already queued are
    // dispatched until it is. A failure here leaves no prepared read behind that would need
    // cancelling.
    while (!failed && wl_display_prepare_read(display) != 0)
        failed = wl_display_dispatch_pending(display) < 0;
    if (!failed) {
        failed = wl_display_read_events(display) < 0;
        // The read only queues events; this runs their callbacks.
        failed = failed || (m_connection && wl_display_dispatch_pending(display) < 0);
    }
    // A callback has already torn the connection down and given its own reason, so nothing is left
    // to do.
    if (!m_connection)
        return;
    if (failed) {
        disconnectDisplay("the connection to the Wayland compositor was lost");
        return;
    }
    // Callbacks queue requests, such as the destruction of a closed window's handle, which would
    // otherwise wait in the client's buffer.
    flush();
    if (m_connection->changed) {
        m_connection->changed = false;
        update(m_started);
    }
}

void WlrootsWorkspace::flush()
{
    if (m_connection)
        wl_display_flush(m_connection->display);
}

// Works in two passes: processes are resolved first, so that the owners handed on already carry
// them. An empty resolvedFor differs from any app id, so a new window is looked up, as is one
// whose app id has changed.
void WlrootsWorkspace::update(bool announce)
{
    QList<Toplevel*> unresolved;
    for (Toplevel* toplevel : std::as_const(m_toplevels)) {
        if (toplevel->ready && !toplevel->appId.isEmpty() && toplevel->resolvedFor != toplevel->appId)
            unresolved.append(toplevel);
    }
    if (!unresolved.isEmpty())
        resolveProcesses(unresolved);

    QList<WindowOwner> owners;
    const Toplevel* active = nullptr;
    for (const Toplevel* toplevel : std::as_const(m_toplevels)) {
        if (!toplevel->ready)
            continue;
        owners.append({toplevel->processIdentifier, toplevel->appId, toplevel->appId});
        // Two windows can both be marked active while the focus moves, as each applies its own
        // done event. With activation numbers 3 and 5, the window with 5 is in front. With no
        // active window the front process is unknown.
        if (toplevel->activated && (!active || toplevel->activatedAt > active->activatedAt))
            active = toplevel;
    }
    updateApplications(owners, active ? active->processIdentifier : kUnknownProcess, announce);
}

// Uses sway's list when a socket path is set and the query succeeds; otherwise it matches program
// names against the processes of the compositor's user. Either list is fetched at most once per
// call, however many windows are waiting.
void WlrootsWorkspace::resolveProcesses(const QList<Toplevel*>& windows)
{
    // The processes already given to other windows with the same app id. It is worked out anew for
    // each window, so a window settled earlier in the same batch counts: once the first of two is
    // given process 100, the second is looked up with 100 in the set.
    const auto ownersOfApp = [this](const Toplevel* window) {
        QSet<qint32> owners;
        for (const Toplevel* other : std::as_const(m_toplevels)) {
            if (other != window && other->appId == window->appId && other->processIdentifier != kUnknownProcess)
                owners.insert(other->processIdentifier);
        }
        return owners;
    };
    std::optional<QList<SwayWindow>> swayWindows;
    if (!m_swaySocketPath.isEmpty())
        swayWindows = querySwayWindows(m_swaySocketPath);
    std::optional<QList<UserProcess>> processes;
    for (Toplevel* window : windows) {
        std::optional<qint32> pid;
        if (swayWindows) {
            pid = swayProcessOfWindow({window->appId, window->title}, *swayWindows, ownersOfApp(window));
            // After a miss the window stays unresolved and update brings it here again at the next
            // change. With three lookups the count goes 3, 2, 1 and the window is skipped twice;
            // the third miss reaches 0 and falls through to be settled as unknown. A hit does not
            // touch the count.
            if (!pid && --window->lookupsLeft > 0)
                continue;
        } else {
            if (!processes)
                processes = readUserProcesses(m_connection->compositorUser);
            const std::optional<DesktopEntry> entry =
                desktopEntries().applicationForWindow(window->appId, window->appId, QString());
            pid = likelyProcessOfWindow(*processes, programNamesForApp(window->appId, entry ? entry->program : ""),
                                        ownersOfApp(window));
        }
        window->processIdentifier = pid.value_or(kUnknownProcess);
        // Recorded for a failed search as well, so that it is not repeated until the app id
        // changes; the new app id then starts with a full count of lookups.
        window->resolvedFor = window->appId;
        window->lookupsLeft = kSwayLookups;
        // Must come before update hands over the owners, so that a window of a process reusing an
        // old number is still seen as a launch.
        forgetIfReused(window->processIdentifier);
    }
}

// Asks the compositor to close the process's windows and returns how many requests were made, not
// how many windows closed: a program may refuse or ask its user first, and a window leaves
// m_toplevels only with its closed event. The unknown process is refused because unrelated
// unresolved windows share that value, and our own process so that it does not close itself.
int WlrootsWorkspace::requestClose(qint32 processIdentifier)
{
    if (!m_connection || processIdentifier == kUnknownProcess || processIdentifier == ::getpid())
        return 0;
    int requested = 0;
    for (const Toplevel* toplevel : std::as_const(m_toplevels)) {
        if (toplevel->processIdentifier != processIdentifier)
            continue;
        zwlr_foreign_toplevel_handle_v1_close(toplevel->handle);
        ++requested;
    }
    // Without this the requests could sit in the buffer until the compositor next sends something.
    flush();
    return requested;
}

// Asks the windows to close before the base class acts, and returns only the base class's outcome;
// the number of close requests is not reported.
Workspace::KillOutcome WlrootsWorkspace::sendKillSignal(const RunningApplication& application)
{
    // Only the application this workspace reports gets either.
    if (runningApplication(application.processIdentifier) == application)
        requestClose(application.processIdentifier);
    return WindowedWorkspace::sendKillSignal(application);
}

// True means that at least one window was asked to close, not that the application has ended.
bool WlrootsWorkspace::forceTerminate(const RunningApplication& application)
{
    return requestClose(application.processIdentifier) > 0;
}

} // namespace vesper::platform
