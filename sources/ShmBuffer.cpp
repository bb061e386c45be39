/*
 * Makes a memory file that is mapped here and shared with the compositor as a wl_buffer, and hands
 * out its pixels as a Frame. The mapping is reference-counted: a Frame that shows it directly
 * holds a share, and that count decides whether the buffer may be copied into again.
 */
#include "ShmBuffer.h"

#include "ShmFormat.h"

#include <wayland-client.h>

#include <sys/mman.h>
#include <unistd.h>

// A memory file as this process maps it: unmapped once neither the buffer
// nor any picture that shows it holds it.
struct ShmBuffer::Mapping
{
    int fd = -1;
    void *data = MAP_FAILED;
    size_t bytes = 0;

    Mapping() = default;
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    ~Mapping()
    {
        if (data != MAP_FAILED)
            munmap(data, bytes);
        if (fd >= 0)
            close(fd);
    }
};

ShmBuffer::~ShmBuffer()
{
    if (handle)
        wl_buffer_destroy(handle);
}

std::unique_ptr<ShmBuffer> ShmBuffer::make(wl_shm *shm, const ShmShape &shape)
{
    auto made = std::make_unique<ShmBuffer>();
    made->layout = shape;
    made->memory = std::make_shared<Mapping>();
    Mapping &memory = *made->memory;
    memory.bytes = size_t(shape.stride) * shape.height;
    memory.fd = memfd_create("vistrel-screencopy", MFD_CLOEXEC);
    // An early return needs no cleanup of its own: dropping `made` unmaps and closes whatever was
    // set up by then.
    if (memory.fd < 0 || ftruncate(memory.fd, off_t(memory.bytes)) != 0)
        return nullptr;
    memory.data = mmap(nullptr, memory.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd, 0);
    if (memory.data == MAP_FAILED)
        return nullptr;
    wl_shm_pool *pool = wl_shm_create_pool(shm, memory.fd, int32_t(memory.bytes));
    made->handle = wl_shm_pool_create_buffer(pool, 0, int32_t(shape.width), int32_t(shape.height),
                                             int32_t(shape.stride), shape.format);
    // The buffer keeps the pool's memory alive at the compositor, so the pool is not needed beyond
    // this one buffer.
    wl_shm_pool_destroy(pool);
    if (!made->handle)
        return nullptr;
    return made;
}

bool ShmBuffer::reusableFor(const ShmShape &wanted) const
{
    // A count of 1 means that only this buffer holds the mapping; a Frame made by pixels() without
    // conversion raises it until it is gone.
    return handle && memory.use_count() == 1 && wanted == layout;
}

Frame ShmBuffer::pixels() const
{
    const ShmFormat::Layout kind = ShmFormat::layoutOf(layout.format);
    // A Frame steps through its rows in whole 32-bit pixels, so a stride that is no multiple of 4
    // has to be converted.
    if (kind == ShmFormat::Layout::Xrgb && layout.stride % 4 == 0)
        return Frame(int(layout.width), int(layout.height), layout.stride,
                     static_cast<quint32 *>(memory->data), memory);
    Frame rows(int(layout.width), int(layout.height));
    // Without memory `rows` is null, and the loop ends before it writes anything.
    for (int y = 0; !rows.isNull() && y < rows.height(); ++y)
        ShmFormat::convertRow(kind,
                              static_cast<const uchar *>(memory->data) + size_t(y) * layout.stride,
                              rows.width(), rows.row(y));
    return rows;
}
