#pragma once

#include "app/visuals/UniverseUniforms.h"
#include "app/visuals/VisualsModel.h"
#include "app/visuals/VisualsRenderer.h"
#include "visuals-core/UniverseRules.h"
#include "visuals-core/UniverseSpaceFade.h"

#include <cstdint>
#include <optional>

// What the universe renderer does in one frame, besides the kernels' and the drawing's record.
struct UniverseDraw {
    UniverseUniforms uniforms;
    UniverseRules::Table rules{};
    float kept = 0;         // share of the previous light the trail keeps
    float glowAmount = 0;   // glow² × 2.5; 0 blurs nothing
    float glowSigma = 1;    // of the glow's blur, in the half-size glow's pixels
    std::uint32_t instances = 0;  // discs drawn: tiles × count
};

// The universe renderer's state from frame to frame, without the GPU: the space fade, the spin,
// the previous world depth, the frame counter and the previous frame's time. Each frame it turns
// the controller's look and settings and the output's size into what to simulate and draw.
// The thread that draws.
class UniverseFrameState {
public:
    static constexpr float hueOffset = 0.75f;

    // Particles simulated for a particles setting: rounded up and limited to 0 … 32768 (a
    // negative or unreadable setting simulates none).
    static std::uint32_t particleCount(float particles);
    // The interaction radius in an output of `aspect`: the setting, at most 0.495 × min(aspect, 1)
    // so that the grid has two cells an axis round the world.
    static float radius(float setting, float aspect);

    // Advances by the frame at `hostTime` (seconds; the first frame counts 0 s) of `width` ×
    // `height` pixels and returns what to do.
    UniverseDraw advance(const UniverseFrame& frame, int width, int height, double hostTime);

    float spun() const { return spun_; }

private:
    std::optional<double> lastFrame_;
    UniverseSpaceFade spaceFade_;
    float spun_ = 0;  // degrees, within (−360, 360)
    float lastDepth_ = 0;
    std::uint32_t frame_ = 0;
};
