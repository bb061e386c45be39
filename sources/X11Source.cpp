#include "X11Source.h"

#include "SourceRegistry.h"
#include "XcbReply.h"

#include <QStringList>

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

xcb_screen_t *screenAt(xcb_connection_t *connection, int number)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == number)
            return it.data;
    }
    return nullptr;
}

// Shared memory only works when the server runs on this machine: the socket
// is a local one.
bool isLocal(xcb_connection_t *connection)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr *>(&address),
                       &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// How the server lays out pixels of the root window's format, and whether
// they are ones a frame can show (32-bit) or take converted (16-bit).
struct PixelLayout
{
    int bitsPerPixel = 0;
    qsizetype stride = 0;
    bool rgb32 = false, rgb16 = false;
};

PixelLayout layoutOf(xcb_connection_t *connection, const xcb_screen_t *screen, uint8_t depth,
                     int width, QString *why)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    PixelLayout layout;
    int scanlinePad = 32;
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0;
         xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            layout.bitsPerPixel = it.data->bits_per_pixel;
            scanlinePad = it.data->scanline_pad;
        }
    }
    const xcb_visualtype_t *visual = nullptr;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual)
                visual = v.data;
        }
    }
    const bool lsbFirst = visual && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    layout.rgb32 = lsbFirst && layout.bitsPerPixel == 32 && visual->red_mask == 0xff0000 &&
                   visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
    layout.rgb16 = lsbFirst && layout.bitsPerPixel == 16 && visual->red_mask == 0xf800 &&
                   visual->green_mask == 0x7e0 && visual->blue_mask == 0x1f;
    if (!layout.rgb32 && !layout.rgb16)
        *why = QStringLiteral("the X display's pixel format (depth %1, %2 bits per pixel) is "
                              "not supported")
                   .arg(depth)
                   .arg(layout.bitsPerPixel);
    const qsizetype rowBits = qsizetype(width) * layout.bitsPerPixel;
    layout.stride = (rowBits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
    return layout;
}

// The picture in the pixels the server sent, laid out as `layout` says.
// A 32-bit picture is handed out where it lies, kept there by `owner`.
Frame toFrame(const PixelLayout &layout, uint8_t *data, size_t bytes, QSize size,
              std::shared_ptr<const void> owner, QString *why)
{
    if (!layout.rgb32 && !layout.rgb16)
        return {};
    if (size_t(layout.stride) * size_t(size.height()) > bytes) {
        *why = QStringLiteral("the X display sent a short picture");
        return {};
    }
    if (layout.rgb32)
        return Frame(size.width(), size.height(), layout.stride, reinterpret_cast<quint32 *>(data),
                     std::move(owner));
    Frame frame(size.width(), size.height());
    if (frame.isNull()) {
        *why = noMemoryFor(size);
        return {};
    }
    for (int y = 0; y < size.height(); ++y) {
        const auto *in = reinterpret_cast<const quint16 *>(data + qsizetype(y) * layout.stride);
        std::transform(in, in + size.width(), frame.row(y), fromRgb565);
    }
    return frame;
}

// Rows of the picture asked for in one request.
struct Rows
{
    int first = 0, count = 0;
};

// The pieces that a picture of `size` is asked for in, from the top down, as
// the encoder's threads take its rows.
std::vector<Rows> piecesFor(QSize size)
{
    constexpr int stripRows = 32;
    std::vector<Rows> pieces;
    for (int first = 0; first < size.height(); first += stripRows)
        pieces.push_back({first, std::min(stripRows, size.height() - first)});
    return pieces;
}

// The pieces of a shared-memory grab on their way: the server writes each
// into the segment, then replies. A reader waits for the reply of the piece
// that holds its row, so threads on lower rows wait for their own at once.
class PieceArrival final : public Frame::Arrival
{
public:
    PieceArrival(std::shared_ptr<xcb_connection_t> display, int height)
        : display(std::move(display)), pieceOfRow(size_t(height))
    {
    }

