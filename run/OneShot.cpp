/*
 * Saves a single shot through a Shooter, turning failure into a report and false.
 */
#include "OneShot.h"

#include "Shooter.h"
#include "ShotFile.h"
#include "SourceChoice.h"

bool captureScreen(Shooter &shooter, const QString &path)
{
    QString why;
    if (shooter.shoot(path, &why))
        return true;
    reportFailure(Shot::NotWritten, path, why);
    return false;
}

bool captureScreen(const QString &path)
{
    // Chosen afresh on each call; the shooter ends with it.
    Shooter shooter(SourceChoice::forThisDisplay());
    return captureScreen(shooter, path);
}
