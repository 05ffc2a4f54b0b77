/*
 * Carries a frame's point counts from the GPU to the CPU and reduces them to the spans used for
 * framing. A frame's passes run between begin, which takes a slot of the fenced buffers, and end,
 * which submits it; a later collect hands its bytes to read. Both ways of counting fill 2048
 * bytes, integers with storage and floats without, and storage_, set by prepare, tells the other
 * steps which path to take.
 */
#include "app/visuals/LineHistograms.h"

#include <QOpenGLFunctions_4_3_Core>

#include <cmath>
#include <cstring>
#include <span>

void LineHistograms::prepare(QOpenGLFunctions_4_3_Core& gl, bool storage) {
    storage_ = storage;
    buffers_.prepare(gl);
    if (storage_) {
        gl.glGenBuffers(1, &spare_);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, spare_);
        gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(buffers_.bytes()), nullptr, GL_DYNAMIC_DRAW);
        gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        return;
    }
    gl.glGenTextures(1, &countTexture_);
    gl.glBindTexture(GL_TEXTURE_2D, countTexture_);
    gl.glTexStorage2D(GL_TEXTURE_2D, 1, GL_R32F, LineFraming::bins, 4);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glGenFramebuffers(1, &countFramebuffer_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, countFramebuffer_);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, countTexture_, 0);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void LineHistograms::release(QOpenGLFunctions_4_3_Core& gl) {
    buffers_.release(gl);
    if (spare_) gl.glDeleteBuffers(1, &spare_);
    if (countTexture_) gl.glDeleteTextures(1, &countTexture_);
    if (countFramebuffer_) gl.glDeleteFramebuffers(1, &countFramebuffer_);
    spare_ = countTexture_ = countFramebuffer_ = 0;
    slot_.reset();
}

void LineHistograms::collect(QOpenGLFunctions_4_3_Core& gl) {
    buffers_.collect(gl, [this](const std::byte* bytes) { read(bytes); });
}

void LineHistograms::read(const std::byte* bytes) {
    if (storage_) {
        std::memcpy(counts_.data(), bytes, sizeof counts_);
    } else {
        // The counting target holds floats, so the sums are rounded back to whole counts.
        std::array<float, counters> sums;
        std::memcpy(sums.data(), bytes, sizeof sums);
        for (int i = 0; i < counters; ++i) counts_[std::size_t(i)] = std::uint32_t(std::lround(sums[std::size_t(i)]));
    }
    ++framesRead_;
    const std::span<const std::uint32_t, counters> all(counts_);
    const std::optional<LineFraming::Bounds> shown = LineFraming::span(all.first<256>());
    // Both halves need a span before latest_ changes, so its two spans come from the same frame;
    // counts_ and framesRead_ have already moved on.
    if (!shown) return;
    const std::optional<LineFraming::Bounds> drawn = LineFraming::span(all.last<256>());
    if (!drawn) return;
    latest_ = Spans{*shown, *drawn};
}

bool LineHistograms::begin(QOpenGLFunctions_4_3_Core& gl) {
    slot_ = buffers_.acquire(gl);
    if (!storage_) return slot_.has_value();
    // The point program counts whether or not a slot is free, so the spare gives its writes
    // somewhere to go.
    const GLuint buffer = slot_ ? buffers_.buffer(*slot_) : spare_;
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    // The null pointer fills with zeros; without this, the new counts would add to those of the
    // buffer's earlier use.
    gl.glClearBufferData(GL_SHADER_STORAGE_BUFFER, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, storageBinding, buffer);
    return slot_.has_value();
}

void LineHistograms::bindCountingTarget(QOpenGLFunctions_4_3_Core& gl) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, countFramebuffer_);
    gl.glViewport(0, 0, LineFraming::bins, 4);
    gl.glClearColor(0, 0, 0, 0);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glEnable(GL_BLEND);
    gl.glBlendEquation(GL_FUNC_ADD);
    gl.glBlendFunc(GL_ONE, GL_ONE);
}

void LineHistograms::end(QOpenGLFunctions_4_3_Core& gl) {
    // Comes before the slot check because begin binds the spare even when it found no slot.
    if (storage_) gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, storageBinding, 0);
    if (!slot_) return;
    if (storage_) {
        // The counters were written by shaders: mapping must see them.
        gl.glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    } else {
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, countFramebuffer_);
        gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_.buffer(*slot_));
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // With a pack buffer bound, the null pointer means offset 0 in it. Row 0 comes first, so
        // counter 130 is column 2 of row 1.
        gl.glReadPixels(0, 0, LineFraming::bins, 4, GL_RED, GL_FLOAT, nullptr);
        gl.glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    buffers_.submit(gl, *slot_);
    slot_.reset();
}