    ~PieceArrival() override
    {
        // Replies not read would stay queued in the connection.
        for (const std::unique_ptr<Piece> &piece : pieces) {
            if (!piece->in.load(std::memory_order_acquire))
                xcb_discard_reply(display.get(), piece->cookie.sequence);
        }
    }

    PieceArrival(const PieceArrival &) = delete;
    PieceArrival &operator=(const PieceArrival &) = delete;

    void add(Rows rows, xcb_shm_get_image_cookie_t cookie)
    {
        std::fill_n(pieceOfRow.begin() + rows.first, rows.count, int(pieces.size()));
        pieces.push_back(std::make_unique<Piece>(cookie));
    }

    void waitFor(int row) override { collect(*pieces[size_t(pieceOfRow[size_t(row)])]); }

    bool finish(QString *why) override
    {
        bool all = true;
        for (const std::unique_ptr<Piece> &piece : pieces) {
            collect(*piece);
            all = all && piece->ok;
        }
        if (!all)
            *why = QStringLiteral("the X display did not hand over the screen");
        return all;
    }

private:
    struct Piece
    {
        explicit Piece(xcb_shm_get_image_cookie_t cookie) : cookie(cookie) {}
        const xcb_shm_get_image_cookie_t cookie;
        std::mutex lock;
        std::atomic<bool> in{false};
        bool ok = false;
    };

    void collect(Piece &piece)
    {
        if (piece.in.load(std::memory_order_acquire))
            return;
        const std::lock_guard<std::mutex> hold(piece.lock);
        if (piece.in.load(std::memory_order_relaxed))
            return;
        piece.ok = replyOf(xcb_shm_get_image_reply, display.get(), piece.cookie) != nullptr;
        piece.in.store(true, std::memory_order_release);
    }

    const std::shared_ptr<xcb_connection_t> display;
    std::vector<std::unique_ptr<Piece>> pieces; // in the order asked for
    std::vector<int> pieceOfRow;
};

} // namespace

X11Source::X11Source(const QByteArray &name)
    : displayName(QString::fromLocal8Bit(name.isEmpty() ? qgetenv("DISPLAY") : name)),
      display(xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber),
              xcb_disconnect),
      reached(connected())
{
    if (!reached)
        return;
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection(), &xcb_shm_id);
    shmUsable = shm && shm->present && isLocal(connection());
}

// Frames whose rows are still coming in keep the connection open.
X11Source::~X11Source()
{
    detachSegment();
}

QString X11Source::prepare()
{
    if (!connected())
        return lost();
    const xcb_query_extension_reply_t *saver =
        xcb_get_extension_data(connection(), &xcb_screensaver_id);
    if (saver && saver->present) {
        xcb_screensaver_suspend(connection(), 1);
        xcb_flush(connection());
    }
    return QString();
}

// A connection that breaks stays broken: xcb does not connect again.
QString X11Source::lost() const
{
    if (connected())
        return QString();
    if (reached)
        return QStringLiteral("the X display %1 went away").arg(displayName);
    if (displayName.isEmpty())
        return QStringLiteral("cannot connect to an X display: DISPLAY is not set");
    return QStringLiteral("cannot connect to the X display %1").arg(displayName);
}

bool X11Source::connected() const
{
    return !xcb_connection_has_error(connection());
}

bool X11Source::hasExtension(const QByteArray &extension) const
{
    const auto reply = replyOf(
        xcb_query_extension_reply, connection(),
        xcb_query_extension(connection(), uint16_t(extension.size()), extension.constData()));
    return reply && reply->present;
}

QStringList X11Source::outputNames() const
{
    QStringList names;
    const xcb_screen_t *screen = screenAt(connection(), screenNumber);
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection(), &xcb_randr_id);
    if (!screen || !randr || !randr->present)
        return names;
    const auto resources =
        replyOf(xcb_randr_get_screen_resources_current_reply, connection(),
                xcb_randr_get_screen_resources_current(connection(), screen->root));
    if (!resources)
        return names;
    const xcb_randr_output_t *ids = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        const auto info =
            replyOf(xcb_randr_get_output_info_reply, connection(),
                    xcb_randr_get_output_info(connection(), ids[i], resources->config_timestamp));
        if (info)
            names << QString::fromUtf8(
                reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info.get())),
                xcb_randr_get_output_info_name_length(info.get()));
    }
    return names;
}

