#pragma once

#include "ScreenSource.h"

#include <QImage>
#include <QSize>

#include <cstddef>

struct xcb_connection_t;

// The root window of an X display: every monitor in one picture, as
// `import -window root` gives it. Local displays with the MIT-SHM extension
// hand the pixels over in shared memory; others send them through the socket.
class X11Source : public ScreenSource
{
public:
    // Connects to `display` (the DISPLAY variable's when empty).
    explicit X11Source(const QByteArray &display = QByteArray());
    ~X11Source() override;

    X11Source(const X11Source &) = delete;
    X11Source &operator=(const X11Source &) = delete;

    QImage grab(QString *why) override;
    QString name() const override { return QStringLiteral("x11"); }

    // Whether the display is served by XWayland, that is, part of a Wayland
    // session (false when it cannot be reached).
    bool isXWayland() const;
    // Whether grabs go through shared memory (after the first grab).
    bool usesSharedMemory() const { return segment != 0; }

private:
    bool attachSegment(size_t bytes);
    void detachSegment();
    QImage grabShared(QSize size, QString *why);
    QImage grabThroughSocket(QSize size, QString *why);

    xcb_connection_t *connection = nullptr;
    int screenNumber = 0;
    bool shmUsable = false;
    unsigned segment = 0; // xcb_shm_seg_t, 0 when none is attached
    void *memory = nullptr;
    size_t memoryBytes = 0;
    bool sysV = false; // a System V segment rather than a memory file
    QImage kept;       // the last picture, filled again once it is let go
};
