#include "platform/linux/X11Workspace.h"

#include "platform/Logging.h"
#include "platform/linux/ProcessIdentity.h"
#include "platform/linux/X11ClientProcesses.h"

#include <QSet>
#include <QSocketNotifier>

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace vesper::platform {

namespace {

/// The text of a STRING property: WM_CLASS holds the instance and the class, each ended by a zero byte.
QStringList propertyStrings(xcb_get_property_reply_t* reply)
{
    if (!reply || reply->format != 8)
        return {};
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    QStringList strings;
    for (const QByteArray& part : bytes.split('\0'))
        strings.append(QString::fromLatin1(part));
    return strings;
}

/// A change the server made before it took the question was in its answer: the event's sequence number is that of the
/// last request the server had taken when it sent the event.
bool answeredAlready(const xcb_generic_event_t& event, const std::optional<uint32_t>& asked)
{
    return asked && static_cast<int32_t>(event.full_sequence - *asked) < 0;
}

} // namespace

struct X11DisplayConnection
{
    xcb_connection_t* connection = nullptr;
    xcb_ewmh_connection_t ewmh{};
    bool hasEwmh = false;
    int screen = 0;
    xcb_window_t root = XCB_NONE;
    /// Whether the server names the process of each client (X-Resource 1.2).
    bool hasClientIds = false;
    /// The sequence numbers of the last questions for the client list and the active window, once asked.
    std::optional<uint32_t> clientListAsked;
    std::optional<uint32_t> activeWindowAsked;
    /// Why the display cannot be followed, for the banner; empty once connected.
    QString problem;

    ~X11DisplayConnection()
    {
        if (hasEwmh)
            xcb_ewmh_connection_wipe(&ewmh);
        if (connection)
            xcb_disconnect(connection);
    }
};

X11Workspace::X11Workspace(const QString& displayName, QObject* parent)
    : X11Workspace(openConnection(displayName), parent)
{
}

X11Workspace::X11Workspace(std::shared_ptr<X11DisplayConnection> connection, QObject* parent)
    : WindowedWorkspace(parent)
{
    if (connection && connection->problem.isEmpty())
        followDisplay(std::move(connection));
    else
        setBlindness(connection ? connection->problem : QStringLiteral("the X11 display could not be reached"));
}

X11Workspace::~X11Workspace() = default;

bool X11Workspace::isConnected() const
{
    return m_connection != nullptr;
}

std::shared_ptr<X11DisplayConnection> X11Workspace::openConnection(const QString& displayName)
{
    auto connection = std::make_shared<Connection>();
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qCWarning(logging::platform, "X11Workspace: no X11 display; front and running applications are not reported");
        connection->problem = QStringLiteral("there is no X11 display (DISPLAY is not set)");
        return connection;
    }
    const QByteArray name = displayName.toLocal8Bit();
    const QByteArray shownName = name.isEmpty() ? qgetenv("DISPLAY") : name;
    connection->connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &connection->screen);
    if (xcb_connection_has_error(connection->connection)) {
        qCWarning(logging::platform,
                  "X11Workspace: cannot connect to the X11 display %s; front and running applications are not "
                  "reported",
                  shownName.constData());
        connection->problem =
            QStringLiteral("Vesperan cannot connect to the X11 display %1").arg(QString::fromLocal8Bit(shownName));
        return connection;
    }
    xcb_connection_t* c = connection->connection;

    xcb_intern_atom_cookie_t* atomCookies = xcb_ewmh_init_atoms(c, &connection->ewmh);
    connection->hasEwmh = xcb_ewmh_init_atoms_replies(&connection->ewmh, atomCookies, nullptr) != 0;
    if (!connection->hasEwmh || connection->screen >= connection->ewmh.nb_screens) {
        qCWarning(logging::platform,
                  "X11Workspace: the X11 display does not answer; front and running applications are not reported");
        connection->problem =
            QStringLiteral("the X11 display %1 does not answer").arg(QString::fromLocal8Bit(shownName));
        return connection;
    }
    connection->root = connection->ewmh.screens[connection->screen]->root;

    connection->hasClientIds = namesClientProcesses(c);

    // From here on the changes queue up on the connection, whenever the workspace goes on from it.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, connection->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return connection;
}

void X11Workspace::followDisplay(std::shared_ptr<Connection> connection)
{
    xcb_connection_t* c = connection->connection;
    m_connection = std::move(connection);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11Workspace::readEvents);

    // What runs already was not launched now: it is recorded without announcement.
    update(true, true, false);
    // Replies read above may have queued events that the socket no longer signals.
    QMetaObject::invokeMethod(this, &X11Workspace::readEvents, Qt::QueuedConnection);
}

