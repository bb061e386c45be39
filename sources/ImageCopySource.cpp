#include "ImageCopySource.h"

#include "ShmFormat.h"
#include "SourceRegistry.h"
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

// A capture session of one output, and the frame it is copying.
struct ImageCopySource::Session
{
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session()
    {
        dropFrame();
        if (handle)
            ext_image_copy_capture_session_v1_destroy(handle);
        if (source)
            ext_image_capture_source_v1_destroy(source);
    }

    void dropFrame()
    {
        if (frame)
            ext_image_copy_capture_frame_v1_destroy(frame);
        frame = nullptr;
    }

    // The compositor may send its constraints again: a new batch replaces
    // the last one.
    void constraint()
    {
        if (batchDone)
            formats.clear();
        batchDone = false;
    }

    const WaylandDesktop::Output *output = nullptr;
    ext_image_capture_source_v1 *source = nullptr;
    ext_image_copy_capture_session_v1 *handle = nullptr;
    // The buffers it takes, as last told.
    std::vector<uint32_t> formats;
    uint32_t width = 0, height = 0;
    bool batchDone = false;
    bool known = false; // a whole batch has come
    bool stopped = false;

    // The frame asked for and what it has told.
    ext_image_copy_capture_frame_v1 *frame = nullptr;
    int transform = 0;
    bool ready = false;
    bool failed = false;
};

// An output as the series sees it. Its watch is a session that lasts from
// grab to grab with a frame asked ahead, which the compositor copies only
// once the output changes (a session's first frame alone comes at once): a
// frame that has not come by the next grab says that nothing changed. One
// that has came at the first change, so the output is copied anew then.
struct ImageCopySource::Watched
{
    std::unique_ptr<Session> watch;
    std::unique_ptr<ShmBuffer> watchMemory; // what the watch copies into
    // The latest copy, which pictures show, and the memory of the one
    // before, copied into next where no picture still shows it.
    std::unique_ptr<ShmBuffer> latest, spare;
    int latestTransform = 0;
    bool broken = false; // made afresh at the next grab
};

namespace {

using Session = ImageCopySource::Session;

Session *of(void *data)
{
    return static_cast<Session *>(data);
}

void sessionSize(void *data, ext_image_copy_capture_session_v1 *, uint32_t width, uint32_t height)
{
    of(data)->constraint();
    of(data)->width = width;
    of(data)->height = height;
}
void sessionShmFormat(void *data, ext_image_copy_capture_session_v1 *, uint32_t format)
{
    of(data)->constraint();
    of(data)->formats.push_back(format);
}
void sessionDmabufDevice(void *data, ext_image_copy_capture_session_v1 *, wl_array *)
{
    of(data)->constraint();
}
void sessionDmabufFormat(void *data, ext_image_copy_capture_session_v1 *, uint32_t, wl_array *)
{
    of(data)->constraint();
}
void sessionDone(void *data, ext_image_copy_capture_session_v1 *)
{
    of(data)->batchDone = of(data)->known = true;
}
void sessionStopped(void *data, ext_image_copy_capture_session_v1 *)
{
    of(data)->stopped = true;
}
const ext_image_copy_capture_session_v1_listener sessionListener = {
    sessionSize,         sessionShmFormat, sessionDmabufDevice,
    sessionDmabufFormat, sessionDone,      sessionStopped,
};

void frameTransform(void *data, ext_image_copy_capture_frame_v1 *, uint32_t transform)
{
    of(data)->transform = int(transform);
}
void frameDamage(void *, ext_image_copy_capture_frame_v1 *, int32_t, int32_t, int32_t, int32_t) {}
void framePresented(void *, ext_image_copy_capture_frame_v1 *, uint32_t, uint32_t, uint32_t) {}
void frameReady(void *data, ext_image_copy_capture_frame_v1 *)
{
    of(data)->ready = true;
}
void frameFailed(void *data, ext_image_copy_capture_frame_v1 *, uint32_t)
{
    of(data)->failed = true;
}
const ext_image_copy_capture_frame_v1_listener frameListener = {
    frameTransform, frameDamage, framePresented, frameReady, frameFailed,
};

// The first format offered that can be read.
uint32_t readableFormat(const std::vector<uint32_t> &formats, bool *found)
{
    const auto usable = std::find_if(formats.begin(), formats.end(), [](uint32_t format) {
        return ShmFormat::layoutOf(format) != ShmFormat::Layout::Invalid;
    });
    *found = usable != formats.end();
    return *found ? *usable : 0;
}

} // namespace

