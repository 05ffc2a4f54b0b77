/*
 * Blurs in two one-dimensional passes, which cost far fewer fetches than a square kernel of the
 * same reach. taps computes the kernel on the processor, blur uploads it once for both passes, and
 * pass draws one triangle over the target for each direction. prepare must have succeeded before
 * blur, which uses the program unchecked.
 */
#include "app/visuals/GaussianBlur.h"

#include "app/visuals/LightTargets.h"

#include <QOpenGLFunctions_4_3_Core>

#include <algorithm>
#include <cmath>

GaussianBlur::Taps GaussianBlur::taps(float sigma) {
    sigma = std::max(sigma, 1e-3f);
    // Beyond the centre each tap covers two texels, so a reach of 190 needs 95 taps and the
    // centre, just what maxTaps allows.
    const int reach = std::min(static_cast<int>(std::ceil(3.0f * sigma)), 2 * (maxTaps - 1));
    std::vector<double> weight(std::size_t(reach) + 1);
    double total = 0;
    for (int j = 0; j <= reach; ++j) {
        weight[std::size_t(j)] = std::exp(-double(j) * j / (2.0 * sigma * sigma));
        // Weights off the centre count twice, as each is applied on both sides.
        total += j == 0 ? weight[0] : 2 * weight[std::size_t(j)];
    }
    Taps made;
    made.offsets.push_back(0);
    made.weights.push_back(float(weight[0] / total));
    for (int j = 1; j <= reach; j += 2) {
        const double a = weight[std::size_t(j)];
        const double b = j + 1 <= reach ? weight[std::size_t(j) + 1] : 0.0;
        // Sampling between texels j and j + 1 at their weighted mean makes linear filtering return
        // both in the right proportion. For σ = 1 the reach is 3: texels 1 and 2 weigh 0.607 and
        // 0.135, giving offset 1.18 and weight 0.296 after division by the total of 2.506. Texel 3
        // has no partner and stays at offset 3.
        made.offsets.push_back(float((j * a + (j + 1) * b) / (a + b)));
        made.weights.push_back(float((a + b) / total));
    }
    return made;
}

void GaussianBlur::prepare(QOpenGLFunctions_4_3_Core& gl, const VisualsShaders::Sources& sources) {
    if (program_) return;
    // The shader's array size comes from maxTaps, so it matches the limit that taps keeps. When
    // building throws, program_ stays null and the next prepare tries again.
    program_ = VisualsShaders::program({{QOpenGLShader::Vertex, {QStringLiteral("screen.vert")}},
                                        {QOpenGLShader::Fragment, {QStringLiteral("blur.frag")}}},
                                       QByteArray("#define MAX_TAPS ") + QByteArray::number(maxTaps) + '\n', sources);
    gl.glGenVertexArrays(1, &vertexArray_);
}

void GaussianBlur::release(QOpenGLFunctions_4_3_Core& gl) {
    program_.reset();
    if (vertexArray_) gl.glDeleteVertexArrays(1, &vertexArray_);
    vertexArray_ = 0;
}

void GaussianBlur::blur(QOpenGLFunctions_4_3_Core& gl, const LightTargets& targets, float sigma) {
    const Taps made = taps(sigma);
    const QSize size = targets.size();
    program_->bind();
    program_->setUniformValue("source", 0);
    gl.glUniform1i(program_->uniformLocation("taps"), GLint(made.offsets.size()));
    gl.glUniform1fv(program_->uniformLocation("offsets"), GLsizei(made.offsets.size()), made.offsets.data());
    gl.glUniform1fv(program_->uniformLocation("weights"), GLsizei(made.weights.size()), made.weights.data());
    gl.glDisable(GL_BLEND);
    gl.glViewport(0, 0, size.width(), size.height());
    gl.glBindVertexArray(vertexArray_);
    gl.glActiveTexture(GL_TEXTURE0);
    // One texel across, as a share of the width. The second pass reads what this one wrote to the
    // scratch target, so their order matters.
    pass(gl, targets.light(), targets.scratchFramebuffer(), 1.0f / float(size.width()), 0);
    pass(gl, targets.scratch(), targets.glowFramebuffer(), 0, 1.0f / float(size.height()));
    gl.glBindVertexArray(0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    program_->release();
}

void GaussianBlur::pass(QOpenGLFunctions_4_3_Core& gl, GLuint source, GLuint target, float dx, float dy) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
    gl.glBindTexture(GL_TEXTURE_2D, source);
    gl.glUniform2f(program_->uniformLocation("direction"), dx, dy);
    gl.glDrawArrays(GL_TRIANGLES, 0, 3);
}
