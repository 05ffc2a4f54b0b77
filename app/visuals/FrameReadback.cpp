/*
 * Moves rendered frames to the processor through pixel pack buffers, with a fence per slot telling
 * whether its read is still running. capture starts a copy into a free slot and returns at once; a
 * later collect polls the fences in order of capture, maps the finished buffers and passes their
 * pixels on. A slot becomes free again when its fence is cleared, by collect or by discard, while
 * its buffer stays allocated for the next frame.
 */
#include "app/visuals/FrameReadback.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>

void FrameReadback::collect(QOpenGLFunctions_4_3_Core& gl, const Publish& publish) {
    while (true) {
        // The oldest read in flight; later reads finish later still.
        Slot* oldest = nullptr;
        for (Slot& slot : slots_)
            if (slot.fence && (!oldest || slot.order < oldest->order)) oldest = &slot;
        if (!oldest) return;
        // A timeout of 0 only polls. The flush bit sends pending commands on, so that the fence
        // can signal at some later poll.
        const GLenum state = gl.glClientWaitSync(oldest->fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        // A fence that has not signalled keeps its slot in flight, and the next collect asks
        // again.
        if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return;
        gl.glDeleteSync(oldest->fence);
        oldest->fence = nullptr;
        // The size stored at capture counts here, as frames captured since may have another one.
        const std::size_t bytes = std::size_t(oldest->size.width()) * oldest->size.height() * 4;
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, oldest->buffer);
        if (const void* pixels = gl.glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(bytes), GL_MAP_READ_BIT)) {
            publish(static_cast<const std::byte*>(pixels), oldest->size);
            gl.glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
}

bool FrameReadback::capture(QOpenGLFunctions_4_3_Core& gl, GLuint framebuffer, QSize size) {
    const auto free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& slot) { return !slot.fence; });
    if (free == slots_.end()) return false;
    Slot& slot = *free;
    // Four bytes a pixel: a frame of 1920 × 1080 takes 8,294,400 bytes.
    const std::size_t bytes = std::size_t(size.width()) * size.height() * 4;
    if (!slot.buffer) gl.glGenBuffers(1, &slot.buffer);
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, slot.buffer);
    // Storage is allocated anew only when the byte count changes, so frames of a steady size reuse
    // it.
    if (slot.bytes != bytes) {
        gl.glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
        slot.bytes = bytes;
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // With a pack buffer bound, the null pointer is an offset of 0 into that buffer, so the call
    // queues a copy instead of waiting for the pixels.
    gl.glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Placed after the read, so its signal means that the pixels have arrived in the buffer.
    slot.fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    slot.size = size;
    slot.order = ++captured_;
    return true;
}

// Only the fences go: the buffers and their sizes stay, so capture can start again without
// allocating.
void FrameReadback::discard(QOpenGLFunctions_4_3_Core& gl) {
    for (Slot& slot : slots_)
        if (slot.fence) {
            gl.glDeleteSync(slot.fence);
            slot.fence = nullptr;
        }
}

void FrameReadback::release(QOpenGLFunctions_4_3_Core& gl) {
    discard(gl);
    for (Slot& slot : slots_) {
        if (slot.buffer) gl.glDeleteBuffers(1, &slot.buffer);
        slot = Slot{};
    }
}
