// A launcher as a desktop's menu or task bar is one: a small native Wayland window. Each line on its standard input
// stands for the user picking the program in it: once the compositor has given the window the focus, it asks for an
// activation token for its surface (xdg-activation-v1), prints it, and starts the program with it in
// XDG_ACTIVATION_TOKEN, so that the program's window may take the focus from it. It stays until it is ended.
//
//     vesper-activation-launcher APP_ID PROGRAM [ARGUMENT...]

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Launcher
{
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* shell = nullptr;
    xdg_activation_v1* activation = nullptr;
    wl_surface* surface = nullptr;
    bool active = false;
    bool closed = false;
    bool tokenDone = false;
    std::string token;
};

constexpr int kSide = 120;

void addGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    auto* launcher = static_cast<Launcher*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        launcher->compositor =
            static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        launcher->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
        launcher->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
        launcher->activation =
            static_cast<xdg_activation_v1*>(wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
}

void removeGlobal(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {addGlobal, removeGlobal};

void ping(void*, xdg_wm_base* shell, uint32_t serial)
{
    xdg_wm_base_pong(shell, serial);
}

const xdg_wm_base_listener kShellListener = {ping};

/// A white buffer of kSide pixels square, so that the window maps.
wl_buffer* whiteBuffer(wl_shm* shm)
{
    const int stride = kSide * 4;
    const int size = stride * kSide;
    const int fd = memfd_create("vesper-activation-launcher", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED)
        return nullptr;
    std::memset(pixels, 0xff, size);
    munmap(pixels, size);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kSide, kSide, stride, WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

void configureSurface(void* data, xdg_surface* surface, uint32_t serial)
{
    auto* launcher = static_cast<Launcher*>(data);
    xdg_surface_ack_configure(surface, serial);
    static wl_buffer* buffer = whiteBuffer(launcher->shm);
    wl_surface_attach(launcher->surface, buffer, 0, 0);
    wl_surface_commit(launcher->surface);
}

const xdg_surface_listener kSurfaceListener = {configureSurface};

void configureToplevel(void* data, xdg_toplevel*, int32_t, int32_t, wl_array* states)
{
    auto* launcher = static_cast<Launcher*>(data);
    launcher->active = false;
    const auto* state = static_cast<const uint32_t*>(states->data);
    for (size_t index = 0; index < states->size / sizeof(uint32_t); ++index)
        launcher->active = launcher->active || state[index] == XDG_TOPLEVEL_STATE_ACTIVATED;
}

void closeToplevel(void* data, xdg_toplevel*)
{
    static_cast<Launcher*>(data)->closed = true;
}

// Only sent to a client of a later version of xdg_wm_base than this one binds.
void configureBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void windowManagerCapabilities(void*, xdg_toplevel*, wl_array*) {}

const xdg_toplevel_listener kToplevelListener = {configureToplevel, closeToplevel, configureBounds,
                                                 windowManagerCapabilities};

void tokenDone(void* data, xdg_activation_token_v1*, const char* token)
{
    auto* launcher = static_cast<Launcher*>(data);
    launcher->token = token;
    launcher->tokenDone = true;
}

const xdg_activation_token_v1_listener kTokenListener = {tokenDone};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: vesper-activation-launcher APP_ID PROGRAM [ARGUMENT...]\n", stderr);
        return 2;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fputs("vesper-activation-launcher: no Wayland display\n", stderr);
        return 1;
    }
    Launcher launcher;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &launcher);
    wl_display_roundtrip(display);
    if (!launcher.compositor || !launcher.shm || !launcher.shell || !launcher.activation) {
        std::fputs("vesper-activation-launcher: the compositor lacks xdg-shell or xdg-activation-v1\n", stderr);
        return 1;
    }
    xdg_wm_base_add_listener(launcher.shell, &kShellListener, nullptr);
    launcher.surface = wl_compositor_create_surface(launcher.compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(launcher.shell, launcher.surface);
    xdg_surface_add_listener(shellSurface, &kSurfaceListener, &launcher);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    xdg_toplevel_add_listener(toplevel, &kToplevelListener, &launcher);
    xdg_toplevel_set_app_id(toplevel, argv[1]);
    xdg_toplevel_set_title(toplevel, argv[1]);
    wl_surface_commit(launcher.surface);

    // A line asks for a launch; it is made once the window has the focus.
    int launchesAsked = 0;
    bool inputOpen = true;
    while (!launcher.closed) {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd watched[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(watched, inputOpen ? 2 : 1, -1) < 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (watched[0].revents & POLLIN) {
            if (wl_display_read_events(display) != 0)
                break;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0)
            break;
        if (inputOpen && (watched[1].revents & (POLLIN | POLLHUP))) {
            char input[256];
            const ssize_t count = read(STDIN_FILENO, input, sizeof input);
            inputOpen = count > 0;
            for (ssize_t index = 0; index < count; ++index)
                launchesAsked += input[index] == '\n' ? 1 : 0;
        }
        if (launchesAsked == 0 || !launcher.active)
            continue;
        --launchesAsked;
        // Asked while this window has the focus, as a launcher asks when the user picks a program in it.
        launcher.tokenDone = false;
        xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(launcher.activation);
        xdg_activation_token_v1_add_listener(token, &kTokenListener, &launcher);
        xdg_activation_token_v1_set_surface(token, launcher.surface);
        xdg_activation_token_v1_commit(token);
        while (!launcher.tokenDone && wl_display_dispatch(display) != -1) {
        }
        xdg_activation_token_v1_destroy(token);
        std::printf("token: %s\n", launcher.token.c_str());
        std::fflush(stdout);
        if (fork() == 0) {
            setenv("XDG_ACTIVATION_TOKEN", launcher.token.c_str(), 1);
            execvp(argv[2], argv + 2);
            _exit(127);
        }
    }
    return 0;
}
