/*
 * Turns the current look into one picture: the trail fades in the light target, the points are
 * added to it, and the glow and the composite bring it to the drawable. Each draw first collects
 * older point counts, from which LineFrameState places this frame, then counts its own points
 * between begin and end, so the framing lags the points it follows. The constructor chooses the
 * way of counting, and counting_ stays null where the point pass counts by itself.
 */
#include "app/visuals/LineRenderer.h"

#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsHost.h"

#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>

#include <array>
#include <cstdint>
#include <vector>

namespace {

// Shared by the drawing and the counting program, so both place a point by the same code.
const QStringList pointStage = {QStringLiteral("color-wheel.glsl"), QStringLiteral("line-program.glsl"),
                                QStringLiteral("line.vert")};

const QByteArray batchDefine = "#define QUAD_BATCH " + QByteArray::number(LineRenderer::quadBatch) + "\n";

}  // namespace

LineRenderer::LineRenderer(VisualsHost& host, std::function<LineFrame()> look)
    : LineRenderer(host, std::move(look), Options()) {}

LineRenderer::LineRenderer(VisualsHost& host, std::function<LineFrame()> look, Options options)
    : gl_(host.gl()), look_(std::move(look)) {
    GLint vertexStorage = 0;
    gl_.glGetIntegerv(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, &vertexStorage);
    // OpenGL 4.3 allows this limit to be 0, so the version alone does not settle which way to
    // count.
    const bool storage = vertexStorage > 0 && !options.countingPass;
    try {
        points_ = VisualsShaders::program({{QOpenGLShader::Vertex, pointStage},
                                           {QOpenGLShader::Fragment, {QStringLiteral("line.frag")}}},
                                          batchDefine + (storage ? "#define HISTOGRAM_STORAGE 1\n" : "#define HISTOGRAM_STORAGE 0\n"),
                                          options.sources);
        if (!storage)
            counting_ = VisualsShaders::program({{QOpenGLShader::Vertex, pointStage},
                                                 {QOpenGLShader::Fragment, {QStringLiteral("histogram.frag")}}},
                                                "#define HISTOGRAM_PASS 1\n", options.sources);
        screen_.prepare(gl_, options.sources);
        blur_.prepare(gl_, options.sources);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the two passes are released
        // here; the programs go with their unique_ptrs.
        screen_.release(gl_);
        blur_.release(gl_);
        throw;
    }
    histograms_.prepare(gl_, storage);
    gl_.glGenBuffers(1, &uniforms_);
    gl_.glBindBuffer(GL_UNIFORM_BUFFER, uniforms_);
    gl_.glBufferData(GL_UNIFORM_BUFFER, sizeof(LineUniforms), nullptr, GL_DYNAMIC_DRAW);
    gl_.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // Two triangles a quad, corners 0 1 2 3 as x + 2y.
    std::vector<std::uint16_t> indices;
    indices.reserve(std::size_t(quadBatch) * 6);
    // Quad 1 gives 4 5 6 6 5 7, and the last of the 1024 quads ends at 4095, which fits 16 bits.
    for (std::uint16_t quad = 0; quad < quadBatch; ++quad)
        for (const std::uint16_t corner : std::array<std::uint16_t, 6>{0, 1, 2, 2, 1, 3})
            indices.push_back(std::uint16_t(4 * quad + corner));
    gl_.glGenVertexArrays(1, &vertexArray_);
    gl_.glBindVertexArray(vertexArray_);
    gl_.glGenBuffers(1, &quadIndices_);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, quadIndices_);
    gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(std::uint16_t)), indices.data(), GL_STATIC_DRAW);
    // The vertex array remembers its index buffer, so it is unbound first; the other order would
    // detach the indices from it.
    gl_.glBindVertexArray(0);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

LineRenderer::~LineRenderer() {
    points_.reset();
    counting_.reset();
    screen_.release(gl_);
    blur_.release(gl_);
    targets_.release(gl_);
    histograms_.release(gl_);
    if (uniforms_) gl_.glDeleteBuffers(1, &uniforms_);
    if (vertexArray_) gl_.glDeleteVertexArrays(1, &vertexArray_);
    if (quadIndices_) gl_.glDeleteBuffers(1, &quadIndices_);
}

void LineRenderer::draw(VisualsHost&, VisualsDrawable& drawable, double hostTime) {
    QOpenGLFunctions_4_3_Core& gl = gl_;
    const LineFrame frame = look_();
    const QSize size = drawable.size();
    targets_.prepare(gl, size);
    // Runs before advance so that the framing uses the newest counts that have come back.
    histograms_.collect(gl);
    last_ = state_.advance(frame, size.width(), size.height(), hostTime, histograms_.latest());
    const LineDraw& d = last_;

    const bool counted = histograms_.begin(gl);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, uniforms_);
    gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(LineUniforms), &d.uniforms);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms_);

    // The light: the trail's share of the frames before, then the points added.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, targets_.lightFramebuffer());
    gl.glViewport(0, 0, size.width(), size.height());
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_SCISSOR_TEST);
    screen_.fade(gl, d.kept);
    const auto vertices = GLsizei(std::min<std::uint64_t>(d.vertices, 0x7fffffff));
    if (vertices > 0) {
        gl.glEnable(GL_BLEND);
        gl.glBlendEquation(GL_FUNC_ADD);
        // Colours add to the light already there, while alpha is replaced by that of the last
        // point drawn.
        gl.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        points_->bind();
        points_->setUniformValue("targetSize", float(size.width()), float(size.height()));
        gl.glBindVertexArray(vertexArray_);
        // Rounded up to whole instances: 2500 points take (2500 + 1023) / 1024 = 3 instances, or
        // 3072 quads.
        gl.glDrawElementsInstanced(GL_TRIANGLES, 6 * quadBatch, GL_UNSIGNED_SHORT, nullptr, (vertices + quadBatch - 1) / quadBatch);
        if (counting_ && counted) {
            // Replaces the light target and its viewport, so the light must be finished by now.
            // The vertex array and the uniform block stay bound for this draw, which has four
            // instances, as many as the target has rows.
            histograms_.bindCountingTarget(gl);
            counting_->bind();
            gl.glDrawArraysInstanced(GL_POINTS, 0, vertices, 4);
        }
        gl.glBindVertexArray(0);
        gl.glUseProgram(0);
        gl.glDisable(GL_BLEND);
    }
    // Stands outside the branch because begin may have taken a slot or bound a buffer even when
    // there is nothing to draw.
    histograms_.end(gl);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);

    if (d.glowAmount > 0) blur_.blur(gl, targets_, d.glowSigma);
    screen_.composite(gl, targets_.light(), targets_.glow(), d.glowAmount, drawable.framebuffer(), size);
}
