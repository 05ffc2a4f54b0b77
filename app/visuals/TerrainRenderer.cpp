/*
 * Moves a grid of levels towards the camera's brightness in a compute pass, draws it as blended
 * ridgelines into an off-screen light, then blurs that light and composites it into the drawable.
 * The constructor makes the programs, the levels and the uniform buffer; `draw` takes the camera
 * image, lets the frame state work out the uniforms, and runs the passes in turn. The levels
 * texture links one frame to the next, since the compute pass both reads and writes it. The
 * destructor too needs the visuals' context current.
 */
#include "app/visuals/TerrainRenderer.h"

#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsFailure.h"
#include "app/visuals/VisualsHost.h"

#include <QCoreApplication>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>

#include <cstdint>

namespace {

// Each shader stage is built from `wheelPiece`, this piece and its own file, in that order.
const QString programPiece = QStringLiteral("terrain-program.glsl");
const QString wheelPiece = QStringLiteral("color-wheel.glsl");

// A one-channel texture of `width` × `height`, sampled linearly and clamped to its edges.
GLuint brightnessTexture(QOpenGLFunctions_4_3_Core& gl, int width, int height, const void* pixels) {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // The rows are packed without padding; at the default alignment of 4, a 5-pixel row would be
    // read as 8 bytes and skew the image. The default is put back below.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace

TerrainRenderer::TerrainRenderer(VisualsHost& host, std::function<TerrainSettings()> drawn, std::shared_ptr<LatestFrame> frames,
                                 const VisualsShaders::Sources& sources)
    : gl_(host.gl()), drawn_(std::move(drawn)), frames_(std::move(frames)) {
    QOpenGLFunctions_4_3_Core& gl = gl_;
    try {
        heights_ = VisualsShaders::program(
            {{QOpenGLShader::Compute, {wheelPiece, programPiece, QStringLiteral("terrain-heights.comp")}}}, {}, sources);
        ridges_ = VisualsShaders::program({{QOpenGLShader::Vertex, {wheelPiece, programPiece, QStringLiteral("ridge.vert")}},
                                           {QOpenGLShader::Fragment, {wheelPiece, programPiece, QStringLiteral("ridge.frag")}}},
                                          {}, sources);
        screen_.prepare(gl, sources);
        blur_.prepare(gl, sources);
    } catch (...) {
        // The destructor does not run when the constructor throws, so what these two may already
        // hold in the context is released here; the programs go with their `unique_ptr`s.
        screen_.release(gl);
        blur_.release(gl);
        throw;
    }
    // Clears errors left by earlier calls, so the check at the end sees those of the calls below.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    gl.glGenTextures(1, &levels_);
    gl.glBindTexture(GL_TEXTURE_2D, levels_);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32F, levelColumns, levelRows);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    // Every level starts at 0.
    GLuint clearing = 0;
    gl.glGenFramebuffers(1, &clearing);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, clearing);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, levels_, 0);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &clearing);
    const std::uint8_t black = 0;
    // Takes the camera's place when a frame has no image, so the sampler reads 0.
    blank_ = brightnessTexture(gl, 1, 1, &black);
    gl.glGenBuffers(1, &uniforms_);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, uniforms_);
    gl.glBufferData(GL_UNIFORM_BUFFER, sizeof(TerrainUniforms), nullptr, GL_DYNAMIC_DRAW);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    // Holds no attributes, but a core profile cannot draw without a vertex array bound.
    gl.glGenVertexArrays(1, &vertexArray_);
    if (gl.glGetError() != GL_NO_ERROR)
        throw VisualsFailure(QCoreApplication::translate("TerrainRenderer", "The terrain's levels could not be made.").toStdString());
}

