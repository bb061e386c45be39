#include "ImageCopySource.h"

#include "ShmFormat.h"
#include "SourceRegistry.h"
#include "ext-image-capture-source-v1-client-protocol.h"
#include "ext-image-copy-capture-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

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

    // The frame under way and what it has told.
    ext_image_copy_capture_frame_v1 *frame = nullptr;
    ShmBuffer *memory = nullptr;
    int transform = 0;
    bool ready = false;
    bool failed = false;
    uint32_t failure = 0;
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
void frameFailed(void *data, ext_image_copy_capture_frame_v1 *, uint32_t reason)
{
    of(data)->failed = true;
    of(data)->failure = reason;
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
    sessions.clear();
    if (outputSources)
        ext_output_image_capture_source_manager_v1_destroy(outputSources);
    if (manager)
        ext_image_copy_capture_manager_v1_destroy(manager);
}

void ImageCopySource::aim(QRect, bool withPointer)
{
    // A session paints the pointer in or not for as long as it lasts.
    if (withPointer != pointer)
        sessions.clear();
    pointer = withPointer;
}

Frame ImageCopySource::grab(QString *why)
{
    if (!wayland->refreshOutputs(why))
        return {};
    const auto &outputs = wayland->outputs();
    // The first frame of a session is copied at once; a later one only once
    // the output changes.
    sessions.clear();
    std::vector<Session *> copies;
    for (const auto &output : outputs) {
        std::unique_ptr<Session> &session = sessions[output->globalName];
        if (!session) {
            session = std::make_unique<Session>();
            session->output = output.get();
            session->source = ext_output_image_capture_source_manager_v1_create_source(
                outputSources, output->output);
            session->handle = ext_image_copy_capture_manager_v1_create_session(
                manager, session->source,
                pointer ? EXT_IMAGE_COPY_CAPTURE_MANAGER_V1_OPTIONS_PAINT_CURSORS : 0);
            ext_image_copy_capture_session_v1_add_listener(session->handle, &sessionListener,
                                                           session.get());
        }
        copies.push_back(session.get());
    }
    const auto all = [&copies](const auto &told) {
        return [&copies, told] { return std::all_of(copies.begin(), copies.end(), told); };
    };
    const auto fail = [why](const QString &reason) {
        *why = reason;
        return Frame();
    };
    if (!wayland->dispatchUntil(all([](const Session *s) { return s->known || s->stopped; }), why))
        return {};
    // Every output is asked at once, so that the picture shows one moment
    // across them and costs one copy's wait, not one per output.
    for (Session *session : copies) {
        if (session->stopped)
            return fail(QStringLiteral("the Wayland compositor stopped copying an output"));
        bool readable = false;
        const uint32_t format = readableFormat(session->formats, &readable);
        if (!readable)
            return fail(QStringLiteral("the Wayland compositor offers no pixel format "
                                       "that can be read"));
        const ShmShape shape{format, session->width, session->height,
                             session->width *
                                 uint32_t(ShmFormat::bytesPerPixel(ShmFormat::layoutOf(format)))};
        bool reused = false;
        session->memory = wayland->bufferFor(*session->output, shape, &reused, why);
        if (!session->memory)
            return {};
        session->ready = session->failed = false;
        session->frame = ext_image_copy_capture_session_v1_create_frame(session->handle);
        ext_image_copy_capture_frame_v1_add_listener(session->frame, &frameListener, session);
        ext_image_copy_capture_frame_v1_attach_buffer(session->frame, session->memory->buffer());
        ext_image_copy_capture_frame_v1_damage_buffer(session->frame, 0, 0, int32_t(shape.width),
                                                      int32_t(shape.height));
        ext_image_copy_capture_frame_v1_capture(session->frame);
    }
    if (!wayland->dispatchUntil(all([](const Session *s) { return s->ready || s->failed; }), why))
        return {};

    std::vector<WaylandDesktop::Copied> copied;
    for (Session *session : copies) {
        if (session->failed)
            return fail(QStringLiteral("the Wayland compositor could not copy an output"));
        copied.push_back({session->output, session->memory->pixels(), false, session->transform});
    }
    return wayland->compose(copied, why);
}

namespace {
// Connected when it is made; where it cannot be, each grab says why.
const SourceChoice::Registration registration(ImageCopySource::sourceKind, [](QSize) {
    return WaylandSource::connectedOrWhy<ImageCopySource>();
});
} // namespace
