#include "ScreencopySource.h"

#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QDeadlineTimer>
#include <QRectF>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// How long the compositor may take to answer one request.
constexpr int answerMs = 5000;

// The shared-memory formats that can be read, each turned into 0xffRRGGBB
// pixels. A screen's alpha is opaque and is not looked at.
enum class Layout
{
    Invalid,
    Xrgb,
    Xbgr,
    Xrgb30,
    Xbgr30,
    Rgb565,
    Rgb24,
    Bgr24
};

Layout layoutOf(uint32_t shmFormat)
{
    switch (shmFormat) {
    case WL_SHM_FORMAT_XRGB8888:
    case WL_SHM_FORMAT_ARGB8888:
        return Layout::Xrgb;
    case WL_SHM_FORMAT_XBGR8888:
    case WL_SHM_FORMAT_ABGR8888:
        return Layout::Xbgr;
    case WL_SHM_FORMAT_XRGB2101010:
    case WL_SHM_FORMAT_ARGB2101010:
        return Layout::Xrgb30;
    case WL_SHM_FORMAT_XBGR2101010:
    case WL_SHM_FORMAT_ABGR2101010:
        return Layout::Xbgr30;
    case WL_SHM_FORMAT_RGB565:
        return Layout::Rgb565;
    case WL_SHM_FORMAT_RGB888:
        return Layout::Rgb24;
    case WL_SHM_FORMAT_BGR888:
        return Layout::Bgr24;
    default:
        return Layout::Invalid;
    }
}

quint32 rgb(quint32 r, quint32 g, quint32 b)
{
    return 0xff000000u | r << 16 | g << 8 | b;
}

// One row of `width` pixels of `layout` (little-endian, as wl_shm has them).
void convertRow(Layout layout, const uchar *in, int width, quint32 *out)
{
    // Each layout its own loop: the common one is a plain copy.
    const auto each = [&](auto pixel) {
        for (int x = 0; x < width; ++x)
            out[x] = pixel(x);
    };
    const auto word = [in](int x) {
        quint32 w;
        std::memcpy(&w, in + 4 * x, 4);
        return w;
    };
    switch (layout) {
    case Layout::Xrgb:
        std::memcpy(out, in, size_t(width) * 4);
        break;
    case Layout::Xbgr:
        each([&](int x) {
            const quint32 w = word(x);
            return rgb(w & 0xff, w >> 8 & 0xff, w >> 16 & 0xff);
        });
        break;
    case Layout::Xrgb30:
        each([&](int x) {
            const quint32 w = word(x);
            return rgb(w >> 22 & 0xff, w >> 12 & 0xff, w >> 2 & 0xff);
        });
        break;
    case Layout::Xbgr30:
        each([&](int x) {
            const quint32 w = word(x);
            return rgb(w >> 2 & 0xff, w >> 12 & 0xff, w >> 22 & 0xff);
        });
        break;
    case Layout::Rgb565:
        each([&](int x) { return fromRgb565(quint32(in[2 * x]) | quint32(in[2 * x + 1]) << 8); });
        break;
    case Layout::Rgb24:
        each([&](int x) { return rgb(in[3 * x + 2], in[3 * x + 1], in[3 * x]); });
        break;
    case Layout::Bgr24:
        each([&](int x) { return rgb(in[3 * x], in[3 * x + 1], in[3 * x + 2]); });
        break;
    case Layout::Invalid:
        break;
    }
}

// What a screen-copy frame has told so far.
struct CopyState
{
    struct Buffer
    {
        uint32_t format, width, height, stride;
    };
    std::vector<Buffer> buffers;
    bool announced = false; // every buffer kind is known
    bool legacy = false;    // before version 3 there is no buffer_done
    uint32_t flags = 0;
    bool finished = false;
    bool ready = false;
};

void frameBuffer(void *data, zwlr_screencopy_frame_v1 *, uint32_t format, uint32_t width,
                 uint32_t height, uint32_t stride)
{
    auto *frame = static_cast<CopyState *>(data);
    frame->buffers.push_back({format, width, height, stride});
    if (frame->legacy)
        frame->announced = true;
}
void frameFlags(void *data, zwlr_screencopy_frame_v1 *, uint32_t flags)
{
    static_cast<CopyState *>(data)->flags = flags;
}
void frameReady(void *data, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t)
{
    auto *frame = static_cast<CopyState *>(data);
    frame->ready = frame->finished = true;
}
void frameFailed(void *data, zwlr_screencopy_frame_v1 *)
{
    auto *frame = static_cast<CopyState *>(data);
    frame->finished = frame->announced = true;
}
void frameDamage(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t, uint32_t) {}
void frameDmabuf(void *, zwlr_screencopy_frame_v1 *, uint32_t, uint32_t, uint32_t) {}
void frameBufferDone(void *data, zwlr_screencopy_frame_v1 *)
{
    static_cast<CopyState *>(data)->announced = true;
}
const zwlr_screencopy_frame_v1_listener frameListener = {
    frameBuffer, frameFlags, frameReady, frameFailed, frameDamage, frameDmabuf, frameBufferDone,
};