bool ImageCopySource::offeredBy(const WaylandDesktop &desktop)
{
    return desktop.offers(ext_image_copy_capture_manager_v1_interface) &&
           desktop.offers(ext_output_image_capture_source_manager_v1_interface) &&
           desktop.offers(wl_shm_interface);
}

ImageCopySource::ImageCopySource(std::unique_ptr<WaylandDesktop> desktop)
    : WaylandSource(std::move(desktop)),
      manager(static_cast<ext_image_copy_capture_manager_v1 *>(
          wayland->bind(ext_image_copy_capture_manager_v1_interface, 1))),
      outputSources(static_cast<ext_output_image_capture_source_manager_v1 *>(
          wayland->bind(ext_output_image_capture_source_manager_v1_interface, 1)))
{
}

ImageCopySource::~ImageCopySource()
{
    watched.clear();
    if (outputSources)
        ext_output_image_capture_source_manager_v1_destroy(outputSources);
    if (manager)
        ext_image_copy_capture_manager_v1_destroy(manager);
}

void ImageCopySource::aim(QRect, bool withPointer)
{
    // A session paints the pointer in or not for as long as it lasts.
    if (withPointer != pointer)
        watched.clear();
    pointer = withPointer;
}

std::unique_ptr<ImageCopySource::Session>
ImageCopySource::open(const WaylandDesktop::Output &output)
{
    auto session = std::make_unique<Session>();
    session->output = &output;
    session->source =
        ext_output_image_capture_source_manager_v1_create_source(outputSources, output.output);
    session->handle = ext_image_copy_capture_manager_v1_create_session(
        manager, session->source,
        pointer ? EXT_IMAGE_COPY_CAPTURE_MANAGER_V1_OPTIONS_PAINT_CURSORS : 0);
    ext_image_copy_capture_session_v1_add_listener(session->handle, &sessionListener,
                                                   session.get());
    return session;
}

