/*
 * Copies an X server's root window into a Frame. The constructor connects and decides whether
 * shared memory may be tried; grab() then measures the root window and goes through grabShared()
 * or grabThroughSocket(). Both end in toFrame(), which checks the pixel format and either wraps
 * the received pixels or converts them. The shared segment outlives a grab and is used again while
 * its size fits and no frame still shows it. When a segment cannot be attached, shmUsable is
 * cleared and that grab and the later ones use the socket.
 */
#include "X11Source.h"

#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// xcb_connect() gives the preferred screen as a number, so the list is walked to find it. A number
// past the last screen gives null, which grab() and isXWayland() check.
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
    // If the socket's name cannot be read, the server counts as remote and grabs use the socket.
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr *>(&address),
                       &length) == 0 &&
           address.ss_family == AF_UNIX;
}

// The picture in the pixels the server sent, in the root window's format.
// A 32-bit picture is handed out where it lies, kept there by `owner`.
Frame toFrame(xcb_connection_t *connection, const xcb_screen_t *screen, uint8_t depth,
              uint8_t *data, size_t bytes, QSize size, std::shared_ptr<const void> owner,
              QString *why)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    int bitsPerPixel = 0, scanlinePad = 32;
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0;
         xcb_format_next(&it)) {
        // The depth counts the meaningful bits of a pixel, not its storage: depth 24 is commonly
        // kept in 32 bits. The rows can be measured only with the server's own entry for this
        // depth.
        if (it.data->depth == depth) {
            bitsPerPixel = it.data->bits_per_pixel;
            scanlinePad = it.data->scanline_pad;
        }
    }
    const xcb_visualtype_t *visual = nullptr;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            // The colour masks belong to the visual, so the root window's own must be found among
            // those of the screen's depths.
            if (v.data->visual_id == screen->root_visual)
                visual = v.data;
        }
    }
    // This is also false when no visual was found, which keeps the mask tests below from reading
    // through a null pointer.
    const bool lsbFirst = visual && setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const bool rgb32 = lsbFirst && bitsPerPixel == 32 && visual->red_mask == 0xff0000 &&
                       visual->green_mask == 0xff00 && visual->blue_mask == 0xff;
    const bool rgb16 = lsbFirst && bitsPerPixel == 16 && visual->red_mask == 0xf800 &&
                       visual->green_mask == 0x7e0 && visual->blue_mask == 0x1f;
    if (!rgb32 && !rgb16) {
        *why = QStringLiteral("the X display's pixel format (depth %1, %2 bits per pixel) is "
                              "not supported")
                   .arg(depth)
                   .arg(bitsPerPixel);
        return {};
    }
    const qsizetype rowBits = qsizetype(size.width()) * bitsPerPixel;
    // Rows are padded to a multiple of scanlinePad bits. At 16 bits per pixel and a pad of 32, a
    // row of 1367 pixels has 21872 bits, rounded up to 21888, so the stride is 2736 bytes and not
    // 2734.
    const qsizetype stride = (rowBits + scanlinePad - 1) / scanlinePad * scanlinePad / 8;
    // This has to come before any pixel is used: the loop below and the wrapped frame both rely on
    // height times stride bytes being there.
    if (size_t(stride) * size_t(size.height()) > bytes) {
        *why = QStringLiteral("the X display sent a short picture");
        return {};
    }
    if (rgb32)
        return Frame(size.width(), size.height(), stride, reinterpret_cast<quint32 *>(data),
                     std::move(owner));
    // 16-bit pixels are converted into a frame of its own, which is not given `owner` and so does
    // not hold the received pixels.
    Frame frame(size.width(), size.height());
    if (frame.isNull()) {
        *why = noMemoryFor(size);
        return {};
    }
    for (int y = 0; y < size.height(); ++y) {
        // The input advances by the stride, since a padded row can be longer than its pixels.
        const auto *in = reinterpret_cast<const quint16 *>(data + qsizetype(y) * stride);
        std::transform(in, in + size.width(), frame.row(y), fromRgb565);
    }
    return frame;
}

} // namespace

X11Source::X11Source(const QByteArray &display)
{
    // xcb_connect() returns a connection object even when it fails, so failure shows only through
    // xcb_connection_has_error(). A null name makes it read DISPLAY.
    connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(connection))
        return;
    // This reply belongs to xcb's cache for the connection and must not be freed, unlike the
    // replies to ordinary requests.
    const xcb_query_extension_reply_t *shm = xcb_get_extension_data(connection, &xcb_shm_id);
    shmUsable = shm && shm->present && isLocal(connection);
}

