/*
 * Makes, clears and frees three equal render targets as one set. `prepare` is cheap to call for
 * every frame, since it returns early while the size holds; otherwise it releases the old set and
 * builds a new one. `size_` is set only after all three succeed, and a failure leaves the object
 * empty.
 */
#include "app/visuals/LightTargets.h"

#include "app/visuals/VisualsFailure.h"

#include <QCoreApplication>
#include <QOpenGLFunctions_4_3_Core>

bool LightTargets::prepare(QOpenGLFunctions_4_3_Core& gl, QSize pixels) {
    // An empty size becomes 1×1, because texture storage needs at least one pixel each way. The
    // comparison below uses the raised size, so repeated 0×0 calls do not rebuild.
    pixels = pixels.expandedTo({1, 1});
    if (textures_[0] && pixels == size_) return false;
    release(gl);
    // Drains errors left by earlier GL calls, so that the check in the loop reports only what
    // happened here.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    gl.glGenTextures(3, textures_);
    gl.glGenFramebuffers(3, framebuffers_);
    const GLfloat black[4] = {0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        gl.glBindTexture(GL_TEXTURE_2D, textures_[i]);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, pixels.width(), pixels.height());
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Clamping to the border makes reads outside the texture return `black`, rather than
        // smearing the edge pixels outwards.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        gl.glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, black);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[i], 0);
        const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
        const GLenum error = gl.glGetError();
        if (status != GL_FRAMEBUFFER_COMPLETE || error != GL_NO_ERROR) {
            gl.glBindTexture(GL_TEXTURE_2D, 0);
            gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            // Frees all three names, including those the loop had not reached, before throwing;
            // the next `prepare` then starts afresh.
            release(gl);
            throw VisualsFailure(QCoreApplication::translate("LightTargets",
                                                             "The visuals could not make their %1 × %2 render targets "
                                                             "(OpenGL error 0x%3, framebuffer status 0x%4).")
                                     .arg(pixels.width())
                                     .arg(pixels.height())
                                     .arg(error, 0, 16)
                                     .arg(status, 0, 16)
                                     .toStdString());
        }
        gl.glViewport(0, 0, pixels.width(), pixels.height());
        gl.glClearColor(0, 0, 0, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    size_ = pixels;
    return true;
}

void LightTargets::release(QOpenGLFunctions_4_3_Core& gl) {
    // The names are generated three at a time, so the first one stands for the whole set.
    if (textures_[0]) gl.glDeleteTextures(3, textures_);
    if (framebuffers_[0]) gl.glDeleteFramebuffers(3, framebuffers_);
    for (int i = 0; i < 3; ++i) textures_[i] = framebuffers_[i] = 0;
    size_ = {};
}
