#pragma once

#include "app/visuals/GaussianBlur.h"
#include "app/visuals/LatestFrame.h"
#include "app/visuals/LightTargets.h"
#include "app/visuals/ScreenPass.h"
#include "app/visuals/TerrainFrameState.h"
#include "app/visuals/VisualsRenderer.h"
#include "app/visuals/VisualsShaders.h"

#include <QSize>
#include <qopengl.h>

#include <functional>
#include <memory>

class QOpenGLFunctions_4_3_Core;
class QOpenGLShaderProgram;

// Draws the terrain visual: rows of ridgelines over a flat field, each point raised by the
// brightness of the live camera image under it, seen from a tilted camera with fog, a hue that
// follows the height and a Gaussian glow; each row hangs a dark curtain to the ground that
// hides the rows behind it. The heights follow the image over a few frames in a persistent
// 1024 × 200 float texture (`levels`), which also smooths the camera's noise. The controller's
// render thread makes it with the visuals' context current and calls `draw` once a frame while
// the terrain is shown.
class TerrainRenderer : public VisualsRenderer {
public:
    static constexpr int levelColumns = 1024;
    static constexpr int levelRows = 200;

    // Builds the programs and objects in `host`'s context (current), with every level at 0.
    // `frames` holds the newest camera image (none: the field lies flat). Throws
    // `VisualsFailure` with the driver's log when a shader does not build.
    TerrainRenderer(VisualsHost& host, std::function<TerrainSettings()> drawn, std::shared_ptr<LatestFrame> frames,
                    const VisualsShaders::Sources& sources = VisualsShaders::resources());
    ~TerrainRenderer() override;

    void draw(VisualsHost& host, VisualsDrawable& drawable, double hostTime) override;

    const TerrainFrameState& state() const { return state_; }
    const LightTargets& targets() const { return targets_; }
    GLuint levels() const { return levels_; }
    // What the last frame drew.
    const TerrainDraw& lastDraw() const { return last_; }

private:
    // Uploads the newest camera image; its width / height, or none without one.
    std::optional<float> takeCamera();

    QOpenGLFunctions_4_3_Core& gl_;
    std::function<TerrainSettings()> drawn_;
    std::shared_ptr<LatestFrame> frames_;
    std::unique_ptr<QOpenGLShaderProgram> heights_;
    std::unique_ptr<QOpenGLShaderProgram> ridges_;
    ScreenPass screen_;
    GaussianBlur blur_;
    LightTargets targets_;
    TerrainFrameState state_;
    TerrainDraw last_;
    GLuint levels_ = 0;
    GLuint blank_ = 0;
    GLuint camera_ = 0;
    QSize cameraSize_;
    GLuint uniforms_ = 0;
    GLuint vertexArray_ = 0;
};
