#pragma once

#include "ScreenSource.h"
#include "UnavailableSource.h"
#include "WaylandDesktop.h"

#include <memory>

// A source that copies a Wayland compositor's outputs through one of its
// protocols, on a connection of its own.
class WaylandSource : public ScreenSource
{
public:
    QString lost() const override { return wayland->lost(); }
    // The outputs, named as xdg-output names them (as grim -o takes them).
    DesktopLayout layout() override;
    void setStopSignal(int fd) override
    {
        ScreenSource::setStopSignal(fd);
        wayland->setStopSignal(fd);
    }

    // Why a compositor can serve no source of this kind.
    static QString noCopy()
    {
        return QStringLiteral("the Wayland compositor offers no screen copy");
    }

    // A `Source` on the compositor of `display` (WAYLAND_DISPLAY's when
    // empty); null, with the reason in `why`, where there is none or it does
    // not offer what the source needs (Source::offeredBy()).
    template <typename Source>
    static std::unique_ptr<Source> connect(QString *why, const QByteArray &display)
    {
        std::unique_ptr<WaylandDesktop> desktop = WaylandDesktop::connect(display, why);
        if (!desktop)
            return nullptr;
        if (!Source::offeredBy(*desktop)) {
            *why = noCopy();
            return nullptr;
        }
        return std::make_unique<Source>(std::move(desktop));
    }

    // What a source's registration makes: a `Source` on this process's
    // compositor, or one that fails each grab with the reason.
    template <typename Source> static std::unique_ptr<ScreenSource> connectedOrWhy()
    {
        QString why;
        if (std::unique_ptr<Source> source = connect<Source>(&why, QByteArray()))
            return source;
        return std::make_unique<UnavailableSource>(Source::sourceKind, why);
    }

protected:
    explicit WaylandSource(std::unique_ptr<WaylandDesktop> desktop) : wayland(std::move(desktop)) {}

    const std::unique_ptr<WaylandDesktop> wayland;
};
