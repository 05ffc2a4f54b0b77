#pragma once

#include <qopengl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class QOpenGLFunctions_4_3_Core;

// Three GPU buffers of one size that frames fill in turn and the processor reads back without
// ever waiting for the GPU: a filled buffer is fenced, and read once a later poll finds its
// fence signalled; only a buffer read (or never filled) is handed out again, so its contents
// are never overwritten before they were read. The thread that draws, the visuals' context current.
class FencedBuffers {
public:
    static constexpr int count = 3;

    // Reads back what the GPU finished: `bytes` from the start of a buffer, read-only.
    using Read = std::function<void(const std::byte* bytes)>;

    explicit FencedBuffers(std::size_t bytes) : bytes_(bytes) {}
    FencedBuffers(const FencedBuffers&) = delete;
    FencedBuffers& operator=(const FencedBuffers&) = delete;

    // Makes the buffers (left undefined); the first use makes them too.
    void prepare(QOpenGLFunctions_4_3_Core& gl);
    void release(QOpenGLFunctions_4_3_Core& gl);

    // Hands every buffer whose commands have finished to `read`, oldest first.
    void collect(QOpenGLFunctions_4_3_Core& gl, const Read& read);
    // A buffer free to fill: its slot, or none while all are in flight.
    std::optional<int> acquire(QOpenGLFunctions_4_3_Core& gl);
    // After the commands that fill the buffer of `slot`: fences them.
    void submit(QOpenGLFunctions_4_3_Core& gl, int slot);

    GLuint buffer(int slot) const { return slots_[std::size_t(slot)].buffer; }
    std::size_t bytes() const { return bytes_; }
    // Buffers filled and not read back yet.
    int inFlight() const;

private:
    struct Slot {
        GLuint buffer = 0;
        GLsync fence = nullptr;
        std::uint64_t order = 0;
    };

    std::size_t bytes_;
    std::array<Slot, count> slots_{};
    std::uint64_t submitted_ = 0;
};
