#pragma once

// Sleeps for `seconds` whole seconds. A signal that arrives meanwhile does not
// cut the wait short; a negative count waits not at all. When `wake` (a file
// descriptor) becomes readable, the wait ends at once and returns false.
bool waitSeconds(int seconds, int wake = -1);
