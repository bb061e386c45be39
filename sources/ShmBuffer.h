#pragma once

#include "Frame.h"

#include <cstdint>
#include <memory>

struct wl_buffer;
struct wl_shm;

// The size and layout of a shared-memory buffer, as a compositor asks for
// one to copy an output into.
struct ShmShape
{
    uint32_t format = 0, width = 0, height = 0, stride = 0;

    bool operator==(const ShmShape &) const = default;
};

// Memory that the compositor copies an output into: a memory file mapped
// here, and the compositor's buffer of it, which goes with the connection
// that made it. Pictures that show the memory keep the mapping, not the
// buffer, so they may outlive both.
class ShmBuffer
{
public:
    ShmBuffer() = default;
    ShmBuffer(const ShmBuffer &) = delete;
    ShmBuffer &operator=(const ShmBuffer &) = delete;
    ~ShmBuffer();

    // A buffer of `shape` on `shm`; null, with errno set, when there is no
    // memory for it.
    static std::unique_ptr<ShmBuffer> make(wl_shm *shm, const ShmShape &shape);

    // Whether the compositor may copy a frame of `wanted` into it now: a
    // picture that still shows the memory is not written over.
    bool reusableFor(const ShmShape &wanted) const;

    wl_buffer *buffer() const { return handle; }
    const ShmShape &shape() const { return layout; }

    // Its pixels: the mapping itself, which the picture then keeps, where
    // they are laid out as a frame's; else converted out of it. Null when
    // there is no memory for them.
    Frame pixels() const;

private:
    struct Mapping;
    std::shared_ptr<Mapping> memory;
    wl_buffer *handle = nullptr;
    ShmShape layout;
};
