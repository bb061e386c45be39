#include "Shooter.h"

#include "AtomicFile.h"

#include <QElapsedTimer>

Shooter::Shooter(std::unique_ptr<ScreenSource> source) : screen(std::move(source)) {}

QString Shooter::prepare(qint64 firstShotInMs)
{
    PngWriter::startThreads(); // while the source connects
    const QString why = screen->prepare();
    if (why.isEmpty() && firstShotInMs > 0)
        png = PngWriter::prepare(screen->warmUp());
    return why;
}

QByteArray Shooter::take(QString *why)
{
    QElapsedTimer clock;
    clock.start();
    timing = {};
    const Frame picture = screen->grab(why);
    timing.grab = double(clock.nsecsElapsed()) / 1e6;
    if (picture.isNull())
        return QByteArray();
    // A file the source was handed whole, and checked, stands as it is.
    if (!picture.file().isEmpty())
        return picture.file();
    // The last shot's memory, once its caller has let go of it.
    png = PngWriter::encode(picture, &timing.encode, std::move(png));
    // Rows that never came leave pixels that are not the desktop's.
    if (!picture.arrived(why))
        return QByteArray();
    if (png.isEmpty())
        *why = QStringLiteral("the picture could not be encoded");
    return png;
}

bool Shooter::shoot(const QString &path, QString *why)
{
    const QByteArray png = take(why);
    return !png.isEmpty() && AtomicFile::write(path, png, false, why);
}
