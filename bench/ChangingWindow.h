#pragma once

#include <QRect>

#include <xcb/xcb.h>

class Frame;

namespace Bench {

// A second X client's window over the middle of the screen that shows, in
// turn, exactly what is under it (the screen looks as it did) or the same
// picture moved by some pixels: a window whose content changed, as in a
// series where one application redraws.
class ChangingWindow
{
public:
    // Over `area` of the screen, whose picture is `screen` (as grabbed).
    ChangingWindow(const Frame &screen, QRect area);
    ~ChangingWindow();
    ChangingWindow(const ChangingWindow &) = delete;
    ChangingWindow &operator=(const ChangingWindow &) = delete;

    bool isValid() const { return window != 0; }
    QRect area() const { return place; }
    // Shows the moved picture or the one under it, drawn by the time this
    // returns.
    void show(bool moved);

private:
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    xcb_pixmap_t pictures[2] = {0, 0}; // the one under it, the moved one
    QRect place;
};

} // namespace Bench