// A shared segment as this process maps it: unmapped once neither the source
// nor any frame that shows it holds it.
struct X11Source::Mapping
{
    Mapping(void *memory, size_t bytes, bool sysV) : memory(memory), bytes(bytes), sysV(sysV) {}
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping()
    {
        if (sysV)
            shmdt(memory);
        else
            munmap(memory, bytes);
    }

    void *const memory;
    const size_t bytes;
    const bool sysV; // a System V segment rather than a memory file
};

bool X11Source::attachSegment(size_t bytes)
{
    // A segment still shown by a frame handed out is let go, not overwritten.
    if (segment != 0 && mapping->bytes == bytes && mapping.use_count() == 1)
        return true;
    detachSegment();
    const xcb_shm_seg_t id = xcb_generate_id(connection());

    // A shared segment, handed to the server as a memory file where it takes
    // one (MIT-SHM 1.2), else as a System V segment.
    const auto version =
        replyOf(xcb_shm_query_version_reply, connection(), xcb_shm_query_version(connection()));
    const bool fds = version && (version->major_version > 1 ||
                                 (version->major_version == 1 && version->minor_version >= 2));
    if (fds) {
        const int fd = memfd_create("vistrel-grab", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        void *map = ftruncate(fd, off_t(bytes)) == 0
                        ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                        : MAP_FAILED;
        if (map == MAP_FAILED) {
            close(fd);
            return false;
        }
        // xcb closes the descriptor once it is sent; the mapping stays.
        if (XcbReply<xcb_generic_error_t>(xcb_request_check(
                connection(), xcb_shm_attach_fd_checked(connection(), id, fd, 0)))) {
            munmap(map, bytes);
            return false;
        }
        mapping = std::make_shared<Mapping>(map, bytes, false);
    } else {
        const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId < 0)
            return false;
        void *map = shmat(shmId, nullptr, 0);
        const bool attached = map != reinterpret_cast<void *>(-1);
        const XcbReply<xcb_generic_error_t> error(
            attached ? xcb_request_check(connection(), xcb_shm_attach_checked(connection(), id,
                                                                              unsigned(shmId), 0))
                     : nullptr);
        // Marked for removal now, so it goes away with the last user even
        // if this process is killed.
        shmctl(shmId, IPC_RMID, nullptr);
        if (!attached || error) {
            if (attached)
                shmdt(map);
            return false;
        }
        mapping = std::make_shared<Mapping>(map, bytes, true);
    }
    segment = id;
    return true;
}

// A fresh segment costs the first grab of a process a page fault per page,
// in the server as it writes and here as the encoder reads: 18 ms at
// 1920x1080, against 1.3 ms for a grab into a segment used before. So the
// segment is attached now, faulted in here, and written once by the server,
// whose answer is not waited for: that happens while the run waits for its
// first shot, and the first grab's pieces come after it. (Where the first
// shot comes at once, this is only more work before it.)
QSize X11Source::warmUp()
{
    const xcb_screen_t *screen = connected() ? screenAt(connection(), screenNumber) : nullptr;
    QString why;
    const QRect rect = screen ? grabbed(&why) : QRect();
    if (rect.isNull())
        return QSize();
    const QSize size = rect.size();
    if (!shmUsable)
        return size;
    const PixelLayout layout =
        layoutOf(connection(), screen, screen->root_depth, rect.width(), &why);
    if ((!layout.rgb32 && !layout.rgb16) ||
        !attachSegment(size_t(layout.stride) * size_t(rect.height())))
        return size; // the first grab finds out again, and says why
    // Where the kernel cannot (before Linux 5.14), the encoder faults the
    // pages in as it reads.
    madvise(mapping->memory, mapping->bytes, MADV_POPULATE_WRITE);
    xcb_discard_reply(connection(), xcb_shm_get_image(connection(), screen->root, int16_t(rect.x()),
                                                      int16_t(rect.y()), uint16_t(rect.width()),
                                                      uint16_t(rect.height()), ~0u,
                                                      XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0)
                                        .sequence);
    xcb_flush(connection());
    return size;
}

