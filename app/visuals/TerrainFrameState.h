#pragma once

#include "app/visuals/TerrainUniforms.h"
#include "app/visuals/VisualsModel.h"
#include "visuals-core/TerrainView.h"

#include <cstdint>
#include <optional>

// What the terrain renderer draws in one frame, besides the program's record.
struct TerrainDraw {
    TerrainUniforms uniforms;
    float glowAmount = 0;  // glow² × 2.5; 0 draws no glow
    float glowSigma = 1;   // of the glow's blur, pixels
    std::uint32_t instances = 0;  // stretches drawn: rows × (samples − 1)
};

// The terrain renderer's state from frame to frame, without the GPU: the smoothed framing and
// the previous frame's time. Each frame it turns the drawn settings, the output's size and the
// camera image's shape into what to draw. The thread that draws.
class TerrainFrameState {
public:
    static constexpr float hueOffset = 0.75f;
    static constexpr float hueSpread = 0.08f;
    // Time constant of the levels' following of the image (seconds).
    static constexpr double followSeconds = 0.1;
    // Rate of the framing's easing (per second).
    static constexpr float framingRate = 4;

    struct Framing {
        float halfWidth = 1;
        Float2 cameraScale{1, 1};
        float cover = 0;
        bool operator==(const Framing&) const = default;
    };

    // Advances by the frame at `hostTime` (seconds; the first frame counts 0 s) of `width` ×
    // `height` pixels, with the camera image's width / height when there is one this frame.
    TerrainDraw advance(const TerrainSettings& settings, int width, int height, std::optional<float> cameraAspect,
                        double hostTime);

    const std::optional<Framing>& framing() const { return framing_; }
    // The frame's view with the smoothed framing.
    const std::optional<TerrainView>& view() const { return view_; }

private:
    std::optional<double> lastFrame_;
    std::optional<Framing> framing_;
    std::optional<TerrainView> view_;
};
