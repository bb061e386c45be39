#include "ChangingWindow.h"

#include "Frame.h"

#include <QList>

#include <algorithm>
#include <cstdlib>

namespace Bench {

namespace {

// How far the moved picture is moved: not a whole number of any filter's
// bytes per pixel or of a block's rows, so nothing in it lines up as before.
constexpr int movedX = 37, movedY = 23;

} // namespace

ChangingWindow::ChangingWindow(const Frame &screen, QRect area, Change change) : place(area)
{
    connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) || screen.isNull())
        return;
    const xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    const quint32 values[] = {1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root->root, qint16(area.x()),
                      qint16(area.y()), quint16(area.width()), quint16(area.height()), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                      values);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    // Rows in as few requests as the server takes (its length is in words).
    const quint32 rowBytes = quint32(area.width()) * 4;
    const int rowsAtOnce =
        std::max<int>(1, int((xcb_get_maximum_request_length(connection) * 4 - 64) / rowBytes));
    QList<quint32> rows(qsizetype(area.width()) * rowsAtOnce);
    for (int changed = 0; changed < 2; ++changed) {
        const int moved = change == Change::Moved ? changed : 0;
        pictures[changed] = xcb_generate_id(connection);
        xcb_create_pixmap(connection, root->root_depth, pictures[changed], window,
                          quint16(area.width()), quint16(area.height()));
        for (int top = 0; top < area.height(); top += rowsAtOnce) {
            const int count = std::min(rowsAtOnce, area.height() - top);
            for (int y = 0; y < count; ++y) {
                const int from =
                    std::clamp(area.y() + top + y + moved * movedY, 0, screen.height() - 1);
                const int left = std::min(area.x() + moved * movedX, screen.width() - area.width());
                quint32 *const out = rows.data() + qsizetype(y) * area.width();
                std::copy_n(screen.row(from) + left, area.width(), out);
                if (changed && change == Change::Inverted)
                    std::transform(out, out + area.width(), out, [](quint32 p) { return ~p; });
            }
            xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pictures[changed], gc,
                          quint16(area.width()), quint16(count), 0, qint16(top), 0,
                          root->root_depth, rowBytes * quint32(count),
                          reinterpret_cast<const uint8_t *>(rows.constData()));
        }
    }
    xcb_free_gc(connection, gc);
    xcb_map_window(connection, window);
    show(false);
}

ChangingWindow::~ChangingWindow()
{
    xcb_disconnect(connection);
}

void ChangingWindow::show(bool changed)
{
    // On top of another such window, whose change would hide part of this one.
    const quint32 above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, above);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, window, 0, nullptr);
    xcb_copy_area(connection, pictures[changed ? 1 : 0], window, gc, 0, 0, 0, 0,
                  quint16(place.width()), quint16(place.height()));
    xcb_free_gc(connection, gc);
    // A round trip: the server has drawn it once it answers.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace Bench