using Output = ScreencopySource::Output;

void outputGeometry(void *data, wl_output *, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char *, const char *, int32_t transform)
{
    auto *output = static_cast<Output *>(data);
    output->position = QPoint(x, y);
    output->transform = transform;
}
void outputMode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void *, wl_output *) {}
void outputScale(void *data, wl_output *, int32_t factor)
{
    static_cast<Output *>(data)->scale = std::max(1, factor);
}
void outputText(void *, wl_output *, const char *) {}
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone,
                                           outputScale,    outputText, outputText};

void xdgPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
{
    static_cast<Output *>(data)->logical.moveTopLeft(QPoint(x, y));
}
void xdgSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
{
    static_cast<Output *>(data)->logical.setSize(QSize(width, height));
}
void xdgDone(void *, zxdg_output_v1 *) {}
void xdgName(void *, zxdg_output_v1 *, const char *) {}
void xdgDescription(void *, zxdg_output_v1 *, const char *) {}
const zxdg_output_v1_listener xdgListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                             xdgDescription};

void registryGlobal(void *data, wl_registry *, uint32_t name, const char *interface,
                    uint32_t version)
{
    static_cast<ScreencopySource *>(data)->globalAdded(name, interface, version);
}
void registryRemove(void *data, wl_registry *, uint32_t name)
{
    static_cast<ScreencopySource *>(data)->globalRemoved(name);
}
const wl_registry_listener registryListener = {registryGlobal, registryRemove};

void syncDone(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}
const wl_callback_listener syncListener = {syncDone};

// A frame's rows as the desktop shows them: upright, unrotated. The buffer
// holds the output as its panel scans it out: upside down when `yInvert`,
// then turned a quarter clockwise per step of `transform` and, for the
// flipped transforms, mirrored left to right. Null when there is no memory.
Frame upright(const Frame &buffer, bool yInvert, int transform)
{
    if (!yInvert && transform == WL_OUTPUT_TRANSFORM_NORMAL)
        return buffer;
    const int quarter = transform & 3;
    const bool flipped = transform >= WL_OUTPUT_TRANSFORM_FLIPPED;
    const int w = buffer.width(), h = buffer.height();
    Frame picture(quarter & 1 ? h : w, quarter & 1 ? w : h);
    for (int y = 0; y < picture.height(); ++y) {
        quint32 *out = picture.row(y);
        for (int x = 0; x < picture.width(); ++x) {
            // Back from the desktop's pixel to the buffer's, step by step.
            const int turnedX = flipped ? picture.width() - 1 - x : x;
            int bx = turnedX, by = y;
            if (quarter == 1) {
                bx = y;
                by = h - 1 - turnedX;
            } else if (quarter == 2) {
                bx = w - 1 - turnedX;
                by = h - 1 - y;
            } else if (quarter == 3) {
                bx = w - 1 - y;
                by = turnedX;
            }
            out[x] = buffer.row(yInvert ? h - 1 - by : by)[bx];
        }
    }
    return picture;
}

// Draws `picture` over `target` in `whole`, scaled to it with bilinear
// filtering when the sizes differ.
void draw(Frame &whole, const QRect &target, const Frame &picture)
{
    const QRect area = target & QRect(QPoint(), whole.size());
    if (area.isEmpty())
        return;
    if (target.size() == picture.size()) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(whole.row(y) + area.left(),
                        picture.row(y - target.top()) + (area.left() - target.left()),
                        size_t(area.width()) * 4);
        return;
    }
    // The source position of a target pixel's centre, and its two neighbours.
    struct Sample
    {
        int low, high;
        double weight; // of `high`
    };
    const auto sample = [](int offset, int targetLength, int sourceLength) {
        const double at = std::clamp((offset + 0.5) * sourceLength / targetLength - 0.5, 0.0,
                                     double(sourceLength - 1));
        const int low = int(at);
        return Sample{low, std::min(low + 1, sourceLength - 1), at - low};
    };
    const auto mix = [](quint32 a, quint32 b, double weight) {
        quint32 out = 0xff000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            const double c = (a >> shift & 0xff) * (1 - weight) + (b >> shift & 0xff) * weight;
            out |= quint32(c + 0.5) << shift;
        }
        return out;
    };
    std::vector<Sample> columns;
    for (int x = area.left(); x <= area.right(); ++x)
        columns.push_back(sample(x - target.left(), target.width(), picture.width()));
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const Sample sy = sample(y - target.top(), target.height(), picture.height());
        const quint32 *upper = picture.row(sy.low), *lower = picture.row(sy.high);
        quint32 *out = whole.row(y) + area.left();
        for (const Sample &sx : columns) {
            *out++ = mix(mix(upper[sx.low], upper[sx.high], sx.weight),
                         mix(lower[sx.low], lower[sx.high], sx.weight), sy.weight);
        }
    }
}

