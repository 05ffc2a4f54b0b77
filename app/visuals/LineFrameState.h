#pragma once

#include "app/visuals/LineHistograms.h"
#include "app/visuals/LineUniforms.h"
#include "app/visuals/VisualsModel.h"
#include "app/visuals/VisualsRenderer.h"

#include <cstdint>
#include <optional>

// What the line renderer draws in one frame, besides the point program's record.
struct LineDraw {
    LineUniforms uniforms;
    float kept = 0;             // share of the previous light the trail keeps
    float glowAmount = 0;       // glow² × 2.5; 0 draws no glow
    float glowSigma = 1;        // of the glow's blur, pixels
    std::uint64_t vertices = 0; // points drawn: (subdivisions + layers − 1) × count
};

// The line renderer's state from frame to frame, without the GPU: the two framings, the
// smoothed scale, the space fade, the spin and the previous frame's time. Each frame it turns
// the controller's look and settings, the output's size and the spans last read back into
// what to draw. The thread that draws.
class LineFrameState {
public:
    // Hue offset every renderer adds to the formula's hue (turns).
    static constexpr float hueOffset = 0.75f;
    static constexpr float hueSpread = 0.12f;
    // Time constant of the scale's smoothing (seconds).
    static constexpr double scaleSeconds = 0.25;

    // Advances by the frame at `hostTime` (seconds; the first frame counts 0 s) of `width` ×
    // `height` pixels with the spans last measured, and returns what to draw.
    LineDraw advance(const LineFrame& frame, int width, int height, double hostTime,
                     const std::optional<LineHistograms::Spans>& measured);

    // The sketch of number `number`; numbers outside the table draw Six Mirrors, as the
    // program does.
    static const LineSketch& sketch(int number);

    const LineFraming& framing() const { return framing_; }
    const LineFraming& extent() const { return extent_; }
    std::optional<Float2> perPixel() const { return perPixel_; }
    float spun() const { return spun_; }

private:
    LineFraming framing_;   // where the points show: the centre and the scale
    LineFraming extent_;    // where the sketch draws them: the radius of the spaces
    std::optional<double> lastFrame_;
    std::optional<Float2> perPixel_;
    LineSpaceFade spaceFade_;
    float spun_ = 0;  // degrees, within (−360, 360)
};
