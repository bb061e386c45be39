// Gives a headless KWin a pointer and puts it at a place of the desktop:
//   kwin_pointer X Y
// KWin shows no pointer while it has no pointing device, as on its virtual
// outputs; its fake input (org_kde_kwin_fake_input) is one, for as long as
// this program is connected. Says "ready" on standard output once the
// pointer is there, and stays until KWin ends or it is killed. KWin lets a
// program use it only where KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 or the
// program's desktop entry names it.
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The interface's requests, in its order (version 3): only the ones used
// are sent, but each takes its number from its place.
const wl_interface *noTypes[3] = {nullptr, nullptr, nullptr};
const wl_message requests[] = {
    {"authenticate", "ss", noTypes}, {"pointer_motion", "ff", noTypes},
    {"button", "uu", noTypes},       {"axis", "uf", noTypes},
    {"touch_down", "2uff", noTypes}, {"touch_motion", "2uff", noTypes},
    {"touch_up", "2u", noTypes},     {"touch_cancel", "2", noTypes},
    {"touch_frame", "2", noTypes},   {"pointer_motion_absolute", "3ff", noTypes},
};
const wl_interface fakeInputInterface = {
    "org_kde_kwin_fake_input", 3, int(sizeof requests / sizeof *requests), requests, 0, nullptr};
enum : uint32_t
{
    authenticate = 0,
    pointerMotionAbsolute = 9
};

wl_proxy *fakeInput = nullptr;

void global(void *, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    if (std::strcmp(interface, fakeInputInterface.name) == 0 && version >= 3)
        fakeInput =
            static_cast<wl_proxy *>(wl_registry_bind(registry, name, &fakeInputInterface, 3));
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kwin_pointer X Y\n");
        return 2;
    }
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "kwin_pointer: no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "kwin_pointer: the compositor offers no fake input to this program\n");
        return 1;
    }
    wl_proxy_marshal(fakeInput, authenticate, "Vistrel's tests", "to place the pointer");
    wl_proxy_marshal(fakeInput, pointerMotionAbsolute, wl_fixed_from_int(std::atoi(argv[1])),
                     wl_fixed_from_int(std::atoi(argv[2])));
    if (wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "kwin_pointer: the compositor refused the pointer\n");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