bool ImageCopySource::ask(Session &session, std::unique_ptr<ShmBuffer> &memory, QString *why)
{
    bool readable = false;
    const uint32_t format = readableFormat(session.formats, &readable);
    if (!readable) {
        *why = QStringLiteral("the Wayland compositor offers no pixel format that can be read");
        return false;
    }
    const ShmShape shape{format, session.width, session.height,
                         session.width *
                             uint32_t(ShmFormat::bytesPerPixel(ShmFormat::layoutOf(format)))};
    if (!memory || !memory->reusableFor(shape)) {
        memory = ShmBuffer::make(wayland->shm(), shape);
        if (!memory) {
            *why = QStringLiteral("no memory for a copy of the screen: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    session.dropFrame();
    session.ready = session.failed = false;
    session.frame = ext_image_copy_capture_session_v1_create_frame(session.handle);
    ext_image_copy_capture_frame_v1_add_listener(session.frame, &frameListener, &session);
    ext_image_copy_capture_frame_v1_attach_buffer(session.frame, memory->buffer());
    ext_image_copy_capture_frame_v1_damage_buffer(session.frame, 0, 0, int32_t(shape.width),
                                                  int32_t(shape.height));
    ext_image_copy_capture_frame_v1_capture(session.frame);
    return true;
}

Frame ImageCopySource::grab(QString *why)
{
    if (!wayland->refreshOutputs(why))
        return {};
    const auto &outputs = wayland->outputs();
    const size_t before = watched.size();
    std::erase_if(watched, [&](const auto &kept) {
        return kept.second.broken ||
               std::none_of(outputs.begin(), outputs.end(),
                            [&](const auto &output) { return output->globalName == kept.first; });
    });
    // Outputs that came or went change the picture, whatever each shows.
    bool changed = watched.size() != before;
    std::vector<Watched *> shown;
    for (const auto &output : outputs) {
        Watched &each = watched[output->globalName];
        if (!each.watch) {
            changed = true;
            each.watch = open(*output);
        }
        shown.push_back(&each);
    }
    const auto fail = [why](Watched *each, const QString &reason) {
        each->broken = true;
        *why = reason;
        return Frame();
    };
    const auto known = [](const Session *s) { return s->known || s->stopped; };
    // What the watches' frames have told since the last grab.
    if (!wayland->roundtrip(why) ||
        !wayland->dispatchUntil(
            [&] {
                return std::all_of(shown.begin(), shown.end(),
                                   [&](const Watched *each) { return known(each->watch.get()); });
            },
            why))
        return {};

    // The outputs to copy now: every one is asked at once, so that the
    // picture shows one moment across them and costs one copy's wait.
    struct Copy
    {
        Watched *output;
        Session *session;
    };
    std::vector<Copy> copies;
    std::vector<std::unique_ptr<Session>> once;
    for (Watched *each : shown) {
        Session &watch = *each->watch;
        if (watch.stopped)
            return fail(each, QStringLiteral("the Wayland compositor stopped copying an output"));
        if (!watch.frame) {
            copies.push_back({each, &watch});
        } else if (watch.ready || watch.failed) {
            // Watched again before the copy: a change while it is made
            // shows at the next grab.
            if (!ask(watch, each->watchMemory, why))
                return fail(each, *why);
            once.push_back(open(*watch.output));
            copies.push_back({each, once.back().get()});
        }
    }
    if (!wayland->dispatchUntil(
            [&] {
                return std::all_of(copies.begin(), copies.end(),
                                   [&](const Copy &copy) { return known(copy.session); });
            },
            why))
        return {};
    for (const Copy &copy : copies) {
        if (copy.session->stopped)
            return fail(copy.output,
                        QStringLiteral("the Wayland compositor stopped copying an output"));
        if (!ask(*copy.session, copy.output->spare, why))
            return fail(copy.output, *why);
    }
    if (!wayland->dispatchUntil(
            [&] {
                return std::all_of(copies.begin(), copies.end(), [](const Copy &copy) {
                    return copy.session->ready || copy.session->failed;
                });
            },
            why))
        return {};
    for (const Copy &copy : copies) {
        Watched &each = *copy.output;
        if (copy.session->failed)
            return fail(&each, QStringLiteral("the Wayland compositor could not copy an output"));
        std::swap(each.latest, each.spare);
        each.latestTransform = copy.session->transform;
        copy.session->dropFrame();
        // A new watch's first frame was this copy: from now on it waits.
        if (copy.session == each.watch.get() && !ask(*each.watch, each.watchMemory, why))
            return fail(&each, *why);
    }
    changed = changed || !copies.empty();

    std::vector<WaylandDesktop::Copied> copied;
    for (Watched *each : shown)
        copied.push_back(
            {each->watch->output->place(), each->latest->pixels(), false, each->latestTransform});
    const Frame picture = wayland->compose(copied, why);
    return changed || picture.isNull() ? picture : picture.unchangedSinceLast();
}

namespace {
// Connected when it is made; where it cannot be, each grab says why.
const SourceChoice::Registration registration(ImageCopySource::sourceKind, [](QSize) {
    return WaylandSource::connectedOrWhy<ImageCopySource>();
});
} // namespace
