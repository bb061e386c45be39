#pragma once

#include <QRect>

#include <xcb/xcb.h>

class Frame;

namespace Bench {

// A second X client's window over a part of the screen that shows, in
// turn, exactly what is under it (the screen looks as it did) or that
// picture changed: moved by some pixels, as in a series where one
// application redraws, or with every colour inverted, as where all of the
// screen changed and every pixel with it, the picture as hard to compress.
class ChangingWindow
{
public:
    enum class Change
    {
        Moved,
        Inverted,
    };

    // Over `area` of the screen, whose picture is `screen` (as grabbed).
    ChangingWindow(const Frame &screen, QRect area, Change change = Change::Moved);
    ~ChangingWindow();
    ChangingWindow(const ChangingWindow &) = delete;
    ChangingWindow &operator=(const ChangingWindow &) = delete;

    bool isValid() const { return window != 0; }
    QRect area() const { return place; }
    // Shows the changed picture or the one under it, drawn by the time this
    // returns.
    void show(bool changed);

private:
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    xcb_pixmap_t pictures[2] = {0, 0}; // the one under it, the changed one
    QRect place;
};

} // namespace Bench
