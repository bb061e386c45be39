#pragma once

#include "DesktopArea.h"
#include "Frame.h"
#include "SourceTable.h"

#include <QSize>
#include <QString>

#include <poll.h>

// Where screenshots come from: one picture of the whole desktop (every
// monitor, each at its place) per call. SourceChoice picks the one for the
// display a process runs on.
class ScreenSource
{
public:
    virtual ~ScreenSource() = default;

    // The desktop as it is now, or a null picture with the reason in `why`.
    // Its rows may still be coming in: Frame::arrived() says whether all did.
    virtual Frame grab(QString *why) = 0;

    // The kind of source, whose row in SourceTable.h names it.
    virtual SourceChoice::Kind kind() const = 0;
    // Its short name, its kind's row's.
    QString name() const { return SourceChoice::nameOf(kind()); }

    // Gets ready for a run, before its first wait: says why this source can
    // take no picture at all, or nothing when it may.
    virtual QString prepare() { return QString(); }

    // After a grab has failed: says why this source can take no more
    // pictures (its display went away), or nothing when a later grab may
    // still succeed.
    virtual QString lost() const { return QString(); }

    // Gets ready for a first grab that comes some time from now (after a
    // run's first wait), where that makes the grab cheaper: returns the size
    // of the pictures it will hand out, where known.
    virtual QSize warmUp() { return QSize(); }

    // A descriptor that becomes readable when the run is asked to stop: a
    // source that waits for a server gives up its wait then.
    virtual void setStopSignal(int fd) { stopFd = fd; }

    // The desktop's monitors and extent, as far as this source can tell.
    virtual DesktopLayout layout() { return {}; }
    // What it can do itself of a request for a part of the desktop or the
    // pointer (DesktopArea::plan decides on it).
    virtual SourceAbilities abilities() const { return {}; }
    // From now on grabs only `area` of the desktop (the whole when null),
    // with the pointer in it when `pointer`: only what abilities() offers.
    virtual void aim(QRect area, bool pointer)
    {
        Q_UNUSED(area);
        Q_UNUSED(pointer);
    }

protected:
    // Whether the run has been asked to stop by now.
    bool stopAsked() const
    {
        pollfd ready{stopFd, POLLIN, 0};
        return stopFd >= 0 && poll(&ready, 1, 0) > 0;
    }

    int stopFd = -1;
};

// The reason a source gives when it has no memory for a picture.
inline QString noMemoryFor(QSize size)
{
    return QStringLiteral("no memory for a picture of %1x%2").arg(size.width()).arg(size.height());
}
