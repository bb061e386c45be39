#include "WaylandDesktop.h"

#include "OutputComposition.h"
#include "xdg-output-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace {

// How long the compositor may take to answer one request.
constexpr int answerMs = 5000;

using Output = WaylandDesktop::Output;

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
// xdg-output's name, where it gives one, is the one kept.
void outputName(void *data, wl_output *, const char *name)
{
    auto *output = static_cast<Output *>(data);
    if (output->name.isEmpty())
        output->name = QString::fromUtf8(name);
}
void outputDescription(void *, wl_output *, const char *) {}
const wl_output_listener outputListener = {outputGeometry, outputMode, outputDone,
                                           outputScale,    outputName, outputDescription};

void xdgPosition(void *data, zxdg_output_v1 *, int32_t x, int32_t y)
{
    static_cast<Output *>(data)->logical.moveTopLeft(QPoint(x, y));
}
void xdgSize(void *data, zxdg_output_v1 *, int32_t width, int32_t height)
{
    static_cast<Output *>(data)->logical.setSize(QSize(width, height));
}
void xdgDone(void *, zxdg_output_v1 *) {}
void xdgName(void *data, zxdg_output_v1 *, const char *name)
{
    static_cast<Output *>(data)->name = QString::fromUtf8(name);
}
void xdgDescription(void *, zxdg_output_v1 *, const char *) {}
const zxdg_output_v1_listener xdgListener = {xdgPosition, xdgSize, xdgDone, xdgName,
                                             xdgDescription};

void registryGlobal(void *data, wl_registry *, uint32_t name, const char *interface,
                    uint32_t version)
{
    static_cast<WaylandDesktop *>(data)->globalAdded(name, interface, version);
}
void registryRemove(void *data, wl_registry *, uint32_t name)
{
    static_cast<WaylandDesktop *>(data)->globalRemoved(name);
}
const wl_registry_listener registryListener = {registryGlobal, registryRemove};

void syncDone(void *data, wl_callback *, uint32_t)
{
    *static_cast<bool *>(data) = true;
}
const wl_callback_listener syncListener = {syncDone};

} // namespace

WaylandDesktop::Output::~Output()
{
    if (xdgOutput)
        zxdg_output_v1_destroy(xdgOutput);
    if (output)
        wl_output_destroy(output);
}

std::unique_ptr<WaylandDesktop> WaylandDesktop::connect(const QByteArray &display, QString *why)
{
    std::unique_ptr<WaylandDesktop> desktop(new WaylandDesktop);
    desktop->display = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!desktop->display) {
        *why = QStringLiteral("cannot connect to the Wayland display: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    const QByteArray name = display.isEmpty() ? qgetenv("WAYLAND_DISPLAY") : display;
    desktop->displayName =
        name.isEmpty() ? QStringLiteral("wayland-0") : QString::fromLocal8Bit(name);
    desktop->registry = wl_display_get_registry(desktop->display);
    wl_registry_add_listener(desktop->registry, &registryListener, desktop.get());
    // The globals, then what the outputs among them say of themselves.
    if (!desktop->roundtrip(why) || !desktop->roundtrip(why))
        return nullptr;
    return desktop;
}

WaylandDesktop::~WaylandDesktop()
{
    // Pictures may outlive the connection: they keep the memory, not the
    // compositor's buffers, which go while the connection is there.
    copyMemory.clear();
    shown.clear();
    if (xdgOutputs)
        zxdg_output_manager_v1_destroy(xdgOutputs);
    if (sharedMemory)
        wl_shm_destroy(sharedMemory);
    if (registry)
        wl_registry_destroy(registry);
    if (display)
        wl_display_disconnect(display);
}

void WaylandDesktop::globalAdded(unsigned name, const char *interface, unsigned version)
{
    globals.push_back({name, interface, version});
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && !sharedMemory) {
        sharedMemory = static_cast<wl_shm *>(bind(wl_shm_interface, 1));
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !xdgOutputs) {
        xdgOutputs =
            static_cast<zxdg_output_manager_v1 *>(bind(zxdg_output_manager_v1_interface, 2));
        for (const auto &output : shown)
            watchOutput(*output);
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<Output>();
        output->globalName = name;
        output->output = static_cast<wl_output *>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 4u)));
        wl_output_add_listener(output->output, &outputListener, output.get());
        watchOutput(*output);
        shown.push_back(std::move(output));
    }
}

