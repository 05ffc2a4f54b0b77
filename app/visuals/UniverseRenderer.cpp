/*
 * Draws each frame in a fixed chain: advance the frame state, upload and step the simulation, fade
 * the kept light and add the discs, blur a half-size copy, composite both into the output, and
 * draw near discs over it once there is space. `last_` holds the frame's values and is read by
 * `drawDiscs` as well, so it must be set before any disc is drawn. The uniform and rule blocks
 * bound by the upload serve the kernels and both disc passes, and are unbound only at the end.
 * Making, drawing and destroying all need the GL context current.
 */
#include "app/visuals/UniverseRenderer.h"

#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsFailure.h"
#include "app/visuals/VisualsHost.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>

namespace {

// Both disc programs are built from this one vertex stage, so a change here reaches the soft and
// the sharp pass alike.
const QStringList discStage = {QStringLiteral("color-wheel.glsl"), QStringLiteral("universe-program.glsl"),
                               QStringLiteral("universe.vert")};

// Passes the C++ limit on to the shaders, so the size of the rule table is set in one place.
const QByteArray speciesDefine = "#define MAX_SPECIES " + QByteArray::number(UniverseRules::maxSpecies) + "\n";

// Half of a side for the glow, at least one pixel.
int half(int side) { return std::max(side / 2, 1); }

using ClipControl = void (*)(GLenum origin, GLenum depth);

// glClipControl where the driver has it (OpenGL 4.5 or ARB_clip_control). Without it the
// depths 0 … 1 land in the back half of the depth range, which orders them all the same.
ClipControl clipControl() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return nullptr;
    const QSurfaceFormat format = context->format();
    const bool offered = format.version() >= qMakePair(4, 5) || context->hasExtension("GL_ARB_clip_control");
    return offered ? reinterpret_cast<ClipControl>(context->getProcAddress("glClipControl")) : nullptr;
}

}  // namespace

UniverseRenderer::UniverseRenderer(VisualsHost& host, std::function<UniverseFrame()> look)
    : UniverseRenderer(host, std::move(look), Options()) {}

UniverseRenderer::UniverseRenderer(VisualsHost& host, std::function<UniverseFrame()> look, Options options)
    : gl_(host.gl()), look_(std::move(look)) {
    // A constructor that throws never reaches its destructor, so the parts whose `release` needs
    // `gl_` are released here. The programs are held by `unique_ptr` and go by themselves.
    try {
        simulation_.prepare(gl_, {options.sources, options.sumLanes});
        dots_ = VisualsShaders::program(
            {{QOpenGLShader::Vertex, discStage}, {QOpenGLShader::Fragment, {QStringLiteral("universe.frag")}}}, speciesDefine,
            options.sources);
        // The same sources as the soft discs, with `SHARP_PASS` selecting the other variant.
        sharp_ = VisualsShaders::program(
            {{QOpenGLShader::Vertex, discStage}, {QOpenGLShader::Fragment, {QStringLiteral("universe.frag")}}},
            speciesDefine + "#define SHARP_PASS 1\n", options.sources);
        composite_ = VisualsShaders::program({{QOpenGLShader::Vertex, {QStringLiteral("screen.vert")}},
                                              {QOpenGLShader::Fragment, {QStringLiteral("universe-composite.frag")}}},
                                             {}, options.sources);
        screen_.prepare(gl_, options.sources);
        blur_.prepare(gl_, options.sources);
    } catch (...) {
        simulation_.release(gl_);
        screen_.release(gl_);
        blur_.release(gl_);
        throw;
    }
    // A core profile draws nothing without a vertex array; `drawDiscs` fills this one in on each
    // call.
    gl_.glGenVertexArrays(1, &vertexArray_);
    gl_.glGenFramebuffers(1, &sharpFramebuffer_);
}

