#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The record the terrain program reads each frame (the uniform block `TerrainUniforms` of
// shaders/terrain-program.glsl, std140): the matrix, the eye (16 bytes with its padding), float
// pairs aligned to 8, 4-byte fields, 176 bytes in all. `TerrainFrameState` fills it.
struct TerrainUniforms {
    std::array<float, 16> viewProjection{};  // column-major
    std::array<float, 3> eye{};
    float eyePadding = 0;
    std::array<float, 2> viewport{};     // pixels
    std::array<float, 2> cameraScale{};  // smoothed, about the image centre
    std::uint32_t samples = 2;           // points a row
    std::uint32_t rows = 16;             // rows drawn
    float rowCount = 16;                 // the rows setting, unrounded
    float halfWidth = 1;                 // smoothed
    float follow = 0;                    // share of the way the levels go towards the image
    std::uint32_t hasCamera = 0;
    float peakHeight = 0;
    float lineWidth = 0;  // pixels
    float brightness = 0;
    float hue = 0;  // turns
    float hueSpread = 0;
    float colorAmount = 0;
    float fogNear = 0;
    float fogFar = 0;
    std::array<float, 2> along{};   // the rows' direction on the field (x, z)
    std::array<float, 2> across{};  // from row to row
    std::array<float, 2> reach{};   // the field's half extents along and across

    bool operator==(const TerrainUniforms&) const = default;
};

static_assert(sizeof(TerrainUniforms) == 176, "the terrain program reads 176 bytes");
static_assert(offsetof(TerrainUniforms, viewport) == 80 && offsetof(TerrainUniforms, along) == 152);