void WaylandDesktop::globalRemoved(unsigned name)
{
    std::erase_if(globals, [name](const Global &global) { return global.name == name; });
    // Only marked: a copy under way still looks at its outputs.
    for (const auto &output : shown) {
        if (output->globalName == name)
            output->gone = true;
    }
}

bool WaylandDesktop::offers(const wl_interface &interface) const
{
    return std::any_of(globals.begin(), globals.end(),
                       [&](const Global &global) { return global.interface == interface.name; });
}

void *WaylandDesktop::bind(const wl_interface &interface, unsigned version)
{
    const auto global = std::find_if(globals.begin(), globals.end(), [&](const Global &offered) {
        return offered.interface == interface.name;
    });
    if (global == globals.end())
        return nullptr;
    return wl_registry_bind(registry, global->name, &interface, std::min(version, global->version));
}

void WaylandDesktop::watchOutput(Output &output)
{
    if (!xdgOutputs || output.xdgOutput)
        return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &xdgListener, &output);
}

bool WaylandDesktop::refreshOutputs(QString *why)
{
    if (!roundtrip(why) || !roundtrip(why))
        return false;
    std::erase_if(shown, [](const auto &output) { return output->gone; });
    std::erase_if(copyMemory, [this](const auto &kept) {
        return std::none_of(shown.begin(), shown.end(),
                            [&](const auto &output) { return output->globalName == kept.first; });
    });
    if (shown.empty()) {
        *why = QStringLiteral("the Wayland compositor has no output");
        return false;
    }
    return true;
}

QSize WaylandDesktop::desktopPixels() const
{
    std::vector<OutputComposition::Placed> placed;
    for (const auto &output : shown)
        placed.push_back({output->place(), output->pixels()});
    return OutputComposition::extentOf(placed).pixels;
}

ShmBuffer *WaylandDesktop::bufferFor(const Output &output, const ShmShape &shape, bool *reused,
                                     QString *why)
{
    std::unique_ptr<ShmBuffer> &kept = copyMemory[output.globalName];
    *reused = kept && kept->reusableFor(shape);
    if (!*reused) {
        kept = ShmBuffer::make(sharedMemory, shape);
        if (!kept) {
            *why = QStringLiteral("no memory for a copy of the screen: %1")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return nullptr;
        }
    }
    return kept.get();
}

Frame WaylandDesktop::compose(const std::vector<Copied> &copies, QString *why, QRect area)
{
    std::vector<OutputComposition::Piece> pieces;
    for (const Copied &copy : copies) {
        const Frame picture = OutputComposition::upright(copy.pixels, copy.yInvert, copy.transform);
        if (picture.isNull()) {
            *why = QStringLiteral("no memory for a copy of the screen");
            return {};
        }
        pieces.push_back({picture, copy.place});
    }
    return OutputComposition::compose(pieces, why, &desktop, area);
}

bool WaylandDesktop::roundtrip(QString *why)
{
    bool done = false;
    wl_callback *sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &syncListener, &done);
    const bool answered = dispatchUntil([&done] { return done; }, why);
    wl_callback_destroy(sync);
    return answered;
}

bool WaylandDesktop::dispatchUntil(const std::function<bool()> &done, QString *why)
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
QString WaylandDesktop::lost() const
{
    const int error = wl_display_get_error(display);
    if (error == 0)
        return QString();
    if (error == EPIPE || error == ECONNRESET)
        return QStringLiteral("the Wayland display %1 went away").arg(displayName);
    return QStringLiteral("the connection to the Wayland display %1 broke: %2")
        .arg(displayName, QString::fromLocal8Bit(std::strerror(error)));
}
