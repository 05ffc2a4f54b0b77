#pragma once

#include "app/visuals/VisualsShaders.h"

#include <qopengl.h>

#include <memory>
#include <vector>

class LightTargets;
class QOpenGLFunctions_4_3_Core;

// The renderers' glow: a Gaussian blur of the light target into the glow target, across and
// then down (through the scratch target). Each pass samples between two texels, so one fetch
// reads two weighted texels. The thread that draws, the visuals'
// context current.
class GaussianBlur {
public:
    // The most fetches a pass takes on each side (and the centre): kernels reach 3 σ, so σ up
    // to about 63 pixels is blurred whole; wider ones are cut at 190 pixels.
    static constexpr int maxTaps = 96;

    // The taps of one pass for `sigma` (pixels, at least a small positive number): the centre
    // (offset 0) first, then taps taken on both sides; their weights add up to 1 over both sides.
    struct Taps {
        std::vector<float> offsets;  // texels
        std::vector<float> weights;
    };
    static Taps taps(float sigma);

    GaussianBlur() = default;
    GaussianBlur(const GaussianBlur&) = delete;
    GaussianBlur& operator=(const GaussianBlur&) = delete;

    // Builds the program; throws `VisualsFailure` when it does not build.
    void prepare(QOpenGLFunctions_4_3_Core& gl, const VisualsShaders::Sources& sources = VisualsShaders::resources());
    void release(QOpenGLFunctions_4_3_Core& gl);

    // Blurs `targets`' light into its glow with standard deviation `sigma` pixels; binds the
    // default framebuffer.
    void blur(QOpenGLFunctions_4_3_Core& gl, const LightTargets& targets, float sigma);

private:
    void pass(QOpenGLFunctions_4_3_Core& gl, GLuint source, GLuint target, float dx, float dy);

    std::unique_ptr<QOpenGLShaderProgram> program_;
    GLuint vertexArray_ = 0;
};
