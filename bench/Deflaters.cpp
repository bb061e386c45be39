/*
 * Compresses rows with zlib, libdeflate or ISA-L, each into a zlib stream, and returns the elapsed
 * milliseconds with the compressed size. Buffers are fetched before the clock starts, so growing
 * them stays out of the figures. They are static and shared, so calls must not overlap, and each
 * call overwrites the output of the last.
 */
#include "Deflaters.h"

#include "Measure.h"

#include <QMap>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>

namespace Bench {

namespace {

// Memory kept from call to call and faulted in before anything is timed, as
// an encoder that runs shot after shot has its own: `which` names the use.
char *warmMemory(int which, qsizetype bytes)
{
    static QByteArray kept[2];
    QByteArray &memory = kept[which];
    // A slot only grows, and growing may move it: pointers from earlier calls for the same slot
    // then dangle.
    if (memory.size() < bytes) {
        memory.resize(bytes);
        std::memset(memory.data(), 0, size_t(bytes));
    }
    return memory.data();
}

char *deflateOutput(qsizetype bytes)
{
    return warmMemory(0, bytes);
}

} // namespace

Deflated zlibDeflate(const QByteArray &rows, int level)
{
    // Capacity on entry to compress2, compressed length afterwards.
    uLongf size = compressBound(uLong(rows.size()));
    auto *out = reinterpret_cast<Bytef *>(deflateOutput(qsizetype(size)));
    const double begin = Measure::nowMs();
    compress2(out, &size, reinterpret_cast<const Bytef *>(rows.constData()), uLong(rows.size()),
              level);
    return {Measure::nowMs() - begin, qint64(size)};
}

Deflated libdeflateDeflate(const QByteArray &rows, int level)
{
    static QMap<int, libdeflate_compressor *> compressors; // kept until the end
    // A reference into the map: a new level starts as null, and the compressor allocated for it is
    // stored for later calls.
    libdeflate_compressor *&compressor = compressors[level];
    if (!compressor)
        compressor = libdeflate_alloc_compressor(level);
    const size_t bound = libdeflate_zlib_compress_bound(compressor, size_t(rows.size()));
    char *out = deflateOutput(qsizetype(bound));
    const double begin = Measure::nowMs();
    const size_t size =
        libdeflate_zlib_compress(compressor, rows.constData(), size_t(rows.size()), out, bound);
    return {Measure::nowMs() - begin, qint64(size)};
}

Deflated isalDeflate(const QByteArray &rows, int level)
{
    // Indexed by level, which must therefore be 0 to 3.
    const int levelBytes[] = {0, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                              ISAL_DEF_LVL3_DEFAULT};
    // Leaves room for input that does not shrink: 8,000,000 bytes give 9,065,536.
    const qsizetype bound = rows.size() + rows.size() / 8 + 65536;
    char *out = deflateOutput(bound);
    char *levelBuffer = warmMemory(1, levelBytes[level]);
    const double begin = Measure::nowMs();
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = quint32(level);
    z.level_buf = reinterpret_cast<uint8_t *>(levelBuffer);
    z.level_buf_size = quint32(levelBytes[level]);
    z.gzip_flag = IGZIP_ZLIB;
    // All input is handed over at once, so a single call can finish the stream.
    z.end_of_stream = 1;
    z.next_in = reinterpret_cast<uint8_t *>(const_cast<char *>(rows.constData()));
    z.avail_in = quint32(rows.size());
    z.next_out = reinterpret_cast<uint8_t *>(out);
    z.avail_out = quint32(bound);
    isal_deflate(&z);
    return {Measure::nowMs() - begin, qint64(z.total_out)};
}

} // namespace Bench
