#pragma once

#include "WaylandSource.h"

#include <map>

struct ext_image_copy_capture_manager_v1;
struct ext_output_image_capture_source_manager_v1;

// The outputs of a compositor that offers ext-image-copy-capture (sway from
// 1.11, labwc, niri, ...), each copied in a capture session of its own that
// lasts the run, and put together at their places on the desktop. A grab on
// a desktop where nothing changed since the last costs no copy, and its
// picture says so (Frame::unchanged()).
class ImageCopySource : public WaylandSource
{
public:
    static constexpr SourceChoice::Kind sourceKind = SourceChoice::Kind::ImageCopy;

    // On the compositor of `display` (WAYLAND_DISPLAY's when empty); null
    // when there is none or it offers no image copy of its outputs, with the
    // reason in `why`.
    static std::unique_ptr<ImageCopySource> connect(QString *why,
                                                    const QByteArray &display = QByteArray())
    {
        return WaylandSource::connect<ImageCopySource>(why, display);
    }
    // Whether `desktop` offers what this source needs.
    static bool offeredBy(const WaylandDesktop &desktop);
    // On a connection whose compositor offers it.
    explicit ImageCopySource(std::unique_ptr<WaylandDesktop> desktop);
    ~ImageCopySource() override;

    Frame grab(QString *why) override;
    SourceChoice::Kind kind() const override { return sourceKind; }
    SourceAbilities abilities() const override { return {false, true}; }
    void aim(QRect area, bool pointer) override;

    // A capture session, and an output as a series watches it (in the .cpp).
    struct Session;
    struct Watched;

private:
    std::unique_ptr<Session> open(const WaylandDesktop::Output &output);
    // Asks `session` for its next frame, copied into `memory` (made anew
    // where a picture still shows it or its shape is not the session's).
    bool ask(Session &session, std::unique_ptr<ShmBuffer> &memory, QString *why);

    ext_image_copy_capture_manager_v1 *manager = nullptr;
    ext_output_image_capture_source_manager_v1 *outputSources = nullptr;
    bool pointer = false; // the compositor paints the pointer in
    // By the output's global name.
    std::map<unsigned, Watched> watched;
};
