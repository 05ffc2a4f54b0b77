#pragma once

#include "app/visuals/VisualsModel.h"

#include <cstdint>

// The record the line program reads each frame (the uniform block `LineUniforms` of
// shaders/line-program.glsl, std140): pairs of floats first, each 8 bytes and aligned to 8,
// then 4-byte fields, 184 bytes in all. `LineFrameState` fills it.
struct LineUniforms {
    Float2 canvasToClip;    // clip units per canvas unit, x and y
    Float2 centre;          // middle of the framing, canvas units
    Float2 rotation;        // (cos, sin) of the rotation
    Float2 histogramRange;  // (−200, 600)
    std::int32_t sketchFrom = 0;
    std::int32_t sketchTo = 0;
    std::uint32_t pointsFrom = 0;
    std::uint32_t pointsTo = 0;
    std::uint32_t count = 0;  // the larger of the two
    float morph = 0;          // 0 all from … 1 all to
    float timeFrom = 0;
    float timeTo = 0;
    float alphaFrom = 0;
    float alphaTo = 0;
    float amplitude = 0;
    float frequency = 0;
    float phase = 0;  // radians
    float density = 0;
    float scale = 0;
    float brightness = 0;
    float sizeFrom = 0;  // point diameters, pixels
    float sizeTo = 0;
    float strideFrom = 0;
    float strideTo = 0;
    std::uint32_t subdivisionsFrom = 1;
    std::uint32_t subdivisionsTo = 1;
    std::uint32_t subdivisions = 1;  // the larger of the two
    float hue = 0;                   // formula hue / 360 + 0.75
    float hueSpread = 0;
    float colorAmount = 0;
    std::int32_t space = 0;  // `LineSpace` number
    std::uint32_t layers = 1;
    float radius = 0;
    float depth = 0;
    float orbitCos = 1;
    float orbitSin = 0;
    float tiltCos = 1;
    float tiltSin = 0;
    float distance = 0;
    float echoFrom = 0;
    float echoTo = 0;
    float echoFade = 0;

    bool operator==(const LineUniforms&) const = default;
};

static_assert(sizeof(LineUniforms) == 184, "the line program reads 184 bytes");
static_assert(offsetof(LineUniforms, sketchFrom) == 32 && offsetof(LineUniforms, echoFade) == 180);
