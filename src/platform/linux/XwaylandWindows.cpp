/*
 * Reads the windows that an X server's window manager lists, and works out which of them a shell's
 * descriptions mean. follow() selects property changes on the root window, readEvents() turns them
 * into changed(), and read() fetches the list as it stands. identifyX11Windows() needs no
 * connection: it compares such a list with the shell's descriptions, and leaves out a window
 * rather than guess.
 */
#include "platform/linux/XwaylandWindows.h"

#include "platform/linux/XcbPointer.h"

#include <QSet>
#include <QSocketNotifier>

namespace vesper::platform {

namespace {

bool sameName(const QString& first, const QString& second)
{
    return first.compare(second, Qt::CaseInsensitive) == 0;
}

// Only the described title is normalised here, so window.title must already have gone through
// kwinTitle(), as it has in read().
bool agree(const X11WindowTraits& described, const X11ClientWindow& window)
{
    return sameName(described.instance, window.instance) && sameName(described.windowClass, window.windowClass) &&
           kwinTitle(described.title) == window.title;
}

/// The bytes of a property, as text of its type: UTF8_STRING as UTF-8, anything else as Latin-1.
QString propertyText(xcb_get_property_reply_t* reply, xcb_atom_t utf8)
{
    // A failed request, a missing property and one of 16 or 32 bit items all give empty text.
    if (!reply || reply->format != 8 || reply->type == XCB_NONE)
        return {};
    const QByteArray bytes(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    return reply->type == utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

} // namespace

QString kwinTitle(const QString& title)
{
    // The order matters: a space put in for an unprintable character is not simplified again, so a
    // control character before a space leaves two spaces. The loop sees single UTF-16 units, so a
    // surrogate pair becomes two spaces too.
    QString shown = title.simplified();
    for (QChar& character : shown) {
        if (!character.isPrint())
            character = u' ';
    }
    return shown;
}

QHash<QString, quint32> identifyX11Windows(const QHash<QString, X11WindowTraits>& described,
                                           const QString& activeWindow, const X11ClientList& clients)
{
    // The root's active window is the shell's active one, when they agree: no other window can be it.
    std::optional<quint32> active;
    if (const auto shown = described.constFind(activeWindow); shown != described.constEnd()) {
        for (const X11ClientWindow& window : clients.windows) {
            if (window.id == clients.activeWindow && window.id != 0 && agree(*shown, window))
                active = window.id;
        }
    }
    QHash<QString, QList<quint32>> candidates;
    for (auto shown = described.cbegin(); shown != described.cend(); ++shown) {
        QList<quint32>& found = candidates[shown.key()];
        if (shown.key() == activeWindow && active) {
            found.append(*active);
            continue;
        }
        QList<const X11ClientWindow*> agreeing;
        for (const X11ClientWindow& window : clients.windows) {
            // With no active match the optional is empty and differs from every id, so nothing is
            // excluded. Otherwise the active X window is withheld from all the other descriptions.
            if (window.id != active && agree(*shown, window))
                agreeing.append(&window);
        }
        for (const X11ClientWindow* window : agreeing) {
            // A sole agreeing window is taken whatever its geometry. With two windows titled
            // "Notes", only one whose client area equals the described one is taken; without a
            // described area, neither is.
            if (agreeing.size() == 1 || (shown->geometry && *shown->geometry == window->geometry))
                found.append(window->id);
        }
    }
    // Each candidate counts as a claim, also those of a description that has several. If two
    // descriptions both arrive at X window 7, it has two claims and neither is identified.
    QHash<quint32, int> claims;
    for (const QList<quint32>& found : std::as_const(candidates)) {
        for (const quint32 window : found)
            ++claims[window];
    }
    QHash<QString, quint32> identified;
    for (auto found = candidates.cbegin(); found != candidates.cend(); ++found) {
        if (found->size() == 1 && claims.value(found->first()) == 1)
            identified.insert(found.key(), found->first());
    }
    return identified;
}

std::unique_ptr<XwaylandWindowList> XwaylandWindowList::follow(xcb_connection_t* connection)
{
    std::unique_ptr<XwaylandWindowList> list(new XwaylandWindowList(connection));
    xcb_intern_atom_cookie_t* atoms = xcb_ewmh_init_atoms(connection, &list->m_ewmh);
    if (!xcb_ewmh_init_atoms_replies(&list->m_ewmh, atoms, nullptr))
        return nullptr;
    // The destructor wipes m_ewmh only once m_notifier is set, which comes later, so it has to be
    // wiped here.
    if (list->m_ewmh.nb_screens < 1) {
        xcb_ewmh_connection_wipe(&list->m_ewmh);
        return nullptr;
    }
    // This replaces the events this connection had selected on the root window before. The flush
    // is needed because the request would otherwise wait in xcb's buffer.
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, list->m_ewmh.screens[0]->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    list->m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection), QSocketNotifier::Read, list.get());
    connect(list->m_notifier, &QSocketNotifier::activated, list.get(), &XwaylandWindowList::readEvents);
    return list;
}

XwaylandWindowList::XwaylandWindowList(xcb_connection_t* connection) : m_connection(connection) {}

XwaylandWindowList::~XwaylandWindowList()
{
    if (m_notifier)
        xcb_ewmh_connection_wipe(&m_ewmh);
}

void XwaylandWindowList::readEvents()
{
    // The queue is emptied before anything is announced, so a new window that changes both the
    // list and the active window gives one changed() if both events are queued.
    bool listChanged = false;
    while (XcbPointer<xcb_generic_event_t> event{xcb_poll_for_event(m_connection)}) {
        // The top bit only marks an event sent by another client, so it is masked off before the
        // type is compared.
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            continue;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        listChanged =
            listChanged || notify->atom == m_ewmh._NET_CLIENT_LIST || notify->atom == m_ewmh._NET_ACTIVE_WINDOW;
    }
    // The socket of a broken connection can stay readable, and the notifier would then fire
    // without end.
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
    if (listChanged)
        Q_EMIT changed();
}

std::optional<X11ClientList> XwaylandWindowList::read()
{
    // The replies read here may queue events that the socket no longer signals.
    QMetaObject::invokeMethod(this, &XwaylandWindowList::readEvents, Qt::QueuedConnection);
    const xcb_get_property_cookie_t clientsCookie = xcb_ewmh_get_client_list(&m_ewmh, 0);
    const xcb_get_property_cookie_t activeCookie = xcb_ewmh_get_active_window(&m_ewmh, 0);
    X11ClientList read;
    QList<quint32> ids;
    xcb_ewmh_get_windows_reply_t clients;
    if (xcb_ewmh_get_client_list_reply(&m_ewmh, clientsCookie, &clients, nullptr)) {
        // The ids are copied because clients.windows points into the reply that the wipe frees.
        ids = QList<quint32>(clients.windows, clients.windows + clients.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&clients);
    }
    xcb_window_t active = XCB_NONE;
    if (xcb_ewmh_get_active_window_reply(&m_ewmh, activeCookie, &active, nullptr))
        read.activeWindow = active;

    struct Cookies
    {
        xcb_get_property_cookie_t windowClass;
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t name;
        xcb_get_geometry_cookie_t geometry;
        // A window's own geometry is relative to its parent, which may be a frame of the window
        // manager. Translating its point 0,0 gives the place on the root window.
        xcb_translate_coordinates_cookie_t position;
    };
    // Every question goes out before the first answer is awaited: one round trip for all windows.
    const xcb_window_t root = m_ewmh.screens[0]->root;
    QList<Cookies> cookies;
    for (const quint32 id : ids) {
        // Lengths count four-byte units: 256 reads at most 1024 bytes, and 1024 at most 4096.
        cookies.append({xcb_get_property(m_connection, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
                        xcb_get_property(m_connection, 0, id, m_ewmh._NET_WM_NAME, m_ewmh.UTF8_STRING, 0, 1024),
                        xcb_get_property(m_connection, 0, id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024),
                        xcb_get_geometry(m_connection, id), xcb_translate_coordinates(m_connection, id, root, 0, 0)});
    }
    for (qsizetype i = 0; i < ids.size(); ++i) {
        // All five replies are taken before any is judged, so that skipping a window leaves none
        // of them queued in xcb.
        XcbPointer<xcb_get_property_reply_t> windowClass(
            xcb_get_property_reply(m_connection, cookies[i].windowClass, nullptr));
        XcbPointer<xcb_get_property_reply_t> netName(xcb_get_property_reply(m_connection, cookies[i].netName, nullptr));
        XcbPointer<xcb_get_property_reply_t> name(xcb_get_property_reply(m_connection, cookies[i].name, nullptr));
        XcbPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, cookies[i].geometry, nullptr));
        XcbPointer<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(m_connection, cookies[i].position, nullptr));
        // A window gone meanwhile is no client any more.
        if (!windowClass || !geometry || !position)
            continue;
        // WM_CLASS holds two zero-terminated strings, instance then class. value() gives empty
        // text for a missing one, so a window without the property stays in the list.
        const QStringList classNames = propertyText(windowClass.get(), m_ewmh.UTF8_STRING).split(u'\0');
        const QString netTitle = propertyText(netName.get(), m_ewmh.UTF8_STRING);
        read.windows.append({ids[i], classNames.value(0), classNames.value(1),
                             kwinTitle(netTitle.isEmpty() ? propertyText(name.get(), m_ewmh.UTF8_STRING) : netTitle),
                             QRect(position->dst_x, position->dst_y, geometry->width, geometry->height)});
    }
    // After a break the remaining replies are null and their windows would seem closed, so the
    // partial list is dropped.
    if (xcb_connection_has_error(m_connection))
        return std::nullopt;
    return read;
}

} // namespace vesper::platform
