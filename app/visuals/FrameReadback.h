#pragma once

#include <QSize>
#include <qopengl.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

class QOpenGLFunctions_4_3_Core;

// Reads frames back from the GPU for frame sharing without ever waiting for it: each frame is
// read into one of three pixel buffers behind a fence, and handed out a frame or more later,
// once its fence has signalled. When all three are still in flight, the frame is not read.
// The thread that draws, the visuals' context current.
class FrameReadback {
public:
    // Where the pixels of a finished read are: 8-bit RGBA rows of `size.width()` × 4 bytes,
    // the bottom row first (OpenGL's order).
    using Publish = std::function<void(const std::byte* pixels, QSize size)>;

    FrameReadback() = default;
    FrameReadback(const FrameReadback&) = delete;
    FrameReadback& operator=(const FrameReadback&) = delete;

    // Hands every finished read to `publish`, oldest first.
    void collect(QOpenGLFunctions_4_3_Core& gl, const Publish& publish);
    // Starts reading the colour of `framebuffer` (`size` pixels); false when no pixel buffer
    // was free.
    bool capture(QOpenGLFunctions_4_3_Core& gl, GLuint framebuffer, QSize size);
    // Forgets the reads in flight (nobody listens any more).
    void discard(QOpenGLFunctions_4_3_Core& gl);
    void release(QOpenGLFunctions_4_3_Core& gl);

    // Frames read back so far.
    std::uint64_t captured() const { return captured_; }

private:
    struct Slot {
        GLuint buffer = 0;
        std::size_t bytes = 0;   // the buffer's size
        GLsync fence = nullptr;  // while a read is in flight
        QSize size;              // of the frame in flight
        std::uint64_t order = 0;
    };

    std::array<Slot, 3> slots_{};
    std::uint64_t captured_ = 0;
};