TerrainRenderer::~TerrainRenderer() {
    heights_.reset();
    ridges_.reset();
    screen_.release(gl_);
    blur_.release(gl_);
    targets_.release(gl_);
    for (GLuint* texture : {&levels_, &blank_, &camera_})
        if (*texture) gl_.glDeleteTextures(1, texture);
    if (uniforms_) gl_.glDeleteBuffers(1, &uniforms_);
    if (vertexArray_) gl_.glDeleteVertexArrays(1, &vertexArray_);
}

// An image that is missing, empty or shorter than width × height bytes counts as none; 640 × 480
// needs 307,200. The texture of an earlier image is then kept for reuse, and `draw` binds `blank_`
// in its place.
std::optional<float> TerrainRenderer::takeCamera() {
    const std::shared_ptr<const CameraImage> image = frames_ ? frames_->buffer() : nullptr;
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->luma.size() < std::size_t(image->width) * std::size_t(image->height))
        return std::nullopt;
    QOpenGLFunctions_4_3_Core& gl = gl_;
    const QSize size(image->width, image->height);
    // Only a new size needs a new texture; otherwise the pixels are overwritten in place.
    if (!camera_ || cameraSize_ != size) {
        if (camera_) gl.glDeleteTextures(1, &camera_);
        camera_ = brightnessTexture(gl, size.width(), size.height(), image->luma.data());
        cameraSize_ = size;
    } else {
        gl.glBindTexture(GL_TEXTURE_2D, camera_);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_RED, GL_UNSIGNED_BYTE, image->luma.data());
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    return float(size.width()) / float(size.height());
}

void TerrainRenderer::draw(VisualsHost&, VisualsDrawable& drawable, double hostTime) {
    QOpenGLFunctions_4_3_Core& gl = gl_;
    // Read once, so the whole frame uses the same settings.
    const TerrainSettings settings = drawn_();
    const QSize size = drawable.size();
    targets_.prepare(gl, size);
    const std::optional<float> cameraAspect = takeCamera();
    last_ = state_.advance(settings, size.width(), size.height(), cameraAspect, hostTime);
    const TerrainDraw& d = last_;
    const TerrainUniforms& u = d.uniforms;
    gl.glBindBuffer(GL_UNIFORM_BUFFER, uniforms_);
    gl.glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(TerrainUniforms), &u);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniforms_);

    // The levels follow the image.
    heights_->bind();
    heights_->setUniformValue("camera", 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, cameraAspect ? camera_ : blank_);
    gl.glBindImageTexture(1, levels_, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
    // Counted in eights and rounded up, so a remainder gets a group too: 1001 samples give 126
    // groups where 1000 give 125.
    gl.glDispatchCompute((u.samples + 7) / 8, (u.rows + 7) / 8, 1);
    // The ridges sample what the compute pass has just stored, and the next frame's pass reads it
    // as an image; without the barrier either could see old levels.
    gl.glMemoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    gl.glBindImageTexture(1, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);

    // The rows, from the back, into a light cleared every frame.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, targets_.lightFramebuffer());
    gl.glViewport(0, 0, size.width(), size.height());
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glEnable(GL_BLEND);
    gl.glBlendEquation(GL_FUNC_ADD);
    // The source is added in full and what lies behind is kept by 1 − alpha: alpha 1 replaces it,
    // alpha 0 only adds light. With the depth test off, the order of the instances alone decides
    // what hides what.
    gl.glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    ridges_->bind();
    ridges_->setUniformValue("levelTexture", 0);
    gl.glBindTexture(GL_TEXTURE_2D, levels_);
    gl.glBindVertexArray(vertexArray_);
    // Four triangles for each stretch between two samples, with no vertex buffer behind them.
    gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 12, GLsizei(d.instances));
    gl.glBindVertexArray(0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glUseProgram(0);
    gl.glDisable(GL_BLEND);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);

    // Without glow the blur is skipped; the composite still runs, with an amount of 0.
    if (d.glowAmount > 0) blur_.blur(gl, targets_, d.glowSigma);
    screen_.composite(gl, targets_.light(), targets_.glow(), d.glowAmount, drawable.framebuffer(), size);
}
