/*
 * Draws passes over a whole target with one triangle that has no vertex data. `prepare` must have
 * run before any of them, as they use its programs and vertex array. `fade` works on whatever
 * framebuffer and viewport are bound, while `composite` sets its own and leaves its viewport
 * behind.
 */
#include "app/visuals/ScreenPass.h"

#include <QOpenGLFunctions_4_3_Core>

void ScreenPass::prepare(QOpenGLFunctions_4_3_Core& gl, const VisualsShaders::Sources& sources) {
    // The vertex array is made last, so it also tells that both programs were built: after a throw
    // it is still 0 and the next call tries again.
    if (vertexArray_) return;
    fade_ = VisualsShaders::program({{QOpenGLShader::Vertex, {QStringLiteral("screen.vert")}},
                                     {QOpenGLShader::Fragment, {QStringLiteral("fade.frag")}}},
                                    {}, sources);
    composite_ = VisualsShaders::program({{QOpenGLShader::Vertex, {QStringLiteral("screen.vert")}},
                                          {QOpenGLShader::Fragment, {QStringLiteral("composite.frag")}}},
                                         {}, sources);
    gl.glGenVertexArrays(1, &vertexArray_);
}

void ScreenPass::release(QOpenGLFunctions_4_3_Core& gl) {
    fade_.reset();
    composite_.reset();
    if (vertexArray_) gl.glDeleteVertexArrays(1, &vertexArray_);
    vertexArray_ = 0;
}

void ScreenPass::drawTriangle(QOpenGLFunctions_4_3_Core& gl) {
    // A core profile draws nothing without a vertex array bound, even when no attributes are read.
    gl.glBindVertexArray(vertexArray_);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    gl.glBindVertexArray(0);
}

void ScreenPass::fade(QOpenGLFunctions_4_3_Core& gl, float kept) {
    fade_->bind();
    gl.glEnable(GL_BLEND);
    gl.glBlendColor(kept, kept, kept, 1);
    gl.glBlendEquation(GL_FUNC_ADD);
    // The colour becomes the stored colour times `kept`: 0.8 with a `kept` of 0.9 turns into 0.72.
    // Alpha is not faded but replaced by the shader's.
    gl.glBlendFuncSeparate(GL_ZERO, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
    drawTriangle(gl);
    gl.glDisable(GL_BLEND);
    fade_->release();
}

void ScreenPass::composite(QOpenGLFunctions_4_3_Core& gl, GLuint light, GLuint glow, float glowAmount, GLuint framebuffer,
                           QSize size) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.glViewport(0, 0, size.width(), size.height());
    gl.glDisable(GL_BLEND);
    composite_->bind();
    // The samplers take texture unit numbers, which must match the units bound below: 0 for the
    // light, 1 for the glow.
    composite_->setUniformValue("light", 0);
    composite_->setUniformValue("glow", 1);
    composite_->setUniformValue("glowAmount", glowAmount);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, light);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, glow);
    drawTriangle(gl);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    composite_->release();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
