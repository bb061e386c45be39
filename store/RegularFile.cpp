#include "RegularFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace RegularFile {

int open(const char *path, int flags, mode_t mode, struct stat *status)
{
    const int fd = ::open(path, flags | O_NONBLOCK, mode);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    if (status)
        *status = st;
    return fd;
}

} // namespace RegularFile
