#pragma once

#include "ScreenSource.h"

#include <QRect>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

// The outputs of a wlroots compositor (sway, cage, phoc, ...), copied through
// its screen-copy protocol on a Wayland connection of our own, and put
// together at their places on the desktop (OutputComposition).
class ScreencopySource : public ScreenSource
{
public:
    // Connects to the compositor of `display` (WAYLAND_DISPLAY's when empty).
    // Null when there is none or it has no screen-copy, with the reason in
    // `why`; then `desktop`, when given, gets the size in pixels of the
    // desktop that its outputs make, where it can be had; `answered`, when
    // given, says whether a compositor answered at all.
    static std::unique_ptr<ScreencopySource> connect(QString *why, QSize *desktop = nullptr,
                                                     const QByteArray &display = QByteArray(),
                                                     bool *answered = nullptr);
    ~ScreencopySource() override;

    Frame grab(QString *why) override;
    SourceChoice::Kind kind() const override { return SourceChoice::Kind::Screencopy; }
    QString lost() const override;

    // One output of the compositor and where it lies on the desktop.
    struct Output
    {
        Output() = default;
        Output(const Output &) = delete;
        Output &operator=(const Output &) = delete;
        ~Output();

        unsigned globalName = 0;
        wl_output *output = nullptr;
        zxdg_output_v1 *xdgOutput = nullptr;
        QRect logical;     // from xdg-output: place and size on the desktop
        QPoint position;   // from wl_output, where xdg-output is missing
        QSize mode;        // its current mode, in the panel's pixels
        int transform = 0; // wl_output_transform
        int scale = 1;
        bool gone = false; // the compositor removed it
    };

    // Memory that the compositor copies an output into (defined in the .cpp).
    struct SharedBuffer;

    // Registry and output events; public only for the C listeners.
    void globalAdded(unsigned name, const char *interface, unsigned version);
    void globalRemoved(unsigned name);

private:
    ScreencopySource() = default;
    void watchOutput(Output &output);
    QSize desktopPixels() const;
    bool roundtrip(QString *why);
    bool dispatchUntil(const std::function<bool()> &done, QString *why);

    wl_display *display = nullptr;
    QString displayName; // as messages name it
    wl_registry *registry = nullptr;
    wl_shm *shm = nullptr;
    zwlr_screencopy_manager_v1 *manager = nullptr;
    zxdg_output_manager_v1 *xdgOutputs = nullptr;
    std::vector<std::unique_ptr<Output>> outputs;
    // Each output's memory of the last grab, by the output's global name.
    std::map<unsigned, std::shared_ptr<SharedBuffer>> copyMemory;
    Frame desktop; // the last picture of several outputs, for the next
};
