/*
 * Takes one picture from the screen source and saves it as a PNG, unless the grab came back null.
 */
#include "Shooter.h"

#include "PngWriter.h"

Shooter::Shooter() : Shooter(ScreenSource::forThisDisplay()) {}

Shooter::Shooter(std::unique_ptr<ScreenSource> source) : screen(std::move(source)) {}

bool Shooter::shoot(const QString &path, QString *why)
{
    const QImage picture = screen->grab(why);
    return !picture.isNull() && PngWriter::save(picture, path, why);
}