// A memory file mapped for the compositor to copy into.
struct SharedBuffer
{
    int fd = -1;
    void *data = MAP_FAILED;
    size_t bytes = 0;
    wl_buffer *buffer = nullptr;

    SharedBuffer() = default;
    SharedBuffer(const SharedBuffer &) = delete;
    SharedBuffer &operator=(const SharedBuffer &) = delete;
    ~SharedBuffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
        if (data != MAP_FAILED)
            munmap(data, bytes);
        if (fd >= 0)
            close(fd);
    }

    bool make(wl_shm *shm, const CopyState::Buffer &shape)
    {
        bytes = size_t(shape.stride) * shape.height;
        fd = memfd_create("vistrel-screencopy", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0)
            return false;
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED)
            return false;
        wl_shm_pool *pool = wl_shm_create_pool(shm, fd, int32_t(bytes));
        buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(shape.width), int32_t(shape.height),
                                           int32_t(shape.stride), shape.format);
        wl_shm_pool_destroy(pool);
        return buffer != nullptr;
    }
};

} // namespace

std::unique_ptr<ScreencopySource> ScreencopySource::connect(QString *why, const QByteArray &display)
{
    std::unique_ptr<ScreencopySource> source(new ScreencopySource);
    source->display = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!source->display) {
        *why = QStringLiteral("cannot connect to the Wayland display: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    source->registry = wl_display_get_registry(source->display);
    wl_registry_add_listener(source->registry, &registryListener, source.get());
    if (!source->roundtrip(why))
        return nullptr;
    if (!source->manager || !source->shm) {
        *why = QStringLiteral("the Wayland compositor offers no screen copy");
        return nullptr;
    }
    return source;
}

ScreencopySource::~ScreencopySource()
{
    for (const auto &output : outputs) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    if (xdgOutputs)
        zxdg_output_manager_v1_destroy(xdgOutputs);
    if (manager)
        zwlr_screencopy_manager_v1_destroy(manager);
    if (shm)
        wl_shm_destroy(shm);
    if (registry)
        wl_registry_destroy(registry);
    if (display)
        wl_display_disconnect(display);
}

void ScreencopySource::globalAdded(unsigned name, const char *interface, unsigned version)
{
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !shm) {
        shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0 && !manager) {
        manager = static_cast<zwlr_screencopy_manager_v1 *>(wl_registry_bind(
            registry, name, &zwlr_screencopy_manager_v1_interface, std::min(version, 3u)));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !xdgOutputs) {
        xdgOutputs = static_cast<zxdg_output_manager_v1 *>(wl_registry_bind(
            registry, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
        for (const auto &output : outputs)
            watchOutput(*output);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        output->globalName = name;
        output->output = static_cast<wl_output *>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
        wl_output_add_listener(output->output, &outputListener, output.get());
        watchOutput(*output);
        outputs.push_back(std::move(output));
    }
}

void ScreencopySource::globalRemoved(unsigned name)
{
    auto gone = std::find_if(outputs.begin(), outputs.end(),
                             [name](const auto &output) { return output->globalName == name; });
    if (gone == outputs.end())
        return;
    if ((*gone)->xdgOutput)
        zxdg_output_v1_destroy((*gone)->xdgOutput);
    wl_output_destroy((*gone)->output);
    outputs.erase(gone);
}

void ScreencopySource::watchOutput(Output &output)
{
    if (!xdgOutputs || output.xdgOutput)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgListener, &output);
}

bool ScreencopySource::roundtrip(QString *why)
{
    bool done = false;
    wl_callback *sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &syncListener, &done);
    const bool answered = dispatchUntil(done, why);
    wl_callback_destroy(sync);
    return answered;
}

