#include "ScreencopySource.h"

#include "OutputComposition.h"
#include "ShmFormat.h"
#include "SourceRegistry.h"
#include "UnavailableSource.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// How long the compositor may take to answer one request.
constexpr int answerMs = 5000;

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
void outputMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if (flags & WL_OUTPUT_MODE_CURRENT)
        static_cast<Output *>(data)->mode = QSize(width, height);
}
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

} // namespace

// A memory file as this process maps it: unmapped once neither the buffer
// of the source nor any picture that shows it holds it.
struct Mapping
{
    int fd = -1;
    void *data = MAP_FAILED;
    size_t bytes = 0;

    Mapping() = default;
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping()
    {
        if (data != MAP_FAILED)
            munmap(data, bytes);
        if (fd >= 0)
            close(fd);
    }
};

// Memory that the compositor copies an output into: the mapping, and the
// compositor's buffer of it, which goes with the source's connection.
struct ScreencopySource::SharedBuffer
{
    std::shared_ptr<Mapping> memory = std::make_shared<Mapping>();
    wl_buffer *buffer = nullptr;
    uint32_t format = 0, width = 0, height = 0, stride = 0;

    SharedBuffer() = default;
    SharedBuffer(const SharedBuffer &) = delete;
    SharedBuffer &operator=(const SharedBuffer &) = delete;
    ~SharedBuffer()
    {
        if (buffer)
            wl_buffer_destroy(buffer);
    }

    // Whether the compositor may copy a frame of `shape` into it now: a
    // picture that still shows the memory is not written over.
    bool reusableFor(const CopyState::Buffer &shape) const
    {
        return buffer && memory.use_count() == 1 && shape.format == format &&
               shape.width == width && shape.height == height && shape.stride == stride;
    }

    bool make(wl_shm *shm, const CopyState::Buffer &shape)
    {
        format = shape.format;
        width = shape.width;
        height = shape.height;
        stride = shape.stride;
        memory->bytes = size_t(shape.stride) * shape.height;
        memory->fd = memfd_create("vistrel-screencopy", MFD_CLOEXEC);
        if (memory->fd < 0 || ftruncate(memory->fd, off_t(memory->bytes)) != 0)
            return false;
        memory->data =
            mmap(nullptr, memory->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory->fd, 0);
        if (memory->data == MAP_FAILED)
            return false;
        wl_shm_pool *pool = wl_shm_create_pool(shm, memory->fd, int32_t(memory->bytes));
        buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(shape.width), int32_t(shape.height),
                                           int32_t(shape.stride), shape.format);
        wl_shm_pool_destroy(pool);
        return buffer != nullptr;
    }
};

namespace {

// One output's copy on its way: the compositor's frame, what it has told,
// and the memory it copies into.
struct Copy
{
    Copy() = default;
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;
    ~Copy()
    {
        if (handle)
            zwlr_screencopy_frame_v1_destroy(handle);
    }

    // The copy's pixels: in the mapping itself, which the picture then
    // keeps, where they are laid out as a frame's; else converted out of it.
    // Null when there is no memory for them.
    Frame pixels() const
    {
        const ShmFormat::Layout layout = ShmFormat::layoutOf(shape->format);
        const Mapping &memory = *shared->memory;
        if (layout == ShmFormat::Layout::Xrgb && shape->stride % 4 == 0)
            return Frame(int(shape->width), int(shape->height), shape->stride,
                         static_cast<quint32 *>(memory.data), shared->memory);
        Frame rows(int(shape->width), int(shape->height));
        for (int y = 0; !rows.isNull() && y < rows.height(); ++y)
            ShmFormat::convertRow(
                layout, static_cast<const uchar *>(memory.data) + size_t(y) * shape->stride,
                rows.width(), rows.row(y));
        return rows;
    }

    const ScreencopySource::Output *output = nullptr;
    zwlr_screencopy_frame_v1 *handle = nullptr;
    CopyState state;
    const CopyState::Buffer *shape = nullptr; // the buffer kind asked for
    std::shared_ptr<ScreencopySource::SharedBuffer> shared;
};

} // namespace

