#pragma once

#include <QString>

class Shooter;

// How the saving of a shot went.
enum class Shot
{
    Saved,
    NotTaken, // the source gave no picture
    NotWritten,
    NoNumber,  // every number up to INT_MAX is used: the run ends
    Unchanged, // equal to the last one saved: not saved, no number used
};

// Takes a shot and saves it in `folder` (standard output when empty) under
// the next free number after `*counter` (free in every format: snapN.png,
// .jpg and .webp share the numbers), whole or not at all and on the disk
// before it has its name. A number that another run takes meanwhile is
// passed over, never replaced. A shot that fails uses up its number all the
// same. `*counter` becomes the number used, `*file` names where the shot
// went, and `*why` says why it failed.
Shot saveShot(Shooter &shooter, const QString &folder, int *counter, QString *file, QString *why);

// Says on standard error why the shot for `file` failed.
void reportFailure(Shot shot, const QString &file, const QString &why);

// Why a screenshot cannot go to standard output, or nothing: it is closed
// (the first descriptor the program opens would take its place), or a
// terminal, which a PNG would garble. Asked before anything is opened.
QString standardOutputProblem();
