// PNG files written with Intel's ISA-L deflate, the fastest of the deflate
// libraries measured (docs/performance.md), at its fastest level.
//
// A frame is cut into blocks of rows, each filtered (RowFilter.cpp) and
// compressed apart: every block but the last ends with a sync flush, so the
// blocks join into one valid deflate stream, their checksums joined with
// adler32_combine. A block's bytes depend on its own rows alone, so an
// encoder that keeps the last picture uses them again for a block whose
// pixels have not changed. The threads take the blocks one after the other
// from the top, the caller's own among them, so that all end together
// whatever else each has to do; each block is filtered and compressed a few
// rows at a time, while those rows are still in the cache.
#include "PngWriter.h"

#include "RowFilter.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <QtEndian>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <latch>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace PngWriter {

namespace {

// Rows filtered and compressed at a time.
constexpr int rowsPerChunk = 16;

// About this many pixels make a block: few enough that a window's change
// touches few blocks and that the threads end within a block of each other,
// enough that deflate's fresh start at each block costs little of the file.
constexpr qsizetype blockPixels = 128 * 1024;
// A smaller picture, such as the handset's own screen, still makes this many
// blocks, so that two cores share its work too (at 240x320, 0.45 ms of a
// photograph's 0.9 ms of deflate, for a file of a desktop of text 2.7%
// larger: deflate starts afresh in the middle).
constexpr int fewestBlocks = 2;

// Cores this process may run on.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// One block of rows and its compressed bytes, kept from one encode to the
// next.
struct Block
{
    int firstRow = 0, rows = 0;
    std::unique_ptr<uchar[]> deflated; // not zeroed: deflate writes it
    size_t capacity = 0;
    size_t size = 0;
    quint32 adler = 1;
    quint32 crc = 0; // of the deflated bytes
    // The bytes are those of the encoder's copy of the rows.
    bool valid = false;

    // Room for `bytes`, keeping the first `used` bytes.
    void reserve(size_t bytes, size_t used)
    {
        if (bytes <= capacity)
            return;
        auto larger = std::make_unique_for_overwrite<uchar[]>(bytes);
        if (used > 0)
            std::memcpy(larger.get(), deflated.get(), used);
        deflated = std::move(larger);
        capacity = bytes;
    }
};

// What one thread of an encode works in, and where its time went.
struct Worker
{
    std::vector<uchar> chunk;
    std::vector<uchar> level = std::vector<uchar>(ISAL_DEF_LVL1_DEFAULT);
    qint64 waitNs = 0, compareNs = 0, filterNs = 0, deflateNs = 0;
};

// Copies a row of `width` pixels to the encoder's copy of the picture. The
// stores go past the cache where the processor can: the copy is read only
// at the next shot, and writing it through the cache would first read the
// old copy in and push out the rows being encoded (at 3840x2160, 4.6 times
// as long).
void keepRow(const quint32 *row, int width, quint32 *kept)
{
#ifdef __SSE2__
    int x = 0;
    for (; x < width && reinterpret_cast<std::uintptr_t>(kept + x) % 16 != 0; ++x)
        kept[x] = row[x];
    for (; x + 4 <= width; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(kept + x),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x)));
    for (; x < width; ++x)
        kept[x] = row[x];
#else
    std::copy_n(row, width, kept);
#endif
}

// What a block starts with for `rows` rows of `stride` bytes: a desktop's
// deflates to less, a photograph's makes it grow.
size_t firstReserve(int rows, qsizetype stride)
{
    return size_t(rows) * size_t(stride) / 4 + 64 * 1024;
}

} // namespace

// The memory an encode works in, kept from one encode to the next, so that a
// run does not map, fault in and zero fresh megabytes for every shot.
struct Memory
{
    explicit Memory(bool keep) : keep(keep) {}

    // Whether the pixels are kept, for the next picture to be held against.
    const bool keep;
    QSize size;
    std::vector<Block> blocks;
    std::vector<Worker> workers;
    std::vector<quint32> pixels; // the last picture encoded, with `keep`
    QByteArray file;             // the last result, shared with the caller

