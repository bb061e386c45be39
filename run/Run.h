#pragma once

#include "RunParameters.h"

#include <QString>

class RunServices;

// The capture run: waits, grabs, names, saves and announces the shots of
// `run` with what `services` gives it, then stores the number of the last
// file named (unless the device has no store: no memory card), shows the
// notice and says how it went.
RunOutcome runSeries(const RunParameters &run, RunServices &services);

// The capture run set up in `param`, `aux` and `val`, as the screen starts
// it, with the texts of the pack `language` (the store's choice when empty),
// in this process: runSeries() on them; `val` then holds the last number.
void runFromScreen(const QString &language);
// The same with the store's language; it then ends the process with status 0
// and never returns.
[[noreturn]] void snap();
