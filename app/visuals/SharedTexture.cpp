#include "app/visuals/SharedTexture.h"

#include <QOpenGLFunctions_4_3_Core>

namespace {

// Replaces `fence` by a new one after the commands issued so far, and sends them on, so that
// another context's wait on it can end.
void fenceAfterIssued(QOpenGLFunctions_4_3_Core& gl, GLsync& fence) {
    if (fence) gl.glDeleteSync(fence);
    fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl.glFlush();
}

}  // namespace

bool SharedTexture::resize(QOpenGLFunctions_4_3_Core& gl, QSize pixels) {
    if (texture_ && pixels == size_) return false;
    if (texture_) gl.glDeleteTextures(1, &texture_);
    gl.glGenTextures(1, &texture_);
    gl.glBindTexture(GL_TEXTURE_2D, texture_);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, pixels.width(), pixels.height());
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    size_ = pixels;
    drawn_ = false;
    return true;
}

void SharedTexture::beginWrite(QOpenGLFunctions_4_3_Core& gl) {
    if (!read_) return;
    gl.glWaitSync(read_, 0, GL_TIMEOUT_IGNORED);
    gl.glDeleteSync(read_);
    read_ = nullptr;
}

void SharedTexture::endWrite(QOpenGLFunctions_4_3_Core& gl) {
    fenceAfterIssued(gl, written_);
    drawn_ = true;
}

void SharedTexture::release(QOpenGLFunctions_4_3_Core& gl) {
    if (texture_) gl.glDeleteTextures(1, &texture_);
    if (written_) gl.glDeleteSync(written_);
    if (read_) gl.glDeleteSync(read_);
    texture_ = 0;
    written_ = read_ = nullptr;
    size_ = {};
    drawn_ = false;
}

bool SharedTexture::beginRead(QOpenGLFunctions_4_3_Core& gl) {
    if (!texture_ || !drawn_) return false;
    if (written_) gl.glWaitSync(written_, 0, GL_TIMEOUT_IGNORED);
    return true;
}

void SharedTexture::endRead(QOpenGLFunctions_4_3_Core& gl) { fenceAfterIssued(gl, read_); }
