#pragma once

#include "ScreenSource.h"

#include <QRect>
#include <QStringList>

#include <cstddef>
#include <memory>

struct xcb_connection_t;
struct xcb_screen_t;

// The root window of an X display: every monitor in one picture, as
// `import -window root` gives it, or the part of it asked for, grabbed alone.
// Local displays with the MIT-SHM extension hand the pixels over in shared
// memory; others send them through the socket. The pointer comes from XFixes.
class X11Source : public ScreenSource
{
public:
    // Connects to the display `name` (the DISPLAY variable's when empty).
    explicit X11Source(const QByteArray &name = QByteArray());
    ~X11Source() override;

    X11Source(const X11Source &) = delete;
    X11Source &operator=(const X11Source &) = delete;

    Frame grab(QString *why) override;
    SourceChoice::Kind kind() const override { return SourceChoice::Kind::X11; }
    // Holds the server's own screen saver and power saving off for as long
    // as the connection lasts: the hold ends with it, however the run ends.
    // Refuses a display that cannot be reached.
    QString prepare() override;
    // Says why the display is out of reach, once it is.
    QString lost() const override;
    // Gets the shared segment of the first grab ready.
    QSize warmUp() override;
    // RandR's monitors and the root window.
    DesktopLayout layout() override;
    SourceAbilities abilities() const override;
    void aim(QRect area, bool pointer) override;

    // Facts about the display, for the choice of a source.
    bool connected() const;
    bool hasExtension(const QByteArray &extension) const;
    QStringList outputNames() const; // RandR's, in the server's order
    // Whether grabs go through shared memory (after the first grab).
    bool usesSharedMemory() const { return segment != 0; }

private:
    struct Mapping;

    bool attachSegment(size_t bytes);
    void detachSegment();
    // The part of the root window grabbed: `area`, or the whole.
    QRect grabbed(QString *why) const;
    Frame grabShared(QRect rect, QString *why);
    Frame grabInPieces(const xcb_screen_t *screen, QRect rect, qsizetype stride);
    Frame grabThroughSocket(QRect rect, QString *why);
    // Draws the pointer into `frame`, a picture of `rect`.
    void drawPointer(Frame &frame, QRect rect);

    xcb_connection_t *connection() const { return display.get(); }

    QString displayName; // as messages name it
    int screenNumber = 0;
    // Shared with the frames whose rows are still coming in.
    std::shared_ptr<xcb_connection_t> display;
    bool reached = false; // connected when it was made
    bool shmUsable = false;
    QRect area;           // the part grabbed, null for the whole root window
    bool pointer = false; // the pointer drawn in
    unsigned segment = 0; // xcb_shm_seg_t, 0 when none is attached
    // The attached segment's memory, shared with the frames that show it.
    std::shared_ptr<Mapping> mapping;
};