// The context must be current here, since GL names are deleted. The depth buffer, for one, exists
// only if a frame was ever drawn in space, hence the checks for 0.
UniverseRenderer::~UniverseRenderer() {
    dots_.reset();
    sharp_.reset();
    composite_.reset();
    simulation_.release(gl_);
    screen_.release(gl_);
    blur_.release(gl_);
    half_.release(gl_);
    if (light_) gl_.glDeleteTextures(1, &light_);
    if (lightFramebuffer_) gl_.glDeleteFramebuffers(1, &lightFramebuffer_);
    if (depths_) gl_.glDeleteRenderbuffers(1, &depths_);
    if (sharpFramebuffer_) gl_.glDeleteFramebuffers(1, &sharpFramebuffer_);
    if (vertexArray_) gl_.glDeleteVertexArrays(1, &vertexArray_);
}

void UniverseRenderer::prepareTargets(QSize size) {
    QOpenGLFunctions_4_3_Core& gl = gl_;
    // Stands before the early return, so the half-size targets are prepared every frame, even when
    // the full-size one is kept.
    half_.prepare(gl, {half(size.width()), half(size.height())});
    if (light_ && size == size_) return;
    // Storage from `glTexStorage2D` cannot be resized, so a new size needs a new texture and
    // framebuffer.
    if (light_) gl.glDeleteTextures(1, &light_);
    if (lightFramebuffer_) gl.glDeleteFramebuffers(1, &lightFramebuffer_);
    // Drops errors left by earlier calls; otherwise the check below could blame this target for
    // them.
    while (gl.glGetError() != GL_NO_ERROR) {
    }
    gl.glGenTextures(1, &light_);
    gl.glBindTexture(GL_TEXTURE_2D, light_);
    // Half floats hold sums above 1, which overlapping discs reach; an 8-bit target would clip
    // them.
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, size.width(), size.height());
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glGenFramebuffers(1, &lightFramebuffer_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, lightFramebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, light_, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glClearColor(0, 0, 0, 1);
    // New storage has undefined contents, and the first fade would carry them into the trail.
    // Clearing also means that a resize starts the trail anew from black.
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete || gl.glGetError() != GL_NO_ERROR)
        throw VisualsFailure(QCoreApplication::translate("UniverseRenderer", "The universe's light target could not be made.").toStdString());
    size_ = size;
}

void UniverseRenderer::drawDiscs(std::uint32_t tiles, std::uint32_t instances) {
    QOpenGLFunctions_4_3_Core& gl = gl_;
    gl.glBindVertexArray(vertexArray_);
    // The particle and its species step once every `tiles` instances.
    gl.glBindBuffer(GL_ARRAY_BUFFER, simulation_.particleBuffer());
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(UniverseStep::Particle), nullptr);
    // With 9 tiles, instances 0 to 8 read particle 0 and instances 9 to 17 read particle 1.
    gl.glVertexAttribDivisor(0, tiles);
    gl.glBindBuffer(GL_ARRAY_BUFFER, simulation_.speciesBuffer(gl, int(last_.uniforms.species)));
    gl.glEnableVertexAttribArray(1);
    // The integer variant hands the byte to the shader as an integer; `glVertexAttribPointer`
    // would convert it to a float.
    gl.glVertexAttribIPointer(1, 1, GL_UNSIGNED_BYTE, 1, nullptr);
    gl.glVertexAttribDivisor(1, tiles);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Both attributes advance by instance, so the six vertices of a disc's two triangles see the
    // same particle.
    gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 6, GLsizei(instances));
    gl.glBindVertexArray(0);
}

