/*
 * Resamples a texture in two draws of one shader, first along x into an intermediate texture, then
 * along y into the target. `prepare` must have succeeded before `scale`, which uses the program
 * unchecked; `release` returns to the empty state, from which `prepare` can build again.
 */
#include "app/visuals/LanczosScaler.h"

#include "app/visuals/VisualsShaders.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>

void LanczosScaler::prepare(QOpenGLFunctions_4_3_Core& gl) {
    if (program_) return;
    // When this throws, `program_` stays null and no vertex array is made, so the next call tries
    // again.
    program_ = VisualsShaders::program(QStringLiteral("screen.vert"), QStringLiteral("lanczos.frag"));
    gl.glGenVertexArrays(1, &vertexArray_);
}

void LanczosScaler::scale(QOpenGLFunctions_4_3_Core& gl, GLuint source, QSize sourceSize, GLuint target, QSize targetSize) {
    const QSize across(targetSize.width(), sourceSize.height());
    // Only the target's width and the source's height matter here: 1920×1080 into 480×270 needs
    // 480×1080. Storage from glTexStorage2D cannot be resized, so a new size means a new texture,
    // attached to the same framebuffer.
    if (across != acrossSize_) {
        if (acrossTexture_) gl.glDeleteTextures(1, &acrossTexture_);
        if (!acrossFramebuffer_) gl.glGenFramebuffers(1, &acrossFramebuffer_);
        gl.glGenTextures(1, &acrossTexture_);
        gl.glBindTexture(GL_TEXTURE_2D, acrossTexture_);
        gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, across.width(), across.height());
        gl.glBindFramebuffer(GL_FRAMEBUFFER, acrossFramebuffer_);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, acrossTexture_, 0);
        acrossSize_ = across;
    }
    program_->bind();
    program_->setUniformValue("source", 0);
    gl.glBindVertexArray(vertexArray_);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_SCISSOR_TEST);

    gl.glBindFramebuffer(GL_FRAMEBUFFER, acrossFramebuffer_);
    gl.glViewport(0, 0, across.width(), across.height());
    gl.glBindTexture(GL_TEXTURE_2D, source);
    pass(gl, true, float(sourceSize.width()) / float(targetSize.width()));

    gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
    gl.glViewport(0, 0, targetSize.width(), targetSize.height());
    gl.glBindTexture(GL_TEXTURE_2D, acrossTexture_);
    pass(gl, false, float(sourceSize.height()) / float(targetSize.height()));

    // Bindings go to 0, not back to what they were, and blending, depth and scissor tests stay
    // off; the caller sets what it needs next.
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindVertexArray(0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    program_->release();
}

void LanczosScaler::pass(QOpenGLFunctions_4_3_Core& gl, bool across, float ratio) {
    gl.glUniform2i(program_->uniformLocation("axis"), across ? 1 : 0, across ? 0 : 1);
    program_->setUniformValue("ratio", ratio);
    // Enlarging keeps the filter at its normal width: a ratio of 0.5 gives 1, 4 gives 4 and 40 is
    // held at 32.
    program_->setUniformValue("widen", std::clamp(ratio, 1.0f, maxWiden));
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
}

void LanczosScaler::release(QOpenGLFunctions_4_3_Core& gl) {
    program_.reset();
    if (vertexArray_) gl.glDeleteVertexArrays(1, &vertexArray_);
    if (acrossTexture_) gl.glDeleteTextures(1, &acrossTexture_);
    if (acrossFramebuffer_) gl.glDeleteFramebuffers(1, &acrossFramebuffer_);
    vertexArray_ = acrossTexture_ = acrossFramebuffer_ = 0;
    acrossSize_ = {};
}
