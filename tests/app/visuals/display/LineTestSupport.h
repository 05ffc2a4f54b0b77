#pragma once

#include "app/visuals/VisualsDrawable.h"
#include "app/visuals/VisualsHost.h"
#include "app/visuals/VisualsModel.h"
#include "app/visuals/VisualsRenderer.h"
#include "app/visuals/VisualsShaders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QOpenGLFunctions_4_3_Core>
#include <QOpenGLShaderProgram>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#ifndef RAVELMINT_SCREENSHOT_OUTPUT
#define RAVELMINT_SCREENSHOT_OUTPUT "screenshots"
#endif

namespace LineTest {

// A frame of the lines: `sketch` both ways (no morph) at its own time `t`, with `settings`.
inline LineFrame frameOf(int sketch, float t, LineSettings settings = LineSettings()) {
    LineLook look;
    look.sketches = {sketch, sketch};
    look.morph = 0;
    look.time = {t, t};
    return {look, std::move(settings)};
}

// RGBA floats of a texture, bottom row first.
inline std::vector<float> texturePixels(QOpenGLFunctions_4_3_Core& gl, GLuint texture, QSize size) {
    std::vector<float> pixels(std::size_t(size.width()) * std::size_t(size.height()) * 4);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, pixels.data());
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

// The drawable's frame as the viewer sees it (top row first).
inline QImage frameImage(QOpenGLFunctions_4_3_Core& gl, const VisualsDrawable& drawable) {
    const QSize size = drawable.size();
    QImage image(size, QImage::Format_RGBA8888);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, drawable.framebuffer());
    gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return image.mirrored();
}

// Whether any pixel of `image` is not black.
inline bool lit(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(0, 0, 0)) return true;
    return false;
}

// With RAVELMINT_KEEP_FRAMES=1, writes `image` as <build>/screenshots/<name>.png to be looked at.
inline void keep(const QImage& image, const QString& name) {
    const char* wanted = std::getenv("RAVELMINT_KEEP_FRAMES");
    if (wanted == nullptr || QString::fromUtf8(wanted) != QStringLiteral("1")) return;
    QDir().mkpath(QStringLiteral(RAVELMINT_SCREENSHOT_OUTPUT));
    image.save(QStringLiteral(RAVELMINT_SCREENSHOT_OUTPUT "/") + name + QStringLiteral(".png"));
}

// A record whose 4-byte words all differ (and read as ordinary floats), to see each field
// arrive where the program looks for it.
template <class Record>
Record distinctRecord() {
    static_assert(sizeof(Record) % 4 == 0);
    std::vector<std::uint32_t> words(sizeof(Record) / 4);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = 0x3f800000u + std::uint32_t(i) * 0x1001u;
    Record record;
    std::memcpy(static_cast<void*>(&record), words.data(), sizeof record);
    return record;
}

// The record's words in memory.
template <class Record>
std::vector<std::uint32_t> wordsOf(const Record& record) {
    std::vector<std::uint32_t> words(sizeof(Record) / 4);
    std::memcpy(words.data(), static_cast<const void*>(&record), sizeof record);
    return words;
}

// Runs the compute `program` once with `record` as uniform block 0 and returns the `count`
// words it writes into the storage buffer at binding 7.
template <class Record>
std::vector<std::uint32_t> echoed(QOpenGLFunctions_4_3_Core& gl, QOpenGLShaderProgram& program, const Record& record,
                                  std::size_t count) {
    GLuint buffers[2] = {};
    gl.glGenBuffers(2, buffers);
    gl.glBindBuffer(GL_UNIFORM_BUFFER, buffers[0]);
    gl.glBufferData(GL_UNIFORM_BUFFER, sizeof record, &record, GL_STATIC_DRAW);
    gl.glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[0]);
    gl.glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffers[1]);
    gl.glBufferData(GL_SHADER_STORAGE_BUFFER, GLsizeiptr(count * 4), nullptr, GL_STATIC_READ);
    gl.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 7, buffers[1]);
    program.bind();
    gl.glDispatchCompute(1, 1, 1);
    gl.glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT);
    std::vector<std::uint32_t> read(count);
    gl.glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, GLsizeiptr(count * 4), read.data());
    gl.glUseProgram(0);
    gl.glDeleteBuffers(2, buffers);
    return read;
}

// The visuals' context and a drawable of the output's size, for drawing renderers directly.
class LineGlScene : public ::testing::Test {
protected:
    std::unique_ptr<VisualsHost> host = VisualsHost::make();
    QOpenGLFunctions_4_3_Core& gl = host->gl();
    VisualsDrawable drawable;

    ~LineGlScene() override {
        host->makeCurrent();
        drawable.release(gl);
    }

    // Draws one frame of `renderer` at `size` and time `t`, waiting until it is done.
    void drawFrame(VisualsRenderer& renderer, QSize size, double t) {
        drawable.prepare(gl, size);
        renderer.draw(*host, drawable, t);
        drawable.finish(gl);
        gl.glFinish();
    }
};

}  // namespace LineTest
