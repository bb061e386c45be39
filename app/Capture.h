#pragma once

#include "RunParameters.h"

#include <QString>

class Shooter;

// The capture run: waits, grabs, names, saves and announces the shots of
// `run`, then stores the number of the last file named (unless the device
// has no store: no memory card), shows the notice and says how it went.
RunOutcome runSeries(const RunParameters &run);

// The capture run set up in `param`, `aux` and `val`, as the screen starts
// it, with the texts of the pack `language` (the store's choice when empty):
// runSeries() on them; `val` then holds the last number.
void runFromScreen(const QString &language);
// The same with the store's language; it then ends the process with status 0
// and never returns.
[[noreturn]] void snap();

// The heap as a run sets it up for its shots (snap() does this first).
void setUpRunHeap();

// The number of the last screenshot named, as the settings store holds it:
// where a run that does not start from the screen takes `val` from.
int storedCounter();

// Why a screenshot cannot go to standard output, or nothing: it is closed
// (the first descriptor the program opens would take its place), or a
// terminal, which a PNG would garble. Asked before anything is opened.
QString standardOutputProblem();

// Takes a screenshot of the whole desktop with `shooter` and saves it as a
// PNG file at `path`. On failure says on standard error which file could not
// be written and why, and returns false.
bool captureScreen(Shooter &shooter, const QString &path);
// The same with a source chosen for this one shot.
bool captureScreen(const QString &path);
