/*
 * Draws every frame through one framebuffer while the texture behind it changes: `prepare`
 * attaches the texture `frame_` hands out, `finish` ends the write, and `release` deletes the
 * framebuffer name.
 */
#include "app/visuals/VisualsDrawable.h"

#include <QOpenGLFunctions_4_3_Core>

void VisualsDrawable::prepare(QOpenGLFunctions_4_3_Core& gl, QSize pixels) {
    pixels = pixels.expandedTo({1, 1});
    // Generated once and kept; `release` sets the name back to 0, so a later `prepare` makes a new
    // one.
    if (!framebuffer_) gl.glGenFramebuffers(1, &framebuffer_);
    const SharedTexture::Target target = frame_.beginWrite(gl, pixels);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    // Only a newly made texture is cleared; a reused one keeps its earlier pixels here.
    if (target.made) {
        gl.glViewport(0, 0, pixels.width(), pixels.height());
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void VisualsDrawable::finish(QOpenGLFunctions_4_3_Core& gl) { frame_.endWrite(gl); }

void VisualsDrawable::release(QOpenGLFunctions_4_3_Core& gl) {
    frame_.release(gl);
    if (framebuffer_) gl.glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
}
