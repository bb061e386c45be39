#pragma once

#include "WaylandSource.h"

struct zwlr_screencopy_manager_v1;

// The outputs of a wlroots compositor (sway, cage, phoc, ...), copied through
// its screen-copy protocol, and put together at their places on the desktop.
class ScreencopySource : public WaylandSource
{
public:
    static constexpr SourceChoice::Kind sourceKind = SourceChoice::Kind::Screencopy;

    // On the compositor of `display` (WAYLAND_DISPLAY's when empty); null
    // when there is none or it has no screen-copy, with the reason in `why`.
    static std::unique_ptr<ScreencopySource> connect(QString *why,
                                                     const QByteArray &display = QByteArray())
    {
        return WaylandSource::connect<ScreencopySource>(why, display);
    }
    // Whether `desktop` offers what this source needs.
    static bool offeredBy(const WaylandDesktop &desktop);
    // On a connection whose compositor offers it.
    explicit ScreencopySource(std::unique_ptr<WaylandDesktop> desktop);
    ~ScreencopySource() override;

    Frame grab(QString *why) override;
    SourceChoice::Kind kind() const override { return sourceKind; }
    // Copies only the outputs an area covers, and draws the pointer in.
    SourceAbilities abilities() const override { return {true, true}; }
    void aim(QRect area, bool pointer) override;

private:
    std::vector<std::pair<const WaylandDesktop::Output *, QRect>> outputsShown() const;

    zwlr_screencopy_manager_v1 *manager = nullptr;
    QRect area; // the part of the desktop grabbed, null for the whole
    bool pointer = false;
};
