#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The record the universe's kernels and drawing read each frame (the uniform block
// `UniverseUniforms` of shaders/universe-program.glsl, std140): the matrix, three four-vectors,
// two float pairs, then 4-byte fields, 240 bytes in all. `UniverseFrameState` fills it.
struct UniverseUniforms {
    std::array<float, 16> viewProjection{};  // column-major
    std::array<float, 4> world{};            // (aspect, 1, depth, 0)
    std::array<float, 4> cellSize{};
    std::array<std::uint32_t, 4> grid{};
    std::array<float, 2> viewScale{};
    std::array<float, 2> viewport{};
    std::uint32_t count = 0;
    std::uint32_t cells = 0;
    std::uint32_t frame = 0;
    std::uint32_t species = 0;
    std::uint32_t scatter = 0;
    std::uint32_t tiles = 9;
    float fadeCount = 0;
    float radius = 0;
    float collision = 0;
    float force = 0;
    float keep = 1;
    float step = 0;
    float noise = 0;
    float isolation = 0;
    float size = 0;
    float flatPixels = 0;
    float focalPixels = 0;
    float into = 0;
    float depthScale = 1;
    float brightness = 0;
    float hue = 0;
    float spread = 0;
    float colorAmount = 0;
    float flow = 0;
    float flowScale = 0;
    float flowTime = 0;
    float focus = 0;
    float padding = 0;  // the block rounds up to 16 bytes

    bool operator==(const UniverseUniforms&) const = default;
};

static_assert(sizeof(UniverseUniforms) == 240, "the universe program reads 240 bytes");
static_assert(offsetof(UniverseUniforms, count) == 128 && offsetof(UniverseUniforms, focus) == 232);