void X11Source::detachSegment()
{
    if (segment == 0)
        return;
    xcb_shm_detach(connection(), segment);
    xcb_flush(connection());
    segment = 0;
    mapping.reset();
}

Frame X11Source::grabShared(QRect rect, QString *why)
{
    const QSize size = rect.size();
    const xcb_screen_t *screen = screenAt(connection(), screenNumber);
    const PixelLayout layout =
        layoutOf(connection(), screen, screen->root_depth, size.width(), why);
    if (!layout.rgb32 && !layout.rgb16)
        return {};
    if (!attachSegment(size_t(layout.stride) * size_t(size.height()))) {
        shmUsable = false;
        return grabThroughSocket(rect, why);
    }
    if (layout.rgb32)
        return grabInPieces(screen, rect, layout.stride);
    if (!replyOf(xcb_shm_get_image_reply, connection(),
                 xcb_shm_get_image(connection(), screen->root, int16_t(rect.x()), int16_t(rect.y()),
                                   uint16_t(size.width()), uint16_t(size.height()), ~0u,
                                   XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0))) {
        *why = QStringLiteral("the X display did not hand over the screen");
        return {};
    }
    return toFrame(layout, static_cast<uint8_t *>(mapping->memory), mapping->bytes, size, mapping,
                   why);
}

// The frame is handed out at once, and shows each piece once the server has
// written it: the encoder works on the first rows while the server writes
// the others, which, in a fresh segment, costs it a page fault per page.
Frame X11Source::grabInPieces(const xcb_screen_t *screen, QRect rect, qsizetype stride)
{
    const QSize size = rect.size();
    auto arrival = std::make_shared<PieceArrival>(display, size.height());
    // The server takes no other client's requests between the grab and its
    // end, so the pieces show one moment, as a single request would.
    xcb_grab_server(connection());
    for (const Rows &piece : piecesFor(size)) {
        arrival->add(piece,
                     xcb_shm_get_image(connection(), screen->root, int16_t(rect.x()),
                                       int16_t(rect.y() + piece.first), uint16_t(size.width()),
                                       uint16_t(piece.count), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                       segment, uint32_t(piece.first * stride)));
    }
    xcb_ungrab_server(connection());
    xcb_flush(connection());
    return Frame(size.width(), size.height(), stride, static_cast<quint32 *>(mapping->memory),
                 mapping, std::move(arrival));
}

