#pragma once

#include "app/visuals/GaussianBlur.h"
#include "app/visuals/LightTargets.h"
#include "app/visuals/LineFrameState.h"
#include "app/visuals/LineHistograms.h"
#include "app/visuals/ScreenPass.h"
#include "app/visuals/VisualsRenderer.h"
#include "app/visuals/VisualsShaders.h"

#include <qopengl.h>

#include <functional>
#include <memory>

class QOpenGLFunctions_4_3_Core;
class QOpenGLShaderProgram;

// Draws the lines visual: every frame up to a couple of million points of one or two sketches,
// computed on the GPU in one draw of quads, added into a half-float light target that keeps a
// fading trail, softened by a Gaussian glow and composited into the output. The point pass also
// counts where the points land; the counts come back a frame or more later and frame the
// picture (`LineFrameState`). The controller's render thread makes it with the visuals' context
// current and calls `draw` while the lines are shown, once a frame.
class LineRenderer : public VisualsRenderer {
public:
    // Quads drawn by one instance: many vertices an instance keep the GPU's (and the software
    // renderer's) vertex batches full, and indices let each quad's four corners be computed once.
    static constexpr int quadBatch = 1024;

    struct Options {
        VisualsShaders::Sources sources = VisualsShaders::resources();
        // Counts with the counting pass even where the vertex stage has storage buffers.
        bool countingPass = false;
    };

    // Builds the programs and objects in `host`'s context (current). Throws `VisualsFailure`
    // with the driver's log when a shader does not build.
    LineRenderer(VisualsHost& host, std::function<LineFrame()> look, Options options);
    LineRenderer(VisualsHost& host, std::function<LineFrame()> look);
    ~LineRenderer() override;

    void draw(VisualsHost& host, VisualsDrawable& drawable, double hostTime) override;

    const LineFrameState& state() const { return state_; }
    const LineHistograms& histograms() const { return histograms_; }
    const LightTargets& targets() const { return targets_; }
    // What the last frame drew.
    const LineDraw& lastDraw() const { return last_; }

private:
    QOpenGLFunctions_4_3_Core& gl_;
    std::function<LineFrame()> look_;
    std::unique_ptr<QOpenGLShaderProgram> points_;
    std::unique_ptr<QOpenGLShaderProgram> counting_;  // the counting pass, without storage
    ScreenPass screen_;
    GaussianBlur blur_;
    LightTargets targets_;
    LineHistograms histograms_;
    LineFrameState state_;
    LineDraw last_;
    GLuint uniforms_ = 0;
    GLuint vertexArray_ = 0;  // with the quads' index buffer
    GLuint quadIndices_ = 0;
};