    // Blocks and workers for pictures of `frameSize`.
    void layOut(QSize frameSize)
    {
        if (frameSize != size) {
            size = frameSize;
            const int most = std::min<qsizetype>(blockPixels / size.width(),
                                                 (size.height() + fewestBlocks - 1) / fewestBlocks);
            const int rows = std::max(rowsPerChunk, most / rowsPerChunk * rowsPerChunk);
            blocks.resize(size_t((size.height() + rows - 1) / rows));
            for (size_t i = 0; i < blocks.size(); ++i) {
                blocks[i].firstRow = int(i) * rows;
                blocks[i].rows = std::min(rows, size.height() - blocks[i].firstRow);
                blocks[i].valid = false;
            }
            if (keep)
                pixels.resize(size_t(qsizetype(size.width()) * size.height()));
        }
        workers.resize(size_t(std::min<qsizetype>(usableCores(), qsizetype(blocks.size()))));
        const size_t chunk = (1 + 3 * size_t(size.width())) * rowsPerChunk;
        for (Worker &worker : workers) {
            worker.chunk.resize(chunk);
            worker.waitNs = worker.compareNs = worker.filterNs = worker.deflateNs = 0;
        }
    }

    quint32 *keptRow(int y) { return pixels.data() + qsizetype(y) * size.width(); }

    void forget()
    {
        for (Block &block : blocks)
            block.valid = false;
    }
};

namespace {

// Memory for encodes that keep nothing, not in use, for the next (from any
// thread).
class MemoryPool
{
public:
    std::unique_ptr<Memory> take()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (idle.empty())
            return std::make_unique<Memory>(false);
        std::unique_ptr<Memory> memory = std::move(idle.back());
        idle.pop_back();
        return memory;
    }

    void give(std::unique_ptr<Memory> memory)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        idle.push_back(std::move(memory));
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<Memory>> idle;
};

MemoryPool &memoryPool()
{
    static MemoryPool pool;
    return pool;
}

// The threads that take blocks beside the caller, kept from one encode to
// the next. A waiting thread that is woken starts on an idle core within a
// tenth of a millisecond; a thread made for the encode is put on its
// parent's core and waits there for the scheduler to move it: 1-6 ms after a
// pause of the process, most of an encode's time on a desktop of 1920x1080.
class EncodeThreads : public QThreadPool
{
public:
    EncodeThreads() { setExpiryTimeout(-1); }
};

QThreadPool &encodeThreads()
{
    static EncodeThreads pool;
    return pool;
}

// Runs the deflate stream over `in`, growing the block's output as needed.
bool deflateInto(isal_zstream &z, Block &block, uchar *in, quint32 size)
{
    z.next_in = in;
    z.avail_in = size;
    do {
        if (block.capacity - z.total_out < 64 * 1024)
            block.reserve(block.capacity * 2 + 64 * 1024, z.total_out);
        z.next_out = block.deflated.get() + z.total_out;
        z.avail_out = quint32(block.capacity - z.total_out);
        if (isal_deflate(&z) != COMP_OK)
            return false;
        // Room left over means that the input, and any flush or end asked
        // for, went out whole.
    } while (z.avail_out == 0);
    return true;
}

// One encode's blocks, taken by the threads one after the other. Threads
// that come once every block is taken touch nothing else: the encode may
// be over.
struct Shared
{
    Shared(const Frame &image, Memory &memory, bool sameAsLast)
        : image(image), memory(memory), sameAsLast(sameAsLast), count(int(memory.blocks.size())),
          done(count)
    {
    }

    const Frame &image;
    Memory &memory;
    const bool sameAsLast;
    const int count;
    std::atomic<int> next{0};
    std::atomic<int> workers{0};
    std::atomic<bool> failed{false};
    std::latch done;
};

// Calls `work(first, rows)` for the rows of `block` a chunk at a time, once
// they are there, until it returns false; returns whether it never did.
template <typename Work>
bool byChunks(const Frame &image, const Block &block, Worker &worker, QElapsedTimer &clock,
              Work work)
{
    for (int r = 0; r < block.rows; r += rowsPerChunk) {
        const int first = block.firstRow + r, rows = std::min(rowsPerChunk, block.rows - r);
        const qint64 asked = clock.nsecsElapsed();
        image.waitForRows(first, rows);
        worker.waitNs += clock.nsecsElapsed() - asked;
        if (!work(first, rows))
            return false;
    }
    return true;
}

// Whether the rows of `block` are those kept of the last picture.
bool unchanged(const Frame &image, Memory &memory, const Block &block, Worker &worker,
               QElapsedTimer &clock)
{
    return byChunks(image, block, worker, clock, [&](int first, int rows) {
        const qint64 begin = clock.nsecsElapsed();
        bool same = true;
        for (int y = first; same && y < first + rows; ++y)
            same = sameColours(image.row(y), memory.keptRow(y), image.width());
        worker.compareNs += clock.nsecsElapsed() - begin;
        return same;
    });
}

