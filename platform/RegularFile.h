#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace RegularFile {

// Opens `path` with `flags` (and `mode` for a file it creates) if it is a
// regular file; anything else, a folder, a pipe or a device, is closed again
// and gives -1. O_NONBLOCK is added, so that opening a pipe never waits for
// a writer. `status`, if given, receives the file's status.
int open(const char *path, int flags, mode_t mode = 0, struct stat *status = nullptr);

} // namespace RegularFile
