#include "ScreencopySource.h"

#include "DesktopArea.h"
#include "ShmFormat.h"
#include "SourceRegistry.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

namespace {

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

    const WaylandDesktop::Output *output = nullptr;
    QRect part; // of the desktop, that the copy shows
    zwlr_screencopy_frame_v1 *handle = nullptr;
    CopyState state;
    ShmBuffer *memory = nullptr;
};

} // namespace

bool ScreencopySource::offeredBy(const WaylandDesktop &desktop)
{
    return desktop.offers(zwlr_screencopy_manager_v1_interface) && desktop.offers(wl_shm_interface);
}

ScreencopySource::ScreencopySource(std::unique_ptr<WaylandDesktop> desktop)
    : WaylandSource(std::move(desktop)),
      manager(static_cast<zwlr_screencopy_manager_v1 *>(
          wayland->bind(zwlr_screencopy_manager_v1_interface, 3)))
{
}

ScreencopySource::~ScreencopySource()
{
    if (manager)
        zwlr_screencopy_manager_v1_destroy(manager);
}

void ScreencopySource::aim(QRect part, bool withPointer)
{
    area = part;
    pointer = withPointer;
}

// The outputs a grab copies, each with the part of the desktop copied from
// it: every output, or those the area covers. An area that is exactly an
// output's is that output alone, as a monitor asked for by name, whatever
// overlaps it.
std::vector<std::pair<const WaylandDesktop::Output *, QRect>> ScreencopySource::outputsShown() const
{
    std::vector<std::pair<const WaylandDesktop::Output *, QRect>> shown;
    double finest = 0;
    for (const auto &output : wayland->outputs()) {
        const QRect place = output->place();
        if (!area.isNull() && place == area)
            return {{output.get(), place}};
        if (area.isNull() || place.intersects(area)) {
            shown.push_back({output.get(), area.isNull() ? place : place & area});
            finest = std::max(finest, output->pixelScale());
        }
    }
    // An output enlarged to the finest scale is copied with a logical pixel
    // more around the part, where it has one, so that the filter blends its
    // edge with its neighbours as in a picture of the whole desktop.
    // wlroots 0.15 copies the wrong part of an output turned a quarter (90
    // or 270, unmirrored) for a region of it: such an output is copied
    // whole, and the composition cuts the part from it.
    for (auto &[output, part] : shown) {
        if (output->transform == WL_OUTPUT_TRANSFORM_90 ||
            output->transform == WL_OUTPUT_TRANSFORM_270)
            part = output->place();
        else if (output->pixelScale() < finest)
            part = part.adjusted(-1, -1, 1, 1) & output->place();
    }
    return shown;
}

Frame ScreencopySource::grab(QString *why)
{
    if (!wayland->refreshOutputs(why))
        return {};
    const auto shown = outputsShown();
    if (shown.empty()) {
        *why = QStringLiteral("the region %1 shows no output of the desktop")
                   .arg(DesktopArea::spelt(area));
        return {};
    }

    // Every output is asked at once, so that the picture shows one moment
    // across them and costs one copy's wait, not one per output.
    const bool legacy = zwlr_screencopy_manager_v1_get_version(manager) < 3;
    std::vector<std::unique_ptr<Copy>> copies;
    for (const auto &[output, part] : shown) {
        auto copy = std::make_unique<Copy>();
        copy->output = output;
        copy->part = part;
        copy->state.legacy = legacy;
        // Only the part shown is copied, where that is less than the output.
        const QRect place = output->place();
        const QPoint at = part.topLeft() - place.topLeft();
        copy->handle =
            part == place
                ? zwlr_screencopy_manager_v1_capture_output(manager, pointer, output->output)
                : zwlr_screencopy_manager_v1_capture_output_region(manager, pointer, output->output,
                                                                   at.x(), at.y(), part.width(),
                                                                   part.height());
        zwlr_screencopy_frame_v1_add_listener(copy->handle, &frameListener, &copy->state);
        copies.push_back(std::move(copy));
    }
    const auto all = [&copies](bool CopyState::*flag) {
        return [&copies, flag] {
            return std::all_of(copies.begin(), copies.end(),
                               [flag](const auto &copy) { return copy->state.*flag; });
        };
    };
    if (!wayland->dispatchUntil(all(&CopyState::announced), why))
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
        bool reused = false;
        copy->memory = wayland->bufferFor(
            *copy->output, {usable->format, usable->width, usable->height, usable->stride}, &reused,
            why);
        if (!copy->memory)
            return {};
        zwlr_screencopy_frame_v1_copy(copy->handle, copy->memory->buffer());
    }
    if (!wayland->dispatchUntil(all(&CopyState::finished), why))
        return {};

    std::vector<WaylandDesktop::Copied> copied;
    for (const auto &copy : copies) {
        if (!copy->state.ready) {
            *why = QStringLiteral("the Wayland compositor could not copy an output");
            return {};
        }
        copied.push_back({copy->part, copy->memory->pixels(),
                          bool(copy->state.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT),
                          copy->output->transform});
    }
    return wayland->compose(copied, why, area);
}

namespace {
// Connected when it is made; where it cannot be, each grab says why.
const SourceChoice::Registration registration(ScreencopySource::sourceKind, [](QSize) {
    return WaylandSource::connectedOrWhy<ScreencopySource>();
});
} // namespace
