#pragma once

#include "app/visuals/VisualsShaders.h"

#include <QSize>
#include <qopengl.h>

#include <memory>

class QOpenGLFunctions_4_3_Core;

// The passes that cover a whole target with one triangle, shared by the renderers: the trail's
// fade, which keeps a share of the light of the frames before, and the composite of the light
// and its glow into the output. The thread that draws, the visuals'
// context current.
class ScreenPass {
public:
    ScreenPass() = default;
    ScreenPass(const ScreenPass&) = delete;
    ScreenPass& operator=(const ScreenPass&) = delete;

    // Builds the programs; throws `VisualsFailure` when they do not build.
    void prepare(QOpenGLFunctions_4_3_Core& gl, const VisualsShaders::Sources& sources = VisualsShaders::resources());
    void release(QOpenGLFunctions_4_3_Core& gl);

    // Into the bound framebuffer and viewport: multiplies every pixel's colour by `kept`
    // (through the blend colour), leaving blending off.
    void fade(QOpenGLFunctions_4_3_Core& gl, float kept);
    // Fills `framebuffer` (`size` pixels) with light + glow × `glowAmount`, opaque, and binds
    // the default framebuffer.
    void composite(QOpenGLFunctions_4_3_Core& gl, GLuint light, GLuint glow, float glowAmount, GLuint framebuffer, QSize size);

    // A triangle covering the bound target (3 vertices, no buffers), for passes of other
    // programs that take screen.vert.
    void drawTriangle(QOpenGLFunctions_4_3_Core& gl);

private:
    std::unique_ptr<QOpenGLShaderProgram> fade_;
    std::unique_ptr<QOpenGLShaderProgram> composite_;
    GLuint vertexArray_ = 0;
};