X11Source::~X11Source()
{
    // The detach request needs the connection, so it goes out before the disconnect. Frames that
    // still hold the mapping keep their pixels.
    detachSegment();
    xcb_disconnect(connection);
}

bool X11Source::isXWayland() const
{
    if (xcb_connection_has_error(connection))
        return false;
    // XWayland 23 and later say so with an extension of that name; older
    // ones only by the names of their RandR outputs.
    static const char extension[] = "XWAYLAND";
    // The length leaves out the closing NUL: sizeof gives 9, the name has 8 letters.
    xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, sizeof extension - 1, extension), nullptr);
    const bool found = reply && reply->present;
    std::free(reply);
    if (found)
        return true;
    const xcb_screen_t *screen = screenAt(connection, screenNumber);
    const xcb_query_extension_reply_t *randr = xcb_get_extension_data(connection, &xcb_randr_id);
    // The extension must be known to be present before it is used: xcb shuts a connection down
    // when it is sent a request of an extension the server lacks.
    if (!screen || !randr || !randr->present)
        return false;
    xcb_randr_get_screen_resources_current_reply_t *resources =
        xcb_randr_get_screen_resources_current_reply(
            connection, xcb_randr_get_screen_resources_current(connection, screen->root), nullptr);
    if (!resources)
        return false;
    // The ids lie inside `resources`, so that reply is freed only after the loop.
    const xcb_randr_output_t *ids = xcb_randr_get_screen_resources_current_outputs(resources);
    bool xwayland = false;
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources); ++i) {
        xcb_randr_get_output_info_reply_t *info = xcb_randr_get_output_info_reply(
            connection, xcb_randr_get_output_info(connection, ids[i], resources->config_timestamp),
            nullptr);
        // An output whose details cannot be fetched has a null reply and is passed over.
        if (info) {
            // The name is not NUL-terminated in the reply, so its length is given, and it is
            // copied before the reply is freed.
            const QByteArray name(
                reinterpret_cast<const char *>(xcb_randr_get_output_info_name(info)),
                xcb_randr_get_output_info_name_length(info));
            xwayland = xwayland || name.startsWith("XWAYLAND");
            std::free(info);
        }
    }
    std::free(resources);
    return xwayland;
}

// A shared segment as this process maps it: unmapped once neither the source
// nor any frame that shows it holds it.
struct X11Source::Mapping
{
    Mapping(void *memory, size_t bytes, bool sysV) : memory(memory), bytes(bytes), sysV(sysV) {}
    // A copy would unmap the same memory a second time; sharing goes through the shared_ptr
    // instead.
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

// Makes `segment` and `mapping` ready for a picture of `bytes` bytes. On success both are set; on
// failure the old segment is gone, `segment` is 0 and `mapping` is empty.
bool X11Source::attachSegment(size_t bytes)
{
    // A segment still shown by a frame handed out is let go, not overwritten.
    if (segment != 0 && mapping->bytes == bytes && mapping.use_count() == 1)
        return true;
    detachSegment();
    const xcb_shm_seg_t id = xcb_generate_id(connection);

    // A shared segment, handed to the server as a memory file where it takes
    // one (MIT-SHM 1.2), else as a System V segment.
    xcb_shm_query_version_reply_t *version =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    // If the version query gets no reply, the server is treated as an older one and gets a System
    // V segment.
    const bool fds = version && (version->major_version > 1 ||
                                 (version->major_version == 1 && version->minor_version >= 2));
    std::free(version);
    xcb_generic_error_t *error = nullptr;
    if (fds) {
        const int fd = memfd_create("vistrel-grab", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        // A new memory file is empty, and touching a mapped page beyond its end raises SIGBUS, so
        // it gets its size first.
        void *map = ftruncate(fd, off_t(bytes)) == 0
                        ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                        : MAP_FAILED;
        if (map == MAP_FAILED) {
            // The descriptor has not been passed to xcb yet, so it is still closed here; after the
            // attach request it no longer is.
            close(fd);
            return false;
        }
        // xcb closes the descriptor once it is sent; the mapping stays.
        error = xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, fd, 0));
        if (error) {
            munmap(map, bytes);
            std::free(error);
            return false;
        }
        mapping = std::make_shared<Mapping>(map, bytes, false);
    } else {
        const int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shmId < 0)
            return false;
        void *map = shmat(shmId, nullptr, 0);
        // shmat() reports failure as -1 and not as null. The server is asked only when the local
        // attach worked, so the test below covers both failures.
        error = map == reinterpret_cast<void *>(-1)
                    ? nullptr
                    : xcb_request_check(connection,
                                        xcb_shm_attach_checked(connection, id, unsigned(shmId), 0));
        // Marked for removal now, so it goes away with the last user even
        // if this process is killed.
        shmctl(shmId, IPC_RMID, nullptr);
        if (map == reinterpret_cast<void *>(-1) || error) {
            if (map != reinterpret_cast<void *>(-1))
                shmdt(map);
            std::free(error);
            return false;
        }
        mapping = std::make_shared<Mapping>(map, bytes, true);
    }
    // Set only once the server has accepted the segment, so a value other than 0 means that both
    // sides can use it.
    segment = id;
    return true;
}