void X11Workspace::disconnectDisplay()
{
    qCWarning(logging::platform,
              "X11Workspace: the connection to the X11 display was lost; front and running applications are no "
              "longer reported");
    // Called from the notifier's own signal: it goes once that returns.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    m_connection.reset();
    m_clientList.clear();
    m_activeWindow = XCB_NONE;
    m_windows.clear();
    clearApplications();
    setBlindness(QStringLiteral("the connection to the X11 display was lost"));
}

void X11Workspace::readEvents()
{
    // Reading the replies of an update may queue further events behind them, so this runs until none is left.
    while (m_connection) {
        xcb_connection_t* c = m_connection->connection;
        bool clientListChanged = false;
        bool activeWindowChanged = false;
        bool windowDestroyed = false;
        while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
            const uint8_t type = event->response_type & ~0x80;
            if (type == XCB_DESTROY_NOTIFY) {
                forgetWindow(reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window);
                windowDestroyed = true;
                continue;
            }
            if (type != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (notify->window != m_connection->root)
                continue;
            // A window manager may set a property twice in a row: a second change that the last answer already
            // held costs no second round trip.
            clientListChanged = clientListChanged || (notify->atom == m_connection->ewmh._NET_CLIENT_LIST &&
                                                      !answeredAlready(*event, m_connection->clientListAsked));
            activeWindowChanged = activeWindowChanged || (notify->atom == m_connection->ewmh._NET_ACTIVE_WINDOW &&
                                                          !answeredAlready(*event, m_connection->activeWindowAsked));
        }
        if (xcb_connection_has_error(c)) {
            disconnectDisplay();
            return;
        }
        if (!clientListChanged && !activeWindowChanged && !windowDestroyed)
            return;
        update(clientListChanged, activeWindowChanged, true);
    }
}

void X11Workspace::forgetWindow(quint32 window)
{
    // The window manager may list it a moment longer; by then its identifier may name another program's window.
    m_windows.remove(window);
    m_clientList.removeAll(window);
    if (m_activeWindow == window)
        m_activeWindow = XCB_NONE;
}

void X11Workspace::update(bool clientListChanged, bool activeWindowChanged, bool announce)
{
    xcb_ewmh_connection_t* ewmh = &m_connection->ewmh;
    const int screen = m_connection->screen;
    xcb_get_property_cookie_t clientsCookie{};
    xcb_get_property_cookie_t activeCookie{};
    if (clientListChanged) {
        clientsCookie = xcb_ewmh_get_client_list(ewmh, screen);
        m_connection->clientListAsked = clientsCookie.sequence;
    }
    if (activeWindowChanged) {
        activeCookie = xcb_ewmh_get_active_window(ewmh, screen);
        m_connection->activeWindowAsked = activeCookie.sequence;
    }
    if (clientListChanged) {
        m_clientList.clear();
        xcb_ewmh_get_windows_reply_t clients;
        if (xcb_ewmh_get_client_list_reply(ewmh, clientsCookie, &clients, nullptr)) {
            m_clientList = QList<quint32>(clients.windows, clients.windows + clients.windows_len);
            xcb_ewmh_get_windows_reply_wipe(&clients);
        }
    }
    if (activeWindowChanged) {
        xcb_window_t active = XCB_NONE;
        m_activeWindow = xcb_ewmh_get_active_window_reply(ewmh, activeCookie, &active, nullptr) ? active : XCB_NONE;
    }

    // The active window counts even before the window manager lists it.
    QList<quint32> windows = m_clientList;
    if (m_activeWindow != XCB_NONE && !windows.contains(m_activeWindow))
        windows.append(m_activeWindow);
    // Window managers may leave the property naming a window that is gone: one the desktop does not list is
    // looked at afresh each time.
    if (!m_clientList.contains(m_activeWindow))
        m_windows.remove(m_activeWindow);
    QList<quint32> unknown;
    for (const quint32 window : windows) {
        if (!m_windows.contains(window))
            unknown.append(window);
    }
    const QSet<quint32> current(windows.cbegin(), windows.cend());
    m_windows.removeIf([&](QHash<quint32, WindowOwner>::iterator item) { return !current.contains(item.key()); });
    // Before a new window's process is recorded: a number of an ended process may name it.
    nameWindowsOfEndedProcesses();
    lookUpWindows(unknown);

    QList<WindowOwner> owners;
    for (const quint32 window : windows)
        owners.append(m_windows.value(window));
    updateApplications(owners, m_windows.value(m_activeWindow).processIdentifier, announce);
}

