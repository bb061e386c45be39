// Touches KWin's screen as a finger would, through KWin's fake input (its
// virtual output has no input devices of its own):
//   touch_input tap X Y                 a tap at that point
//   touch_input drag X1 Y1 X2 Y2        a finger drawn from one point to the other
//   touch_input key NAME...             presses keys: Up, Down, Return, Escape
//   touch_input hold                    keeps a touch screen there until KWin ends
// Points are in the screen's logical pixels. KWin offers its fake input only
// to programs whose desktop entry names org_kde_kwin_fake_input in
// X-KDE-Wayland-Interfaces. Each program that uses it is an input device
// of its own: the seat has a touch screen while one is there, and programs
// take the seat's touch events only once they have seen it has one. A
// session holds one from its start, so that the first tap reaches them.
#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

namespace {

org_kde_kwin_fake_input *fake = nullptr;

void announced(void *, wl_registry *registry, uint32_t name, const char *interface,
               uint32_t version)
{
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fake = static_cast<org_kde_kwin_fake_input *>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void withdrawn(void *, wl_registry *, uint32_t) {}

const wl_registry_listener listener{announced, withdrawn};

// Each step reaches KWin before the next: a program sees a finger rest, not
// all of its moves at once.
void settle(wl_display *display, int ms)
{
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void touch(wl_display *display, double x, double y, bool down)
{
    if (down)
        org_kde_kwin_fake_input_touch_down(fake, 0, wl_fixed_from_double(x),
                                           wl_fixed_from_double(y));
    else
        org_kde_kwin_fake_input_touch_motion(fake, 0, wl_fixed_from_double(x),
                                             wl_fixed_from_double(y));
    org_kde_kwin_fake_input_touch_frame(fake);
    settle(display, 15);
}

void lift(wl_display *display)
{
    org_kde_kwin_fake_input_touch_up(fake, 0);
    org_kde_kwin_fake_input_touch_frame(fake);
    settle(display, 15);
}

// Linux's key codes (linux/input-event-codes.h).
const std::map<std::string, uint32_t> keys{
    {"Escape", 1}, {"Return", 28}, {"Up", 103}, {"Down", 108}};

int usage()
{
    std::fprintf(stderr, "usage: touch_input tap X Y | drag X1 Y1 X2 Y2 | key NAME...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    const auto number = [argv](int index) { return std::atof(argv[index]); };
    if ((command == "tap" && argc != 4) || (command == "drag" && argc != 6) ||
        (command == "key" && argc < 3) || (command == "hold" && argc != 2))
        return usage();
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "touch_input: no Wayland display\n");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!fake) {
        std::fprintf(stderr, "touch_input: the compositor offers this program no fake input "
                             "(version 4 of org_kde_kwin_fake_input)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "touch_input", "the tests' finger");
    if (command == "tap") {
        touch(display, number(2), number(3), true);
        settle(display, 50);
        lift(display);
    } else if (command == "drag") {
        const double x1 = number(2), y1 = number(3), x2 = number(4), y2 = number(5);
        touch(display, x1, y1, true);
        constexpr int steps = 20;
        for (int step = 1; step <= steps; ++step)
            touch(display, x1 + (x2 - x1) * step / steps, y1 + (y2 - y1) * step / steps, false);
        lift(display);
    } else if (command == "hold") {
        while (wl_display_dispatch(display) != -1) {
        }
        return 0;
    } else if (command == "key") {
        for (int index = 2; index < argc; ++index) {
            const auto key = keys.find(argv[index]);
            if (key == keys.end())
                return usage();
            org_kde_kwin_fake_input_keyboard_key(fake, key->second, WL_KEYBOARD_KEY_STATE_PRESSED);
            settle(display, 30);
            org_kde_kwin_fake_input_keyboard_key(fake, key->second, WL_KEYBOARD_KEY_STATE_RELEASED);
            settle(display, 300);
        }
    } else {
        return usage();
    }
    org_kde_kwin_fake_input_destroy(fake);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