void X11Source::detachSegment()
{
    if (segment == 0)
        return;
    xcb_shm_detach(connection, segment);
    // The flush sends the detach now; otherwise it could wait in xcb's buffer until some later
    // request.
    xcb_flush(connection);
    segment = 0;
    // This drops the source's share alone. The memory is unmapped here unless a frame still holds
    // it.
    mapping.reset();
}

Frame X11Source::grabShared(QSize size, QString *why)
{
    const xcb_screen_t *screen = screenAt(connection, screenNumber);
    // Four bytes per pixel cover both formats toFrame() accepts: 1920x1080 takes 8294400 bytes, of
    // which a 16-bit screen fills about half.
    const size_t bytes = size_t(size.width()) * size_t(size.height()) * 4;
    if (!attachSegment(bytes)) {
        // Remembered, so that later grabs do not repeat the failed attempt; this one still gets
        // its picture through the socket.
        shmUsable = false;
        return grabThroughSocket(size, why);
    }
    xcb_generic_error_t *error = nullptr;
    // The reply carries the depth but no pixels. Waiting for it matters: the server has filled the
    // segment by the time it answers.
    xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, screen->root, 0, 0, uint16_t(size.width()),
                          uint16_t(size.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        &error);
    if (!reply) {
        std::free(error);
        *why = QStringLiteral("the X display did not hand over the screen");
        return {};
    }
    // A 32-bit frame takes a share of the mapping. While it lives, use_count() is above 1 and the
    // next grab attaches a fresh segment.
    const Frame picture =
        toFrame(connection, screen, reply->depth, static_cast<uint8_t *>(mapping->memory),
                mapping->bytes, size, mapping, why);
    std::free(reply);
    return picture;
}

// The pixels arrive inside the reply, so nothing has to be set up beforehand and the memory
// belongs to the reply.
Frame X11Source::grabThroughSocket(QSize size, QString *why)
{
    const xcb_screen_t *screen = screenAt(connection, screenNumber);
    xcb_generic_error_t *error = nullptr;
    xcb_get_image_reply_t *reply =
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0,
                                          uint16_t(size.width()), uint16_t(size.height()), ~0u),
                            &error);
    if (!reply) {
        std::free(error);
        *why = QStringLiteral("the X display did not send the screen");
        return {};
    }
    // The frame shows the reply's pixels and frees them when it goes.
    const std::shared_ptr<xcb_get_image_reply_t> owner(reply, std::free);
    return toFrame(connection, screen, reply->depth, xcb_get_image_data(reply),
                   size_t(xcb_get_image_data_length(reply)), size, owner, why);
}

Frame X11Source::grab(QString *why)
{
    if (xcb_connection_has_error(connection)) {
        *why = QStringLiteral("cannot connect to the X display");
        return {};
    }
    // The root window is measured at each grab, so a change of resolution is followed and
    // attachSegment() sees the new size.
    const xcb_screen_t *screen = screenAt(connection, screenNumber);
    xcb_get_geometry_reply_t *geometry =
        screen ? xcb_get_geometry_reply(connection, xcb_get_geometry(connection, screen->root),
                                        nullptr)
               : nullptr;
    if (!geometry) {
        *why = QStringLiteral("the X display has no screen %1").arg(screenNumber);
        return {};
    }
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return shmUsable ? grabShared(size, why) : grabThroughSocket(size, why);
}
