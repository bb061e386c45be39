#pragma once

// Sleeps for `seconds` whole seconds. A signal that arrives meanwhile does not
// cut the wait short; a negative count waits not at all.
void waitSeconds(int seconds);
