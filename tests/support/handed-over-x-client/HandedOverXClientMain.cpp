// X11 programs whose windows' connections are held by other processes than the one that made them, and programs that
// hold an X connection they did not make themselves, for the tests of who a window belongs to.
//
//     vesper-handed-over-x-client INSTANCE [--declare-holder | --declare-connecting | --declare=PID]
//                                 [--both-stay] [--map-on-signal]
//
// hands its connection on, as a program that forks once it has opened its display does: it connects, makes a window
// of the instance name it is given, then forks, and its first process exits while the child keeps the connection and
// with it the window. The child prints its process identifier, maps the window (at once, or at its first SIGUSR1 with
// --map-on-signal) and ends when the connection does. The window names as its process (_NET_WM_PID) the child
// (--declare-holder), the process that connected and ended (--declare-connecting) or any other (--declare=PID).
// With --both-stay the first process stays too, as after a fork without exec: both hold the connection until it ends.
//
//     vesper-handed-over-x-client --hold=WHAT --ready=FILE [--instance=NAME] [--worker=PID]
//
// holds, as a program of the user's that is not blocked, one of: nothing (no connection at all); window (a window of
// its own, of the instance name, that names it truthfully); window-on-signal (the same, made at its first SIGUSR1);
// duplicated (a connection it made, under two descriptors); received (a connection another process made, received
// over a unix socket); inherited (a connection it made, which a forked worker of the given process identifier keeps
// too: the worker is the program that holds it without having made it). FILE reads "holding" once it holds that
// ("waiting" before a window-on-signal is made, "shown" after), written by the worker for "inherited". It ends when
// the connection does.

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <linux/sched.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

xcb_connection_t* connectToDisplay()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "cannot connect to the display\n");
        std::exit(1);
    }
    return connection;
}

/// An unmapped window of this instance and class name, naming `process` as its own unless it is 0.
xcb_window_t makeWindow(xcb_connection_t* connection, const std::string& instance, const char* windowClass,
                        uint32_t process)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t background = screen->white_pixel;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const std::string names = instance + '\0' + windowClass + '\0';
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(names.size()), names.data());
    if (process != 0)
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &process);
    return window;
}

/// Maps the window and returns once the server has taken every request before.
void mapWindow(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_map_window(connection, window);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

/// Handles the connection's events until the server ends it.
int serveUntilTheEnd(xcb_connection_t* connection)
{
    while (xcb_generic_event_t* event = xcb_wait_for_event(connection))
        std::free(event);
    return 0;
}

/// Waits, without reading it, until the other end closes the connection: for a process that shares one with
/// another that reads it.
int waitForHangUp(int descriptor)
{
    pollfd hangUp{descriptor, POLLRDHUP, 0};
    while (::poll(&hangUp, 1, -1) >= 0 || errno == EINTR) {
        if (hangUp.revents & (POLLRDHUP | POLLHUP | POLLERR))
            return 0;
    }
    return 1;
}

/// Writes the word to the file at once whole, as the test reads it.
void tell(const std::string& file, const char* word)
{
    const std::string unfinished = file + ".new";
    const int descriptor = ::open(unfinished.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::write(descriptor, word, std::strlen(word)) < 0 || ::close(descriptor) != 0 ||
        ::rename(unfinished.c_str(), file.c_str()) != 0) {
        std::perror("cannot write the ready file");
        std::exit(1);
    }
}

void waitForSignal(const sigset_t& signals)
{
    siginfo_t received;
    while (::sigwaitinfo(&signals, &received) < 0 && errno == EINTR) {
    }
}

sigset_t blockFirstSignal()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGUSR1);
    ::sigprocmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

bool startsWith(const char* argument, const char* prefix, const char** rest)
{
    const std::size_t length = std::strlen(prefix);
    if (std::strncmp(argument, prefix, length) != 0)
        return false;
    *rest = argument + length;
    return true;
}

