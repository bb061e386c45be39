#pragma once

#include <QtGlobal>

// Sleeps for `ms` milliseconds. A signal that arrives meanwhile does not cut
// the wait short; a negative count waits not at all. When `wake` (a file
// descriptor) becomes readable, the wait ends at once and returns false.
bool waitMilliseconds(qint64 ms, int wake = -1);
