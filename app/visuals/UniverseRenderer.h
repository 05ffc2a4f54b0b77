#pragma once

#include "app/visuals/GaussianBlur.h"
#include "app/visuals/LightTargets.h"
#include "app/visuals/ScreenPass.h"
#include "app/visuals/UniverseFrameState.h"
#include "app/visuals/UniverseSimulation.h"
#include "app/visuals/VisualsRenderer.h"

#include <QSize>
#include <qopengl.h>

#include <functional>
#include <memory>

class QOpenGLFunctions_4_3_Core;
class QOpenGLShaderProgram;

// Runs and draws the universe visual: every frame one step of up to 32768 particles on the GPU
// (`UniverseSimulation`), then the particles as soft discs added into a half-float light target
// that keeps a fading trail, glowed at half size and eased towards white in the output. Once
// the box has depth the discs are seen through the universe camera: far ones soft in the light,
// near ones drawn sharp over the frame with a depth test. The controller makes it with the
// visuals' context current and calls `draw` once a frame while the universe is shown; main
// thread.
class UniverseRenderer : public VisualsRenderer {
public:
    struct Options {
        VisualsShaders::Sources sources = VisualsShaders::resources();
        int sumLanes = 0;  // of the simulation's prefix sum; 0 takes the most the GPU allows
    };

    // Builds the programs and objects in `host`'s context (current). Throws `VisualsFailure`
    // with the driver's log when a shader does not build.
    UniverseRenderer(VisualsHost& host, std::function<UniverseFrame()> look, Options options);
    UniverseRenderer(VisualsHost& host, std::function<UniverseFrame()> look);
    ~UniverseRenderer() override;

    void draw(VisualsHost& host, VisualsDrawable& drawable, double hostTime) override;

    UniverseSimulation& simulation() { return simulation_; }
    const UniverseFrameState& state() const { return state_; }
    // The full-size light target, and the half-size targets whose `glow` is the glow.
    GLuint light() const { return light_; }
    const LightTargets& halfTargets() const { return half_; }
    // What the last frame did.
    const UniverseDraw& lastDraw() const { return last_; }

private:
    void prepareTargets(QSize size);
    void drawDiscs(std::uint32_t tiles, std::uint32_t instances);

    QOpenGLFunctions_4_3_Core& gl_;
    std::function<UniverseFrame()> look_;
    UniverseSimulation simulation_;
    UniverseFrameState state_;
    std::unique_ptr<QOpenGLShaderProgram> dots_;
    std::unique_ptr<QOpenGLShaderProgram> sharp_;
    std::unique_ptr<QOpenGLShaderProgram> composite_;
    ScreenPass screen_;
    GaussianBlur blur_;
    LightTargets half_;  // light: the shrunk light; glow: its blur
    UniverseDraw last_;
    bool seeded_ = false;
    QSize size_;
    GLuint light_ = 0;
    GLuint lightFramebuffer_ = 0;
    GLuint depths_ = 0;  // renderbuffer, 32-bit float depth
    QSize depthSize_;
    GLuint sharpFramebuffer_ = 0;
    GLuint vertexArray_ = 0;
};