ScreencopySource::Output::~Output()
{
    if (xdgOutput)
        zxdg_output_v1_destroy(xdgOutput);
    if (output)
        wl_output_destroy(output);
}

std::unique_ptr<ScreencopySource>
ScreencopySource::connect(QString *why, QSize *desktop, const QByteArray &display, bool *answered)
{
    std::unique_ptr<ScreencopySource> source(new ScreencopySource);
    source->display = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!source->display) {
        *why = QStringLiteral("cannot connect to the Wayland display: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    const QByteArray name = display.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : display;
    source->displayName =
        name.isEmpty() ? QStringLiteral("wayland-0") : QString::fromLocal8Bit(name);
    source->registry = wl_display_get_registry(source->display);
    wl_registry_add_listener(source->registry, &registryListener, source.get());
    if (!source->roundtrip(why))
        return nullptr;
    if (answered)
        *answered = true;
    if (!source->manager || !source->shm) {
        *why = QStringLiteral("the Wayland compositor offers no screen copy");
        // What another source's picture of this desktop can be: its outputs'
        // places and modes, which the next answer tells.
        if (desktop && source->roundtrip(why))
            *desktop = source->desktopPixels();
        return nullptr;
    }
    return source;
}

QSize ScreencopySource::desktopPixels() const
{
    std::vector<OutputComposition::Placed> placed;
    for (const auto &output : outputs) {
        // The mode is the panel's; a quarter turn shows it on its side.
        const QSize pixels = output->transform & 1 ? output->mode.transposed() : output->mode;
        const QRect place = output->logical.isEmpty()
                                ? QRect(output->position, pixels / output->scale)
                                : output->logical;
        placed.push_back({place, pixels});
    }
    return OutputComposition::extentOf(placed).pixels;
}

ScreencopySource::~ScreencopySource()
{
    // Pictures may outlive the source: they keep the memory, not the
    // compositor's buffers, which go while the connection is there.
    copyMemory.clear();
    outputs.clear();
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
    // Only marked: a grab under way still looks at its outputs.
    for (const auto &output : outputs) {
        if (output->globalName == name)
            output->gone = true;
    }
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
    const bool answered = dispatchUntil([&done] { return done; }, why);
    wl_callback_destroy(sync);
    return answered;
}

// Reads and dispatches the compositor's events until `done` says so, for at
// most answerMs, and no longer than the run goes on: a compositor that stops
// answering never hangs the run.
bool ScreencopySource::dispatchUntil(const std::function<bool()> &done, QString *why)
{
    const QDeadlineTimer deadline(answerMs);
    while (!done()) {
        if (wl_display_dispatch_pending(display) < 0)
            break;
        if (done())
            return true;
        if (wl_display_prepare_read(display) != 0)
            continue;
        wl_display_flush(display);
        // A negative descriptor, when nothing can stop the run, is ignored.
        pollfd ready[] = {{wl_display_get_fd(display), POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int left = int(deadline.remainingTime());
        const int polled = poll(ready, 2, left);
        if (polled <= 0 || ready[1].revents) {
            wl_display_cancel_read(display);
            if (polled < 0 && errno == EINTR)
                continue;
            *why = polled > 0 ? QStringLiteral("the run was stopped before the compositor answered")
                              : QStringLiteral("the Wayland compositor did not answer");
            return false;
        }
        if (wl_display_read_events(display) < 0)
            break;
    }
    if (done())
        return true;
    *why = QStringLiteral("the connection to the Wayland compositor broke: %1")
               .arg(QString::fromLocal8Bit(std::strerror(wl_display_get_error(display))));
    return false;
}

// A connection that broke stays broken: libwayland does not connect again.
QString ScreencopySource::lost() const
{
    const int error = wl_display_get_error(display);
    if (error == 0)
        return QString();
    if (error == EPIPE || error == ECONNRESET)
        return QStringLiteral("the Wayland display %1 went away").arg(displayName);
    return QStringLiteral("the connection to the Wayland display %1 broke: %2")
        .arg(displayName, QString::fromLocal8Bit(std::strerror(error)));
}

Frame ScreencopySource::grab(QString *why)
{
    // Picks up outputs that came or went since the last grab, then where
    // the new ones lie.
    if (!roundtrip(why) || !roundtrip(why))
        return {};
    std::erase_if(outputs, [](const auto &output) { return output->gone; });
    std::erase_if(copyMemory, [this](const auto &kept) {
        return std::none_of(outputs.begin(), outputs.end(),
                            [&](const auto &output) { return output->globalName == kept.first; });
    });
    if (outputs.empty()) {
        *why = QStringLiteral("the Wayland compositor has no output");
        return {};
    }

    // Every output is asked at once, so that the picture shows one moment
    // across them and costs one copy's wait, not one per output.
    const bool legacy = zwlr_screencopy_manager_v1_get_version(manager) < 3;
    std::vector<std::unique_ptr<Copy>> copies;
    for (const auto &output : outputs) {
        auto copy = std::make_unique<Copy>();
        copy->output = output.get();
        copy->state.legacy = legacy;
        copy->handle = zwlr_screencopy_manager_v1_capture_output(manager, 0, output->output);
        zwlr_screencopy_frame_v1_add_listener(copy->handle, &frameListener, &copy->state);
        copies.push_back(std::move(copy));
    }
    const auto all = [&copies](bool CopyState::*flag) {
        return [&copies, flag] {
            return std::all_of(copies.begin(), copies.end(),
                               [flag](const auto &copy) { return copy->state.*flag; });
        };
    };
    if (!dispatchUntil(all(&CopyState::announced), why))
        return {};
    for (const auto &copy : copies) {
        // The first buffer kind offered that can be read.
        const std::vector<CopyState::Buffer> &buffers = copy->state.buffers;
        const auto usable = std::find_if(buffers.begin(), buffers.end(), [](const auto &b) {
            return ShmFormat::layoutOf(b.format) != ShmFormat::Layout::Invalid;
        });
        if (copy->state.finished || usable == buffers.end()) {
            *why = copy->state.finished
                       ? QStringLiteral("the Wayland compositor could not copy an output")
                       : QStringLiteral("the Wayland compositor offers no pixel format that can "
                                        "be read");
            return {};
        }
        copy->shape = &*usable;
        // The output's memory of the last grab, unless a picture still
        // shows it: the compositor then copies into pages it has written
        // before, and nothing is mapped or faulted in afresh.
        std::shared_ptr<SharedBuffer> &kept = copyMemory[copy->output->globalName];
        if (!kept || !kept->reusableFor(*usable)) {
            kept = std::make_shared<SharedBuffer>();
            if (!kept->make(shm, *usable)) {
                *why = QStringLiteral("no memory for a copy of the screen: %1")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
                kept.reset();
                return {};
            }
        }
        copy->shared = kept;
        zwlr_screencopy_frame_v1_copy(copy->handle, kept->buffer);
    }
    if (!dispatchUntil(all(&CopyState::finished), why))
        return {};

    std::vector<OutputComposition::Piece> pieces;
    for (const auto &each : copies) {
        const Copy &copy = *each;
        const Output &output = *copy.output;
        if (!copy.state.ready) {
            *why = QStringLiteral("the Wayland compositor could not copy an output");
            return {};
        }
        const Frame picture = OutputComposition::upright(
            copy.pixels(), copy.state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT,
            output.transform);
        if (picture.isNull()) {
            *why = QStringLiteral("no memory for a copy of the screen");
            return {};
        }
        const QRect place = output.logical.isEmpty()
                                ? QRect(output.position, picture.size() / output.scale)
                                : output.logical;
        pieces.push_back({picture, place});
    }
    return OutputComposition::compose(pieces, why, &desktop);
}

namespace {
// Connected when it is made; where it cannot be, each grab says why.
const SourceChoice::Registration
    registration(SourceChoice::Kind::Screencopy, [](QSize) -> std::unique_ptr<ScreenSource> {
        QString why;
        if (std::unique_ptr<ScreencopySource> copy = ScreencopySource::connect(&why))
            return copy;
        return std::make_unique<UnavailableSource>(SourceChoice::Kind::Screencopy, why);
    });
} // namespace