int handOver(int argc, char** argv)
{
    const std::string instance = argv[1];
    enum class Declares { nothing, holder, connecting, given } declares = Declares::nothing;
    uint32_t given = 0;
    bool bothStay = false;
    bool mapOnSignal = false;
    for (int i = 2; i < argc; ++i) {
        const char* value = nullptr;
        if (std::strcmp(argv[i], "--declare-holder") == 0)
            declares = Declares::holder;
        else if (std::strcmp(argv[i], "--declare-connecting") == 0)
            declares = Declares::connecting;
        else if (startsWith(argv[i], "--declare=", &value))
            declares = Declares::given, given = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else if (std::strcmp(argv[i], "--both-stay") == 0)
            bothStay = true;
        else if (std::strcmp(argv[i], "--map-on-signal") == 0)
            mapOnSignal = true;
        else
            return 2;
    }
    xcb_connection_t* connection = connectToDisplay();
    const uint32_t declared = declares == Declares::connecting ? static_cast<uint32_t>(::getpid())
                              : declares == Declares::given    ? given
                                                               : 0;
    const xcb_window_t window = makeWindow(connection, instance, "HandedOver", declared);
    // Blocked before the fork, so that a signal that comes early waits for the child.
    const sigset_t signals = blockFirstSignal();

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
        if (::read(handedOver[0], &done, 1) != 1)
            return 1;
        return bothStay ? waitForHangUp(xcb_get_file_descriptor(connection)) : 0;
    }
    ::close(handedOver[0]);
    if (declares == Declares::holder) {
        const auto pid = static_cast<uint32_t>(::getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, internAtom(connection, "_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    if (!mapOnSignal)
        mapWindow(connection, window);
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
    if (mapOnSignal) {
        waitForSignal(signals);
        mapWindow(connection, window);
    }
    return serveUntilTheEnd(connection);
}

/// Connects in a child of its own and receives the connection from it over a unix socket.
int receiveConnection()
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    const pid_t sender = ::fork();
    if (sender < 0)
        return -1;
    if (sender == 0) {
        xcb_connection_t* connection = connectToDisplay();
        int descriptor = xcb_get_file_descriptor(connection);
        char byte = 0;
        iovec data{&byte, 1};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &descriptor, sizeof(int));
        // The sender ends without closing the connection: the receiver's descriptor keeps it.
        ::_exit(::sendmsg(pair[1], &message, 0) == 1 ? 0 : 1);
    }
    ::close(pair[1]);
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    int status = 0;
    if (::recvmsg(pair[0], &message, 0) != 1 || ::waitpid(sender, &status, 0) != sender || status != 0)
        return -1;
    const cmsghdr* header = CMSG_FIRSTHDR(&message);
    if (!header || header->cmsg_type != SCM_RIGHTS)
        return -1;
    int descriptor = -1;
    std::memcpy(&descriptor, CMSG_DATA(header), sizeof(int));
    return descriptor;
}

int hold(int argc, char** argv)
{
    std::string what;
    std::string ready;
    std::string instance = "vesperinnocent";
    pid_t worker = 0;
    for (int i = 1; i < argc; ++i) {
        const char* value = nullptr;
        if (startsWith(argv[i], "--hold=", &value))
            what = value;
        else if (startsWith(argv[i], "--ready=", &value))
            ready = value;
        else if (startsWith(argv[i], "--instance=", &value))
            instance = value;
        else if (startsWith(argv[i], "--worker=", &value))
            worker = static_cast<pid_t>(std::strtol(value, nullptr, 10));
        else
            return 2;
    }
    if (ready.empty())
        return 2;
    if (what == "nothing") {
        tell(ready, "holding");
        for (;;)
            ::pause();
    }
    if (what == "window" || what == "window-on-signal") {
        const bool onSignal = what == "window-on-signal";
        if (onSignal) {
            const sigset_t signals = blockFirstSignal();
            tell(ready, "waiting");
            waitForSignal(signals);
        }
        xcb_connection_t* connection = connectToDisplay();
        mapWindow(connection, makeWindow(connection, instance, "Innocent", static_cast<uint32_t>(::getpid())));
        tell(ready, onSignal ? "shown" : "holding");
        return serveUntilTheEnd(connection);
    }
    if (what == "duplicated") {
        xcb_connection_t* connection = connectToDisplay();
        if (::dup(xcb_get_file_descriptor(connection)) < 0)
            return 1;
        tell(ready, "holding");
        return serveUntilTheEnd(connection);
    }
    if (what == "received") {
        const int descriptor = receiveConnection();
        if (descriptor < 0)
            return 1;
        tell(ready, "holding");
        return waitForHangUp(descriptor);
    }
    if (what == "inherited" && worker > 0) {
        xcb_connection_t* connection = connectToDisplay();
        clone_args args{};
        args.exit_signal = SIGCHLD;
        args.set_tid = reinterpret_cast<__u64>(&worker);
        args.set_tid_size = 1;
        const long child = ::syscall(SYS_clone3, &args, sizeof(args));
        if (child < 0) {
            std::perror("cannot start the worker under the process identifier");
            return 3;
        }
        if (child == 0) {
            tell(ready, "holding");
            ::_exit(waitForHangUp(xcb_get_file_descriptor(connection)));
        }
        return serveUntilTheEnd(connection);
    }
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strncmp(argv[1], "--hold=", 7) == 0)
        return hold(argc, argv);
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: %s INSTANCE [--declare-holder | --declare-connecting | --declare=PID] [--both-stay] "
                     "[--map-on-signal]\n       %s --hold=WHAT --ready=FILE [--instance=NAME] [--worker=PID]\n",
                     argv[0], argv[0]);
        return 2;
    }
    return handOver(argc, argv);
}