// Compresses `block` of `image` anew, keeping a copy of its rows where the
// memory keeps pixels.
bool compress(const Frame &image, Memory &memory, Block &block, Worker &worker,
              QElapsedTimer &clock)
{
    const int width = image.width();
    const qsizetype stride = 1 + 3 * qsizetype(width);
    RowFilter filter(width);
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = 1;
    // ISA-L leaves some of what the buffer holds from an earlier stream to
    // the next: cleared, a block gives the same bytes whichever thread and
    // memory compress it, so that a block kept is the one a fresh encode
    // would write.
    std::fill(worker.level.begin(), worker.level.end(), uchar(0));
    z.level_buf = worker.level.data();
    z.level_buf_size = quint32(worker.level.size());
    block.reserve(firstReserve(block.rows, stride), 0);
    block.adler = 1;
    const int end = block.firstRow + block.rows;
    const bool last = end == image.height();
    const bool ok = byChunks(image, block, worker, clock, [&](int first, int rows) {
        const qint64 begin = clock.nsecsElapsed();
        uchar *const chunk = worker.chunk.data();
        for (int k = 0; k < rows; ++k) {
            const quint32 *row = image.row(first + k);
            filter.filter(row, chunk + k * stride);
            if (memory.keep)
                keepRow(row, width, memory.keptRow(first + k));
        }
        const qint64 filtered = clock.nsecsElapsed();
        const auto size = quint32(rows * stride);
        block.adler = isal_adler32(block.adler, chunk, size);
        const bool blockEnds = first + rows == end;
        z.end_of_stream = blockEnds && last;
        z.flush = blockEnds && !last ? SYNC_FLUSH : NO_FLUSH;
        const bool deflated = deflateInto(z, block, chunk, size);
        worker.filterNs += filtered - begin;
        worker.deflateNs += clock.nsecsElapsed() - filtered;
        return deflated;
    });
    if (!ok)
        return false;
#ifdef __SSE2__
    // The stores past the cache are seen by other threads after this.
    _mm_sfence();
#endif
    block.size = z.total_out;
    block.crc = crc32_gzip_refl(0, block.deflated.get(), block.size);
    block.valid = memory.keep;
    return true;
}

// Takes blocks until none is left.
void takeBlocks(Shared &shared)
{
    Worker *worker = nullptr;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const int index = shared.next.fetch_add(1);
        if (index >= shared.count)
            return;
        if (!worker)
            worker = &shared.memory.workers[size_t(shared.workers.fetch_add(1))];
        Block &block = shared.memory.blocks[size_t(index)];
        const bool reused =
            block.valid &&
            (shared.sameAsLast || unchanged(shared.image, shared.memory, block, *worker, clock));
        if (!reused) {
            block.valid = false;
            if (!compress(shared.image, shared.memory, block, *worker, clock))
                shared.failed = true;
        }
        shared.done.count_down();
    }
}

// Writes `value` as 4 big-endian bytes at `out`; returns the end.
char *putNumber(char *out, quint32 value)
{
    qToBigEndian(value, out);
    return out + 4;
}

// Writes `bytes` at `out`; returns the end.
char *put(char *out, QByteArrayView bytes)
{
    if (!bytes.isEmpty()) // an empty view may have no data at all
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
    return out + bytes.size();
}

// Writes the chunk of `type` whose data are `data`, with its CRC.
char *putChunk(char *out, const char type[4], QByteArrayView data)
{
    out = putNumber(out, quint32(data.size()));
    quint32 crc = crc32_gzip_refl(0, reinterpret_cast<const uchar *>(type), 4);
    crc = crc32_gzip_refl(crc, reinterpret_cast<const uchar *>(data.data()), quint64(data.size()));
    out = put(out, QByteArrayView(type, 4));
    out = put(out, data);
    return putNumber(out, crc);
}

