// The window manager's list of windows (_NET_CLIENT_LIST on the root window) as it changes, for bench/app-session:
// a line for the list as it is at the start, then one for each change, each as "MICROSECONDS window id # ID, ID...",
// the wall clock in microseconds since the epoch. The moment is read as the change's event arrives, before the list is
// asked for: a watcher that stamps its line once the answer is printed and read (xprop through a pipe) is late by a
// round trip and a wake-up, which a blocked program's death may beat.

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long wallMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

void printList(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t clientList, long long stamp)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    std::printf("%lld window id #", stamp);
    if (reply) {
        const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / 4;
        for (int i = 0; i < count; ++i)
            std::printf("%s 0x%x", i == 0 ? "" : ",", windows[i]);
        std::free(reply);
    }
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "vesper-listing-watch: cannot connect to the display\n");
        return 1;
    }
    const char name[] = "_NET_CLIENT_LIST";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!atom)
        return 1;
    const xcb_atom_t clientList = atom->atom;
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    printList(connection, root, clientList, wallMicroseconds());
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
        const long long stamp = wallMicroseconds();
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        const bool listChanged = (event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY && notify->atom == clientList;
        std::free(event);
        if (listChanged)
            printList(connection, root, clientList, stamp);
    }
    xcb_disconnect(connection);
    return 0;
}
