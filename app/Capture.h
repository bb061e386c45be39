#pragma once

#include <QString>

class Shooter;

// The capture run: waits, grabs, names, saves and announces the shots of the
// run set up in `param`, `aux` and `val`, then stores the last number and ends
// the process with status 0. It never returns.
[[noreturn]] void snap();

// The heap as a run sets it up for its shots (snap() does this first).
void setUpRunHeap();

// The number of the last screenshot named, as the settings store holds it:
// where a run that does not start from the screen takes `val` from.
int storedCounter();

// Takes a screenshot of the whole desktop with `shooter` and saves it as a
// PNG file at `path`. On failure says on standard error which file could not
// be written and why, and returns false.
bool captureScreen(Shooter &shooter, const QString &path);
// The same with a source chosen for this one shot.
bool captureScreen(const QString &path);
