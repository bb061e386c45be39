#pragma once

#include <QString>

class Shooter;

// Takes a screenshot of the whole desktop with `shooter` and saves it as a
// PNG file at `path`, outside any run (the screen's test shot). On failure
// says on standard error which file could not be written and why, and
// returns false.
bool captureScreen(Shooter &shooter, const QString &path);
// The same with a source chosen for this one shot.
bool captureScreen(const QString &path);
