#pragma once

#include <QOpenGLShaderProgram>
#include <QSize>
#include <qopengl.h>

#include <memory>

class QOpenGLFunctions_4_3_Core;

// Scales a texture to any size with a Lanczos-3 filter on the GPU, in two passes (across, then
// down, through a half-precision texture of its own), for the preview: sharp when enlarging,
// without aliasing when shrinking a large output into a small panel. The thread that draws,
// the visuals' context current.
class LanczosScaler {
public:
    // The most a pixel's lobes widen when shrinking: beyond this shrink factor (a 1920-pixel
    // frame into fewer than 60 pixels) some source pixels are passed over.
    static constexpr float maxWiden = 32;

    LanczosScaler() = default;
    LanczosScaler(const LanczosScaler&) = delete;
    LanczosScaler& operator=(const LanczosScaler&) = delete;

    // Builds the shader program; throws `VisualsFailure` when it does not build.
    void prepare(QOpenGLFunctions_4_3_Core& gl);
    // Fills all of `target` (a framebuffer of `targetSize` pixels) with `source` (a texture of
    // `sourceSize` pixels) stretched to it.
    void scale(QOpenGLFunctions_4_3_Core& gl, GLuint source, QSize sourceSize, GLuint target, QSize targetSize);
    void release(QOpenGLFunctions_4_3_Core& gl);

private:
    void pass(QOpenGLFunctions_4_3_Core& gl, bool across, float ratio);

    std::unique_ptr<QOpenGLShaderProgram> program_;
    GLuint vertexArray_ = 0;
    GLuint acrossTexture_ = 0;  // the first pass's result: target width × source height
    GLuint acrossFramebuffer_ = 0;
    QSize acrossSize_;
};
