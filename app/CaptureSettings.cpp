#include "CaptureSettings.h"

#include "RegularFile.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    return RegularFile::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
}

// Reads or writes (`io` is pread or pwrite) the 12 bytes at offset 0, going on
// after a signal or a short transfer; returns how many were transferred.
template <typename Io> ssize_t transfer(Io io, int fd, unsigned char *bytes)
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

} // namespace

bool read(const char *path, CaptureSettings *record)
{
    const int fd = openRecord(path);
    if (fd < 0)
        return false;
    unsigned char bytes[size];
    encode(*record, bytes);
    transfer(::pread, fd, bytes);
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
    const ssize_t done = transfer(::pwrite, fd, bytes);
    return ::close(fd) == 0 && done == size;
}

} // namespace RecordFile
