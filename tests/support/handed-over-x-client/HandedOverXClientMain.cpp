// An X11 program that hands its connection on, as one that forks once it has opened its display does: it connects,
// maps a window of the instance name it is given, then forks, and its first process exits while the child keeps the
// connection and with it the window. The child prints its process identifier, and ends when the connection does.
// With --declare-holder the window names the child as its process (_NET_WM_PID), truthfully.
//
//     vesper-handed-over-x-client INSTANCE [--declare-holder]

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s INSTANCE [--declare-holder]\n", argv[0]);
        return 2;
    }
    const bool declareHolder = argc > 2 && std::strcmp(argv[2], "--declare-holder") == 0;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the display\n");
        return 1;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t background = screen->white_pixel;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const std::string windowClass = std::string(argv[1]) + '\0' + "HandedOver" + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(windowClass.size()), windowClass.data());

    int handedOver[2];
    if (::pipe(handedOver) != 0)
        return 1;
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child > 0) {
        // The first process ends only once the child has taken over, so that the window never goes unheld.
        char done = 0;
        ::close(handedOver[1]);
        return ::read(handedOver[0], &done, 1) == 1 ? 0 : 1;
    }
    ::close(handedOver[0]);
    if (declareHolder) {
        const auto pid = static_cast<uint32_t>(::getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    xcb_map_window(connection, window);
    xcb_flush(connection);
    std::printf("%d\n", static_cast<int>(::getpid()));
    std::fflush(stdout);
    // The test's pipes are let go: it reads the first process's output to its end.
    const int nowhere = ::open("/dev/null", O_RDWR);
    ::dup2(nowhere, STDOUT_FILENO);
    ::dup2(nowhere, STDERR_FILENO);
    ::close(nowhere);
    const char done = 1;
    if (::write(handedOver[1], &done, 1) != 1)
        return 1;
    ::close(handedOver[1]);
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        std::free(event);
    return 0;
}
