// Gives a wlroots compositor without input devices a pointer, and puts it at
// a point of the desktop, so that the pointer can be seen in screenshots:
//   pointer_place X Y WIDTH HEIGHT    (the point on a desktop of that size)
// Says "ready" on standard output once the compositor has it there, and keeps
// the pointer until standard input closes.
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

struct Globals
{
    wl_seat *seat = nullptr;
    zwlr_virtual_pointer_manager_v1 *pointers = nullptr;
};

void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *globals = static_cast<Globals *>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !globals->seat)
        globals->seat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        globals->pointers = static_cast<zwlr_virtual_pointer_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return std::fprintf(stderr, "usage: pointer_place X Y WIDTH HEIGHT\n"), 2;
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return std::fprintf(stderr, "pointer_place: no Wayland display\n"), 1;
    Globals globals;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &globals);
    wl_display_roundtrip(display);
    if (!globals.pointers)
        return std::fprintf(stderr, "pointer_place: the compositor has no virtual pointers\n"), 1;
    zwlr_virtual_pointer_v1 *pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(globals.pointers, globals.seat);
    zwlr_virtual_pointer_v1_motion_absolute(
        pointer, 0, uint32_t(std::atoi(argv[1])), uint32_t(std::atoi(argv[2])),
        uint32_t(std::atoi(argv[3])), uint32_t(std::atoi(argv[4])));
    zwlr_virtual_pointer_v1_frame(pointer);
    if (wl_display_roundtrip(display) < 0)
        return std::fprintf(stderr, "pointer_place: the compositor refused the pointer\n"), 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_disconnect(display);
    return 0;
}