// Reads and dispatches the compositor's events until `done` is set, for at
// most answerMs; a compositor that stops answering never hangs the run.
bool ScreencopySource::dispatchUntil(const bool &done, QString *why)
{
    const QDeadlineTimer deadline(answerMs);
    while (!done) {
        if (wl_display_dispatch_pending(display) < 0)
            break;
        if (done)
            return true;
        if (wl_display_prepare_read(display) != 0)
            continue;
        wl_display_flush(display);
        pollfd readable{wl_display_get_fd(display), POLLIN, 0};
        const int left = int(deadline.remainingTime());
        const int polled = poll(&readable, 1, left);
        if (polled <= 0) {
            wl_display_cancel_read(display);
            if (polled < 0 && errno == EINTR)
                continue;
            *why = QStringLiteral("the Wayland compositor did not answer");
            return false;
        }
        if (wl_display_read_events(display) < 0)
            break;
    }
    if (done)
        return true;
    *why = QStringLiteral("the connection to the Wayland compositor broke: %1")
               .arg(QString::fromLocal8Bit(std::strerror(wl_display_get_error(display))));
    return false;
}

Frame ScreencopySource::copyOutput(const Output &output, QString *why)
{
    CopyState frame;
    frame.legacy = zwlr_screencopy_manager_v1_get_version(manager) < 3;
    zwlr_screencopy_frame_v1 *handle =
        zwlr_screencopy_manager_v1_capture_output(manager, 0, output.output);
    zwlr_screencopy_frame_v1_add_listener(handle, &frameListener, &frame);
    const auto cleanup = qScopeGuard([handle] { zwlr_screencopy_frame_v1_destroy(handle); });
    if (!dispatchUntil(frame.announced, why))
        return {};

    // The first buffer kind offered that can be read.
    auto usable = std::find_if(frame.buffers.begin(), frame.buffers.end(),
                               [](const auto &b) { return layoutOf(b.format) != Layout::Invalid; });
    if (frame.finished || usable == frame.buffers.end()) {
        *why = frame.finished ? QStringLiteral("the Wayland compositor could not copy an output")
                              : QStringLiteral("the Wayland compositor offers no pixel format "
                                               "that can be read");
        return {};
    }
    SharedBuffer shared;
    if (!shared.make(shm, *usable)) {
        *why = QStringLiteral("no memory for a copy of the screen: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    zwlr_screencopy_frame_v1_copy(handle, shared.buffer);
    if (!dispatchUntil(frame.finished, why))
        return {};
    if (!frame.ready) {
        *why = QStringLiteral("the Wayland compositor could not copy an output");
        return {};
    }
    // Copied out of the mapping, which goes away with `shared`.
    const Layout layout = layoutOf(usable->format);
    Frame buffer(int(usable->width), int(usable->height));
    if (!buffer.isNull()) {
        for (int y = 0; y < buffer.height(); ++y)
            convertRow(layout, static_cast<const uchar *>(shared.data) + size_t(y) * usable->stride,
                       buffer.width(), buffer.row(y));
    }
    const Frame picture =
        buffer.isNull() ? buffer
                        : upright(buffer, frame.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT,
                                  output.transform);
    if (picture.isNull())
        *why = QStringLiteral("no memory for a copy of the screen");
    return picture;
}

Frame ScreencopySource::grab(QString *why)
{
    // Picks up outputs that came or went since the last grab, then where
    // the new ones lie.
    if (!roundtrip(why) || !roundtrip(why))
        return {};
    if (outputs.empty()) {
        *why = QStringLiteral("the Wayland compositor has no output");
        return {};
    }

    struct Piece
    {
        Frame picture;
        QRect place; // logical
    };
    std::vector<Piece> pieces;
    QRect desktop;
    double scale = 1.0;
    for (const auto &output : outputs) {
        Frame picture = copyOutput(*output, why);
        if (picture.isNull())
            return {};
        QRect place = output->logical;
        if (place.isEmpty())
            place = QRect(output->position, picture.size() / output->scale);
        scale = std::max(scale, double(picture.width()) / place.width());
        desktop |= place;
        pieces.push_back({std::move(picture), place});
    }
    if (pieces.size() == 1 && pieces.front().picture.size() == desktop.size())
        return pieces.front().picture;

    // Every output at its place, at the finest scale among them, so that no
    // output loses detail; gaps between outputs stay black.
    const QSize size(int(desktop.width() * scale + 0.5), int(desktop.height() * scale + 0.5));
    Frame whole(size.width(), size.height());
    if (whole.isNull()) {
        *why = noMemoryFor(size);
        return {};
    }
    for (int y = 0; y < whole.height(); ++y)
        std::fill_n(whole.row(y), whole.width(), 0xff000000u);
    for (const Piece &piece : pieces) {
        const QPointF at = QPointF(piece.place.topLeft() - desktop.topLeft()) * scale;
        const QSizeF extent = QSizeF(piece.place.size()) * scale;
        draw(whole, QRectF(at, extent).toRect(), piece.picture);
    }
    return whole;
}
