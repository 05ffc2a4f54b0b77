/*
 * Keeps a small ring of buffers that cycle between being filled by the GPU and read by the
 * processor. A slot's fence is its whole state: set means in flight, null means free. acquire
 * picks a free slot, the caller issues the commands that fill its buffer, and submit fences them;
 * collect later polls, maps what has finished and leaves those slots free again.
 */
#include "app/visuals/FencedBuffers.h"

#include "app/visuals/GpuFences.h"

#include <QOpenGLFunctions_4_3_Core>

void FencedBuffers::prepare(QOpenGLFunctions_4_3_Core& gl) {
    for (Slot& slot : slots_) {
        // Buffers that exist are kept, so acquire can call this each time at little cost.
        if (slot.buffer) continue;
        gl.glGenBuffers(1, &slot.buffer);
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, slot.buffer);
        gl.glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(bytes_), nullptr, GL_DYNAMIC_READ);
        gl.glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
}

void FencedBuffers::release(QOpenGLFunctions_4_3_Core& gl) {
    for (Slot& slot : slots_) {
        if (slot.fence) gl.glDeleteSync(slot.fence);
        if (slot.buffer) gl.glDeleteBuffers(1, &slot.buffer);
        // Zeroed handles let a second release do nothing and a later prepare make the buffers
        // anew.
        slot = Slot{};
    }
}

void FencedBuffers::collect(QOpenGLFunctions_4_3_Core& gl, const Read& read) {
    // takeFinished clears the fence of the slot it returns, so the loop moves on to the next
    // oldest and ends at the first one still running.
    while (Slot* oldest = GpuFences::takeFinished(gl, slots_)) {
        gl.glBindBuffer(GL_COPY_READ_BUFFER, oldest->buffer);
        if (const void* bytes = gl.glMapBufferRange(GL_COPY_READ_BUFFER, 0, GLsizeiptr(bytes_), GL_MAP_READ_BIT)) {
            read(static_cast<const std::byte*>(bytes));
            gl.glUnmapBuffer(GL_COPY_READ_BUFFER);
        }
        gl.glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
}

std::optional<int> FencedBuffers::acquire(QOpenGLFunctions_4_3_Core& gl) {
    prepare(gl);
    // Taking a slot does not mark it: until submit sets its fence, another acquire returns the
    // same slot.
    for (int i = 0; i < count; ++i)
        if (!slots_[std::size_t(i)].fence) return i;
    return std::nullopt;
}

void FencedBuffers::submit(QOpenGLFunctions_4_3_Core& gl, int slot) {
    Slot& filled = slots_[std::size_t(slot)];
    if (filled.fence) gl.glDeleteSync(filled.fence);
    filled.fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The growing number tells takeFinished which slot was filled first, since slot positions say
    // nothing about age once they are reused.
    filled.order = ++submitted_;
    // Sends the commands on, so that a later poll finds the fence signalled.
    gl.glFlush();
}

int FencedBuffers::inFlight() const {
    int flying = 0;
    for (const Slot& slot : slots_) flying += slot.fence ? 1 : 0;
    return flying;
}