Frame X11Source::grabThroughSocket(QRect rect, QString *why)
{
    const QSize size = rect.size();
    const xcb_screen_t *screen = screenAt(connection(), screenNumber);
    auto reply = replyOf(xcb_get_image_reply, connection(),
                         xcb_get_image(connection(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                       int16_t(rect.x()), int16_t(rect.y()), uint16_t(size.width()),
                                       uint16_t(size.height()), ~0u));
    if (!reply) {
        *why = QStringLiteral("the X display did not send the screen");
        return {};
    }
    // The frame shows the reply's pixels and frees them when it goes.
    const std::shared_ptr<xcb_get_image_reply_t> owner(std::move(reply));
    return toFrame(layoutOf(connection(), screen, owner->depth, size.width(), why),
                   xcb_get_image_data(owner.get()), size_t(xcb_get_image_data_length(owner.get())),
                   size, owner, why);
}

QRect X11Source::grabbed(QString *why) const
{
    const xcb_screen_t *screen = screenAt(connection(), screenNumber);
    const auto geometry = screen ? replyOf(xcb_get_geometry_reply, connection(),
                                           xcb_get_geometry(connection(), screen->root))
                                 : nullptr;
    if (!geometry) {
        // No reply, as no other, comes from a server that has gone.
        *why = connected() ? QStringLiteral("the X display has no screen %1").arg(screenNumber)
                           : lost();
        return {};
    }
    const QRect root(0, 0, geometry->width, geometry->height);
    if (area.isNull())
        return root;
    // The screen may have shrunk since the area was checked against it.
    if (!root.contains(area)) {
        *why = QStringLiteral("the region %1 is not within the X display's screen, %2")
                   .arg(DesktopArea::spelt(area), DesktopArea::spelt(root));
        return {};
    }
    return area;
}

Frame X11Source::grab(QString *why)
{
    if (!connected()) {
        *why = lost();
        return {};
    }
    const QRect rect = grabbed(why);
    if (rect.isNull())
        return {};
    Frame frame = shmUsable ? grabShared(rect, why) : grabThroughSocket(rect, why);
    if (frame.isNull() && !connected())
        *why = lost();
    else if (!frame.isNull() && pointer)
        drawPointer(frame, rect);
    return frame;
}

DesktopLayout X11Source::layout()
{
    DesktopLayout layout;
    QString why;
    const QRect whole = area;
    area = QRect();
    layout.desktop = connected() ? grabbed(&why) : QRect();
    area = whole;
    const xcb_screen_t *screen = screenAt(connection(), screenNumber);
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection(), &xcb_randr_id);
    if (!screen || !randr || !randr->present)
        return layout;
    const auto monitors = replyOf(xcb_randr_get_monitors_reply, connection(),
                                  xcb_randr_get_monitors(connection(), screen->root, 1));
    if (!monitors)
        return layout;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const auto name = replyOf(xcb_get_atom_name_reply, connection(),
                                  xcb_get_atom_name(connection(), it.data->name));
        if (!name)
            continue;
        layout.monitors.push_back({QString::fromUtf8(xcb_get_atom_name_name(name.get()),
                                                     xcb_get_atom_name_name_length(name.get())),
                                   QRect(it.data->x, it.data->y, it.data->width, it.data->height),
                                   1.0});
    }
    return layout;
}

SourceAbilities X11Source::abilities() const
{
    const xcb_query_extension_reply_t *xfixes =
        connected() ? xcb_get_extension_data(connection(), &xcb_xfixes_id) : nullptr;
    return {true, xfixes && xfixes->present};
}

void X11Source::aim(QRect part, bool withPointer)
{
    area = part;
    pointer = withPointer;
    // XFixes answers only a client that has said which version it speaks.
    if (pointer)
        std::free(xcb_xfixes_query_version_reply(
            connection(), xcb_xfixes_query_version(connection(), 4, 0), nullptr));
}

// The pointer's image is premultiplied ARGB, laid over the picture.
void X11Source::drawPointer(Frame &frame, QRect rect)
{
    const auto image = replyOf(xcb_xfixes_get_cursor_image_reply, connection(),
                               xcb_xfixes_get_cursor_image(connection()));
    if (!image)
        return;
    const QRect cursor(image->x - image->xhot, image->y - image->yhot, image->width, image->height);
    const QRect drawn = cursor.intersected(rect);
    const uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    for (int y = drawn.top(); y <= drawn.bottom(); ++y) {
        const uint32_t *in = pixels + qsizetype(y - cursor.y()) * cursor.width();
        quint32 *out = frame.row(y - rect.y());
        for (int x = drawn.left(); x <= drawn.right(); ++x) {
            const quint32 over = in[x - cursor.x()];
            const quint32 alpha = over >> 24;
            quint32 &under = out[x - rect.x()];
            quint32 mixed = 0xff000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                const quint32 channel =
                    (over >> shift & 0xff) + ((under >> shift & 0xff) * (255 - alpha) + 127) / 255;
                mixed |= std::min(channel, 255u) << shift;
            }
            under = mixed;
        }
    }
}

namespace {
const SourceChoice::Registration registration(SourceChoice::Kind::X11,
                                              [](QSize) -> std::unique_ptr<ScreenSource> {
                                                  return std::make_unique<X11Source>();
                                              });
} // namespace
