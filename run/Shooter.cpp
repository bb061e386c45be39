#include "Shooter.h"

#include "AtomicFile.h"

#include <QElapsedTimer>

Shooter::Shooter(std::unique_ptr<ScreenSource> source, ShotEncoding encoding)
    : screen(std::move(source)), encoding(encoding)
{
}

QString Shooter::prepare(qint64 firstShotInMs)
{
    const bool lossless = encoding.format == ImageFormat::Png;
    if (lossless)
        PngWriter::startThreads(); // while the source connects
    const QString why = screen->prepare();
    if (lossless && why.isEmpty() && firstShotInMs > 0)
        png.prepare(screen->warmUp());
    return why;
}

QByteArray Shooter::take(QString *why)
{
    QElapsedTimer clock;
    clock.start();
    timing = {};
    // Let go of the last picture, so that the source may grab into its memory.
    taken = Frame();
    same = false;
    const bool lastKept = lastIsKept;
    lastIsKept = false;
    const Frame picture = screen->grab(why);
    timing.grab = double(clock.nsecsElapsed()) / 1e6;
    if (picture.isNull())
        return QByteArray();
    if (encoding.skipUnchanged) {
        // Rows that never came leave pixels that are not the desktop's. A
        // picture that its source says is its last one again needs no
        // comparison where that one is the one kept.
        same = ((lastKept && picture.unchanged()) || kept.sameAs(picture)) && picture.arrived(why);
        lastIsKept = same;
        if (same)
            return QByteArray();
        taken = picture;
    }
    QByteArray file;
    if (encoding.format != ImageFormat::Png)
        file = ImageFormats::encodeLossy(picture, encoding.format, encoding.quality);
    else if (!picture.file().isEmpty())
        // A file the source was handed whole, and checked, stands as it is.
        return picture.file();
    else
        // A picture its source marks as its last one again is the encoder's
        // last too: every picture is encoded but one skipped as unchanged,
        // after which one so marked is skipped as well, and one whose rows
        // never came, which the encoder forgets.
        file = png.encode(picture, &timing.encode, picture.unchanged());
    if (!picture.arrived(why)) {
        png.forget();
        return QByteArray();
    }
    if (file.isEmpty())
        *why = QStringLiteral("the picture could not be encoded");
    return file;
}

void Shooter::saved()
{
    if (!taken.isNull()) {
        kept.keep(taken);
        lastIsKept = true;
    }
    taken = Frame();
}

bool Shooter::shoot(const QString &path, QString *why)
{
    const QByteArray png = take(why);
    return !png.isEmpty() && AtomicFile::write(path, png, false, why);
}
