#pragma once

#include <cerrno>
#include <sys/stat.h>
#include <sys/types.h>

namespace RegularFile {

// Opens `path` with `flags` (and `mode` for a file it creates) if it is a
// regular file; anything else, a folder, a pipe or a device, is closed again
// and gives -1. O_NONBLOCK is added, so that opening a pipe never waits for
// a writer. `status`, if given, receives the file's status.
int open(const char *path, int flags, mode_t mode = 0, struct stat *status = nullptr);

// Reads or writes (`io` is ::pread or ::pwrite) the first `size` bytes of the
// file, going on after a signal or a short transfer. Returns how many were
// transferred: fewer at the end of the file or on an error, with errno set.
template <typename Io, typename Byte> ssize_t transfer(Io io, int fd, Byte *bytes, ssize_t size)
{
    ssize_t done = 0;
    while (done < size) {
        const ssize_t n = io(fd, bytes + done, size_t(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

} // namespace RegularFile
