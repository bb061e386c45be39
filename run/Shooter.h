#pragma once

#include "ImageFormat.h"
#include "PngWriter.h"
#include "SavedPicture.h"
#include "ScreenSource.h"

#include <QString>

#include <memory>

// How a Shooter writes its pictures.
struct ShotEncoding
{
    ImageFormat format = ImageFormat::Png;
    int quality = ImageFormats::defaultQuality; // for the lossy formats
    // A picture equal to the last one saved (Shooter::saved()) is not encoded.
    bool skipUnchanged = false;
};

// A screenshot: a picture from the source it is handed, written as a PNG,
// JPEG or WebP file.
class Shooter
{
public:
    explicit Shooter(std::unique_ptr<ScreenSource> source, ShotEncoding encoding = {});

    // Grabs the desktop and encodes it as a file's bytes. On failure returns
    // an empty array with the reason in `why`; for a picture skipped as
    // unchanged, an empty array with unchanged() true.
    QByteArray take(QString *why);
    bool unchanged() const { return same; }
    // The last take() was saved: later ones are held against its picture.
    void saved();
    ImageFormat format() const { return encoding.format; }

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
    ShotEncoding encoding;
    Timing timing;
    bool same = false;
    Frame taken;       // the last picture, until saved() keeps it or the next take()
    SavedPicture kept; // the last one saved, with skipUnchanged
    // The source's last picture is `kept`: saved, or found equal to it.
    bool lastIsKept = false;
    PngWriter::Encoder png;
};
