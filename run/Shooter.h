#pragma once

#include "PngWriter.h"
#include "ScreenSource.h"

#include <QString>

#include <memory>

// A screenshot: a picture from the source it is handed, written as a PNG file.
class Shooter
{
public:
    explicit Shooter(std::unique_ptr<ScreenSource> source);

    // Grabs the desktop and encodes it as a PNG file's bytes. On failure
    // returns an empty array with the reason in `why`.
    QByteArray take(QString *why);

    // take(), written to `path` whole or not at all, replacing what is there.
    // On failure returns false with the reason in `why`.
    bool shoot(const QString &path, QString *why);

    // Gets the source ready for a run, before its first wait: says why no
    // picture can be taken at all, or nothing when one may. Where the first
    // shot comes `firstShotInMs` later, the source and the encoder get
    // their memory ready meanwhile, so that it costs what later ones do.
    QString prepare(qint64 firstShotInMs = 0);

    ScreenSource &source() const { return *screen; }

    // Where the time of the last take() went, in ms.
    struct Timing
    {
        double grab = 0;
        PngWriter::Timing encode;
    };
    const Timing &lastTiming() const { return timing; }

private:
    std::unique_ptr<ScreenSource> screen;
    Timing timing;
    QByteArray png; // the last shot's bytes, shared with the caller
};
