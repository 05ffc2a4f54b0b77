#pragma once

#include <QOpenGLFunctions_4_3_Core>

// Polling of the fences behind the visuals' read-backs, which never wait for the GPU.
namespace GpuFences {

// The oldest of `slots` in flight (a `fence` set, the lowest `order`) once its fence has
// signalled: the fence is deleted and cleared, and the slot returned to be read. None while
// nothing is in flight or the oldest is still running; later ones finish later still, so they
// are not looked at.
template <class Slots>
typename Slots::value_type* takeFinished(QOpenGLFunctions_4_3_Core& gl, Slots& slots) {
    typename Slots::value_type* oldest = nullptr;
    for (auto& slot : slots)
        if (slot.fence && (!oldest || slot.order < oldest->order)) oldest = &slot;
    if (!oldest) return nullptr;
    const GLenum state = gl.glClientWaitSync(oldest->fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) return nullptr;
    gl.glDeleteSync(oldest->fence);
    oldest->fence = nullptr;
    return oldest;
}

}  // namespace GpuFences
