#include "CaptureSettings.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RecordFile {

namespace {

void encode(const CaptureSettings &record, unsigned char *bytes)
{
    qToLittleEndian(record.interval, bytes);
    qToLittleEndian(record.times, bytes + 4);
    qToLittleEndian(record.savePath, bytes + 8);
}

// Opens for reading and writing, creating a missing file. Anything but a
// regular file (a pipe, a device) is refused, so that nothing blocks on it.
int openRecord(const char *path)
{
    const int fd = ::open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool read(const char *path, CaptureSettings *record)
{
    const int fd = openRecord(path);
    if (fd < 0)
        return false;
    unsigned char bytes[size];
    encode(*record, bytes);
    ssize_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes + got, size_t(size - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    record->interval = qFromLittleEndian<std::int32_t>(bytes);
    record->times = qFromLittleEndian<std::int32_t>(bytes + 4);
    record->savePath = qFromLittleEndian<std::int32_t>(bytes + 8);
    return true;
}

bool write(const char *path, const CaptureSettings &record)
{
    const int fd = openRecord(path);
    if (fd < 0)
        return false;
    unsigned char bytes[size];
    encode(record, bytes);
    ssize_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, bytes + done, size_t(size - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    return ::close(fd) == 0 && done == size;
}

} // namespace RecordFile
