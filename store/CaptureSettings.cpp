#include "CaptureSettings.h"

#include "RegularFile.h"

#include <QtEndian>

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

} // namespace

bool read(const char *path, CaptureSettings *record)
{
    const int fd = openRecord(path);
    if (fd < 0)
        return false;
    unsigned char bytes[size];
    encode(*record, bytes);
    RegularFile::transfer(::pread, fd, bytes, size);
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
    const ssize_t done = RegularFile::transfer(::pwrite, fd, bytes, size);
    return ::close(fd) == 0 && done == size;
}

} // namespace RecordFile