void UniverseRenderer::draw(VisualsHost&, VisualsDrawable& drawable, double hostTime) {
    QOpenGLFunctions_4_3_Core& gl = gl_;
    const UniverseFrame frame = look_();
    const QSize size = drawable.size();
    prepareTargets(size);
    // Must come before seeding and uploading, which take the world size and the uniforms from its
    // result.
    last_ = state_.advance(frame, size.width(), size.height(), hostTime);
    const UniverseDraw& d = last_;
    const UniverseUniforms& u = d.uniforms;
    // Seeding waits for the first draw because the box's width is the output's aspect, unknown in
    // the constructor.
    if (!seeded_) {
        simulation_.seed(gl, u.world[0], u.world[1]);
        seeded_ = true;
    }

    simulation_.upload(gl, u, d.rules);
    simulation_.step(gl, u);

    // The light: the trail's share of the frames before, then the discs added.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, lightFramebuffer_);
    gl.glViewport(0, 0, size.width(), size.height());
    gl.glDisable(GL_DEPTH_TEST);
    gl.glDisable(GL_SCISSOR_TEST);
    // Fading before adding leaves this frame's discs at full strength; they first lose light in
    // the next frame.
    screen_.fade(gl, d.kept);
    if (d.instances > 0) {
        gl.glEnable(GL_BLEND);
        gl.glBlendEquation(GL_FUNC_ADD);
        // Colour is summed with what is there, while alpha is replaced by the disc's own instead
        // of growing with each overlap.
        gl.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        dots_->bind();
        drawDiscs(u.tiles, d.instances);
        gl.glUseProgram(0);
        gl.glDisable(GL_BLEND);
    }

    // The glow, blurred at half size.
    if (d.glowAmount > 0) {
        const QSize halfSize = half_.size();
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, lightFramebuffer_);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, half_.lightFramebuffer());
        // The linear filter blends neighbouring pixels while shrinking the light to half size.
        gl.glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, halfSize.width(), halfSize.height(), GL_COLOR_BUFFER_BIT,
                             GL_LINEAR);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        blur_.blur(gl, half_, d.glowSigma);
    }

    gl.glBindFramebuffer(GL_FRAMEBUFFER, drawable.framebuffer());
    gl.glViewport(0, 0, size.width(), size.height());
    composite_->bind();
    // Samplers take texture unit numbers, not texture names: 0 and 1 match the units bound below.
    composite_->setUniformValue("light", 0);
    composite_->setUniformValue("glow", 1);
    composite_->setUniformValue("glowAmount", d.glowAmount);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, light_);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, half_.glow());
    screen_.drawTriangle(gl);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glUseProgram(0);

    // Near discs drawn sharp over the frame, the nearest in front, in depth 0 … 1.
    if (u.into > 0 && d.instances > 0) {
        // Made at the first frame in space, so a universe that stays flat needs no depth buffer;
        // remade when the size changes, to match the output.
        if (!depths_ || depthSize_ != size) {
            if (depths_) gl.glDeleteRenderbuffers(1, &depths_);
            gl.glGenRenderbuffers(1, &depths_);
            gl.glBindRenderbuffer(GL_RENDERBUFFER, depths_);
            gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32F, size.width(), size.height());
            gl.glBindRenderbuffer(GL_RENDERBUFFER, 0);
            depthSize_ = size;
        }
        gl.glBindFramebuffer(GL_FRAMEBUFFER, sharpFramebuffer_);
        // Attached afresh each frame, as the drawable is handed in per call. This framebuffer
        // pairs the output's colour with the renderer's own depth.
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, drawable.texture(), 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depths_);
        const ClipControl zeroToOne = clipControl();
        if (zeroToOne) zeroToOne(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_LESS);
        // `glClear` obeys the depth mask, so writing must be on before the clear to 1, the
        // farthest depth.
        gl.glDepthMask(GL_TRUE);
        gl.glClearDepth(1);
        gl.glClear(GL_DEPTH_BUFFER_BIT);
        gl.glEnable(GL_BLEND);
        gl.glBlendEquation(GL_FUNC_ADD);
        // Ordinary alpha blending for colour; the last two factors leave the output's alpha as the
        // composite wrote it.
        gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
        sharp_->bind();
        drawDiscs(u.tiles, d.instances);
        gl.glUseProgram(0);
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_DEPTH_TEST);
        // Puts back GL's default depth range, since this setting belongs to the context and would
        // affect later drawing.
        if (zeroToOne) zeroToOne(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Releases the blocks that `upload` left bound; this has to follow the last disc pass, which
    // still reads them.
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 1, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}
