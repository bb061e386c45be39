#pragma once

#include "Frame.h"
#include "ShmBuffer.h"

#include <QByteArray>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

// A Wayland connection of our own to a compositor, with what every way of
// copying its outputs needs: the globals it offers, its outputs and where
// they lie on the desktop, shared memory to copy them into, and the copies
// put together into one picture of the desktop.
class WaylandDesktop
{
public:
    // Connects to the compositor of `display` (WAYLAND_DISPLAY's when empty)
    // and learns its globals and outputs. Null, with the reason in `why`,
    // when none answers.
    static std::unique_ptr<WaylandDesktop> connect(const QByteArray &display, QString *why);
    ~WaylandDesktop();

    WaylandDesktop(const WaylandDesktop &) = delete;
    WaylandDesktop &operator=(const WaylandDesktop &) = delete;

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
        QString name;      // from xdg-output, else wl_output (version 4)
        QRect logical;     // from xdg-output: place and size on the desktop
        QPoint position;   // from wl_output, where xdg-output is missing
        QSize mode;        // its current mode, in the panel's pixels
        int transform = 0; // wl_output_transform
        int scale = 1;
        bool gone = false; // the compositor removed it

        // Its size in pixels, upright.
        QSize pixels() const { return transform & 1 ? mode.transposed() : mode; }
        // Where it lies on the desktop, in logical pixels.
        QRect place() const
        {
            return logical.isEmpty() ? QRect(position, pixels() / scale) : logical;
        }
        // Its pixels to a logical one, which xdg-output tells finer than
        // wl_output's whole number (a fractional scale).
        double pixelScale() const
        {
            const QRect at = place();
            return at.isEmpty() ? double(scale) : double(pixels().width()) / at.width();
        }
    };

    // Whether the compositor offers a global of `interface`, and binds the
    // first one at `version` at most; null when it offers none.
    bool offers(const wl_interface &interface) const;
    void *bind(const wl_interface &interface, unsigned version);

    wl_shm *shm() const { return sharedMemory; }

    // Picks up the outputs that came or went since the last call, then
    // where the new ones lie. False, with the reason in `why`, when the
    // compositor does not answer or has no output.
    bool refreshOutputs(QString *why);
    const std::vector<std::unique_ptr<Output>> &outputs() const { return shown; }
    // The size in pixels of the desktop that the outputs make.
    QSize desktopPixels() const;

    // Memory for a copy of `output` in `shape`: that of its last copy, unless
    // a picture still shows it, so that the compositor copies into pages it
    // has written before and nothing is mapped or faulted in afresh.
    // `*reused` says which. Null, with the reason in `why`, without memory.
    ShmBuffer *bufferFor(const Output &output, const ShmShape &shape, bool *reused, QString *why);

    // One output's copy, as the compositor wrote it, of the part `place` of
    // the desktop (the output's place where it was copied whole).
    struct Copied
    {
        QRect place;
        Frame pixels;
        bool yInvert;
        int transform; // wl_output_transform
    };
    // The whole desktop, or its part `area` where that is given: each copy
    // upright at its place. Null, with the reason in `why`, when there is no
    // memory for it.
    Frame compose(const std::vector<Copied> &copies, QString *why, QRect area = QRect());

    // Reads and dispatches the compositor's events until `done` says so, for
    // a few seconds at most, and no longer than the run goes on (until
    // `stopFd`, when set, is readable): a compositor that stops answering
    // never hangs the run.
    bool dispatchUntil(const std::function<bool()> &done, QString *why);
    bool roundtrip(QString *why);
    void setStopSignal(int fd) { stopFd = fd; }
    // Why the connection cannot be used any more, or nothing while it can.
    QString lost() const;

    // Registry events; public only for the C listeners.
    void globalAdded(unsigned name, const char *interface, unsigned version);
    void globalRemoved(unsigned name);

private:
    WaylandDesktop() = default;
    void watchOutput(Output &output);

    struct Global
    {
        unsigned name;
        std::string interface;
        unsigned version;
    };

    wl_display *display = nullptr;
    QString displayName; // as messages name it
    wl_registry *registry = nullptr;
    std::vector<Global> globals;
    wl_shm *sharedMemory = nullptr;
    zxdg_output_manager_v1 *xdgOutputs = nullptr;
    std::vector<std::unique_ptr<Output>> shown;
    // Each output's memory of the last copy, by the output's global name.
    std::map<unsigned, std::unique_ptr<ShmBuffer>> copyMemory;
    Frame desktop; // the last picture of several outputs, for the next
    int stopFd = -1;
};