void X11Workspace::lookUpWindows(const QList<quint32>& windows)
{
    if (windows.isEmpty())
        return;
    xcb_connection_t* c = m_connection->connection;
    // Every question is sent before the first answer is awaited: one round trip for all new windows.
    struct Cookies
    {
        xcb_res_query_client_ids_cookie_t clientIds{};
        xcb_get_property_cookie_t windowClass{};
    };
    QList<Cookies> cookies;
    // The server names a freed client's identifiers again for the next client's windows: the window's end is
    // awaited, so that an identifier that comes back is looked at afresh, whenever the list is read.
    const uint32_t structureChanges = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    for (const quint32 window : windows) {
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &structureChanges);
        Cookies sent;
        // The server names a client by the bits of the identifier, whether or not the window still exists: the
        // class is asked first, so that its answer tells whether the window was there when the client was named.
        sent.windowClass = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
        if (m_connection->hasClientIds)
            sent.clientIds = askClientProcess(c, window);
        cookies.append(sent);
    }
    // Read once, when a window first names a process.
    std::optional<X11ClientHolders> holders;
    for (qsizetype i = 0; i < windows.size(); ++i) {
        WindowOwner record;
        XcbPointer<xcb_get_property_reply_t> windowClass(xcb_get_property_reply(c, cookies[i].windowClass, nullptr));
        const bool exists = windowClass != nullptr;
        const QStringList classNames = propertyStrings(windowClass.get());
        record.instance = classNames.value(0);
        record.windowClass = classNames.value(1);
        const qint32 named = m_connection->hasClientIds ? clientProcessReply(c, cookies[i].clientIds) : 0;
        // A window that is already gone is not remembered: its identifier may come back for another window.
        if (!exists)
            continue;
        if (named > 0) {
            if (!holders)
                holders = X11ClientHolders::read(c);
            if (holders->holdsItsClients(named))
                record.processIdentifier = named;
        }
        if (record.processIdentifier == kUnknownProcess)
            record.processIdentifier = windowOnlyIdentifier(windows[i]);
        else
            // A new window of a known number may belong to a newer process that reuses it.
            forgetIfReused(record.processIdentifier);
        m_windows.insert(windows[i], record);
    }
}

qint32 X11Workspace::windowOnlyIdentifier(quint32 window)
{
    xcb_connection_t* c = m_connection->connection;
    const quint32 client = x11ClientOf(c, window);
    for (auto known = m_windows.cbegin(); known != m_windows.cend(); ++known) {
        if (isWindowOnly(known->processIdentifier) && x11ClientOf(c, known.key()) == client)
            return known->processIdentifier;
    }
    return newWindowOnlyIdentifier();
}

void X11Workspace::nameWindowsOfEndedProcesses()
{
    QHash<qint32, bool> ended;
    for (auto window = m_windows.begin(); window != m_windows.end(); ++window) {
        const qint32 pid = window->processIdentifier;
        if (pid <= 0)
            continue;
        const auto known = ended.constFind(pid);
        if (known != ended.constEnd() ? *known : *ended.insert(pid, hasEnded(pid)))
            window->processIdentifier = windowOnlyIdentifier(window.key());
    }
}

void X11Workspace::recordedProcessEnded()
{
    if (m_connection)
        update(false, false, true);
}

Workspace::KillOutcome X11Workspace::sendKillSignal(const RunningApplication& application)
{
    const qint32 pid = application.processIdentifier;
    QList<quint32> windows;
    for (auto window = m_windows.cbegin(); window != m_windows.cend(); ++window) {
        if (window->processIdentifier == pid)
            windows.append(window.key());
    }
    if (!m_connection || windows.isEmpty() || !isReported(application))
        return WindowedWorkspace::sendKillSignal(application);
    if (pid == ::getpid())
        return {KillOutcome::Result::denied, EPERM};
    xcb_connection_t* c = m_connection->connection;
    if (const std::optional<ProcessIdentity> identity = recordedIdentity(pid); identity && !isWindowOnly(pid)) {
        const std::optional<KillOutcome> signalled =
            killProcessShown(pid, *identity, [&] { return X11ClientHolders::read(c).holdsItsClients(pid); });
        if (signalled && signalled->result == KillOutcome::Result::terminated)
            return *signalled;
    }
    // The process that connected may be gone and its number another program's now, or it handed its connection on,
    // or shares it: the windows' clients end through the server instead, which closes their connections whoever
    // holds them.
    qCDebug(logging::platform) << "Ending the X clients of" << windows.size() << "windows of" << pid
                               << "through the X server: no process is shown to hold them";
    endClientsOf(c, windows);
    return {KillOutcome::Result::terminated, 0};
}

bool X11Workspace::forceTerminate(const RunningApplication& application)
{
    if (!m_connection || application.processIdentifier == kUnknownProcess ||
        application.processIdentifier == ::getpid())
        return false;
    int requested = 0;
    for (auto window = m_windows.cbegin(); window != m_windows.cend(); ++window) {
        if (window->processIdentifier != application.processIdentifier)
            continue;
        xcb_ewmh_request_close_window(&m_connection->ewmh, m_connection->screen, window.key(), XCB_CURRENT_TIME,
                                      XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER);
        ++requested;
    }
    xcb_flush(m_connection->connection);
    return requested > 0;
}

} // namespace vesper::platform