// The file of the blocks of `memory`, for a picture of `size`, written into
// the memory of its last one where its caller has let go of it.
QByteArray joined(Memory &memory, QSize size)
{
    qsizetype deflatedSize = 0;
    uLong adler = 1;
    const qsizetype stride = 1 + 3 * qsizetype(size.width());
    for (const Block &block : memory.blocks) {
        deflatedSize += qsizetype(block.size);
        adler = adler32_combine(adler, block.adler, z_off_t(block.rows * stride));
    }
    char header[13] = {};
    qToBigEndian(quint32(size.width()), header);
    qToBigEndian(quint32(size.height()), header + 4);
    header[8] = 8; // bits per channel
    header[9] = 2; // RGB
    // The zlib header: deflate, 32 KiB window, fastest.
    const QByteArrayView zlibHeader("\x78\x01", 2);
    const QByteArrayView signature("\x89PNG\r\n\x1a\n", 8);

    QByteArray out = memory.file.isDetached() ? std::move(memory.file) : QByteArray();
    const qsizetype idatSize = zlibHeader.size() + deflatedSize + 4;
    out.resize(signature.size() + 12 + qsizetype(sizeof header) + 12 + idatSize + 12);
    char *at = put(out.data(), signature);
    at = putChunk(at, "IHDR", QByteArrayView(header, sizeof header));
    // IDAT is written piece by piece, its CRC joined from the blocks' own.
    at = putNumber(at, quint32(idatSize));
    const char *const typeAndData = at;
    at = put(at, "IDAT");
    at = put(at, zlibHeader);
    uLong crc =
        crc32_gzip_refl(0, reinterpret_cast<const uchar *>(typeAndData), quint64(at - typeAndData));
    for (const Block &block : memory.blocks) {
        at = put(at, QByteArrayView(block.deflated.get(), qsizetype(block.size)));
        crc = crc32_combine(crc, block.crc, z_off_t(block.size));
    }
    const char *const check = at;
    at = putNumber(at, quint32(adler));
    crc = crc32_gzip_refl(quint32(crc), reinterpret_cast<const uchar *>(check), 4);
    at = putNumber(at, quint32(crc));
    putChunk(at, "IEND", {});
    memory.file = out;
    return out;
}

// The encode itself, in `memory`.
QByteArray encodeIn(Memory &memory, const Frame &image, Timing *timing, bool sameAsLast)
{
    if (image.isNull())
        return {};
    memory.layOut(image.size());
    const auto shared = std::make_shared<Shared>(image, memory, sameAsLast);
    for (size_t i = 1; i < memory.workers.size(); ++i)
        encodeThreads().start([shared] { takeBlocks(*shared); });
    takeBlocks(*shared);
    shared->done.wait();
    if (shared->failed) {
        memory.forget();
        return {};
    }
    if (timing) {
        *timing = {};
        const auto workers = double(std::max(1, shared->workers.load()));
        for (const Worker &worker : memory.workers) {
            timing->wait += double(worker.waitNs) / 1e6 / workers;
            timing->compare += double(worker.compareNs) / 1e6 / workers;
            timing->filters += double(worker.filterNs) / 1e6 / workers;
            timing->deflate += double(worker.deflateNs) / 1e6 / workers;
        }
    }
    return joined(memory, image.size());
}

} // namespace

Encoder::Encoder() : memory(std::make_unique<Memory>(true)) {}

Encoder::~Encoder() = default;

QByteArray Encoder::encode(const Frame &frame, Timing *timing, bool sameAsLast)
{
    return encodeIn(*memory, frame, timing, sameAsLast);
}

void Encoder::forget()
{
    memory->forget();
}

void Encoder::prepare(QSize size)
{
    if (size.isEmpty())
        return;
    memory->layOut(size);
    const qsizetype stride = 1 + 3 * qsizetype(size.width());
    for (Block &block : memory->blocks) {
        block.reserve(firstReserve(block.rows, stride), 0);
        std::memset(block.deflated.get(), 0, block.capacity);
    }
    // Room for a desktop's file; a photograph's grows it.
    memory->file.resize(stride * size.height() / 8);
    std::memset(memory->file.data(), 0, size_t(memory->file.size()));
    memory->file.resize(0);
}

QByteArray encode(const Frame &frame, Timing *timing, QByteArray reuse)
{
    std::unique_ptr<Memory> memory = memoryPool().take();
    memory->file = std::move(reuse);
    QByteArray file = encodeIn(*memory, frame, timing, false);
    memory->file = QByteArray();
    memoryPool().give(std::move(memory));
    return file;
}

void startThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool &pool = encodeThreads();
        const int helpers = pool.maxThreadCount() - 1;
        if (helpers < 1)
            return;
        // Each waits for all the others, so that each has a thread of its own.
        // The first starts the others: the caller starts one thread, not one
        // a core (14 threads took it 1.6-2.1 ms).
        const auto allStarted = std::make_shared<std::latch>(helpers);
        pool.start([&pool, helpers, allStarted] {
            for (int i = 1; i < helpers; ++i)
                pool.start([allStarted] { allStarted->arrive_and_wait(); });
            allStarted->arrive_and_wait();
        });
    });
}

} // namespace PngWriter
