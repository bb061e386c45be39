// The record file reader on any file: the fields are the file's first bytes,
// little-endian, over the defaults.
#include "CaptureSettings.h"
#include "FuzzFolder.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzFolder() + QStringLiteral("/.snapdat");
    writeInput(path, data, size);
    // The defaults as bytes: interval 5, times 1, savePath 0. A five-byte input 2 0 0 0 3 replaces
    // the first field and the low byte of the second, giving 2, 3, 0.
    unsigned char expected[12] = {5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(expected, data, size < 12 ? size : 12);
    CaptureSettings record;
    if (!RecordFile::read(QFile::encodeName(path).constData(), &record))
        std::abort();
    const auto field = [&](int at) {
        // Each byte is widened to unsigned before its shift, as a byte of 128 or more shifted by
        // 24 would not fit an int.
        return std::int32_t(std::uint32_t(expected[at]) | std::uint32_t(expected[at + 1]) << 8 |
                            std::uint32_t(expected[at + 2]) << 16 |
                            std::uint32_t(expected[at + 3]) << 24);
    };
    if (record.interval != field(0) || record.times != field(4) || record.savePath != field(8))
        std::abort();
    return 0;
}
