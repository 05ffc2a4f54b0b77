#include "app/visuals/SharedTexture.h"

#include <QOpenGLFunctions_4_3_Core>

namespace {

// Waits on the calling thread until `fence` has signalled, then deletes it. A fence whose
// context went away without its commands reaching the GPU would never signal: after two seconds
// it is given up.
void awaitAndDelete(QOpenGLFunctions_4_3_Core& gl, GLsync fence) {
    if (!fence) return;
    constexpr GLuint64 step = 100'000'000;  // nanoseconds
    for (int i = 0; i < 20; ++i) {
        const GLenum state = gl.glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, step);
        if (state == GL_ALREADY_SIGNALED || state == GL_CONDITION_SATISFIED || state == GL_WAIT_FAILED) break;
    }
    gl.glDeleteSync(fence);
}

}  // namespace

SharedTexture::Target SharedTexture::beginWrite(QOpenGLFunctions_4_3_Core& gl, QSize pixels) {
    GLsync read = nullptr;
    {
        std::lock_guard lock(mutex_);
        writing_ = 0;
        while (writing_ == newest_ || writing_ == reading_) ++writing_;
        std::swap(read, slots_[std::size_t(writing_)].read);
    }
    awaitAndDelete(gl, read);
    Slot& slot = slots_[std::size_t(writing_)];
    Target target{slot.texture, false};
    if (!slot.texture || slot.size != pixels) {
        if (slot.texture) gl.glDeleteTextures(1, &slot.texture);
        gl.glGenTextures(1, &slot.texture);
        gl.glBindTexture(GL_TEXTURE_2D, slot.texture);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, pixels.width(), pixels.height());
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
        slot.size = pixels;
        target = {slot.texture, true};
    }
    writeTexture_ = slot.texture;
    writeSize_ = pixels;
    return target;
}

void SharedTexture::endWrite(QOpenGLFunctions_4_3_Core& gl) {
    if (writing_ < 0) return;
    // The view's context reads the texture as soon as it is the newest: it must be whole.
    awaitAndDelete(gl, gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    std::lock_guard lock(mutex_);
    newest_ = writing_;
    writing_ = -1;
}

void SharedTexture::release(QOpenGLFunctions_4_3_Core& gl) {
    std::lock_guard lock(mutex_);
    for (Slot& slot : slots_) {
        if (slot.texture) gl.glDeleteTextures(1, &slot.texture);
        if (slot.read) gl.glDeleteSync(slot.read);
        slot = {};
    }
    newest_ = reading_ = writing_ = -1;
    writeTexture_ = 0;
    writeSize_ = {};
}

GLuint SharedTexture::beginRead() {
    std::lock_guard lock(mutex_);
    if (newest_ < 0) return 0;
    reading_ = newest_;
    return slots_[std::size_t(reading_)].texture;
}

void SharedTexture::endRead(QOpenGLFunctions_4_3_Core& gl) {
    // Sent on at once, so the drawing side's wait on it can end.
    GLsync read = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.glFlush();
    std::lock_guard lock(mutex_);
    if (reading_ < 0) {
        gl.glDeleteSync(read);
        return;
    }
    std::swap(read, slots_[std::size_t(reading_)].read);
    if (read) gl.glDeleteSync(read);  // an earlier read of the same frame, done before this one
    reading_ = -1;
}
