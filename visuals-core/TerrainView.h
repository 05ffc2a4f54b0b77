#pragma once

#include "visuals-core/ClosedRange.h"
#include "visuals-core/Float2.h"
#include "visuals-core/Float3.h"
#include "visuals-core/Matrix4.h"
#include "visuals-core/TerrainSettings.h"

#include <optional>

// The viewing geometry of one terrain frame, made by the terrain renderer from the drawn
// settings and the shapes of the output and the camera image.
//
// The field is the rectangle of the plane y = 0 with x within ±halfWidth and z from −1 (the
// far edge) to +1 (the near edge); the camera sits at `eye()` and looks at the origin.
// Right-handed, y up; clip depth runs 0 (near) … 1 (far). On the camera image, y counts from
// the top: the far edge z = −1 takes the image's top edge.
struct TerrainView {
    TerrainSettings settings;  // the drawn settings of the frame
    float halfWidth = 1;       // half the field's width (its depth is 2)
    Float2 cameraScale{1, 1};  // scale about the image centre from field to camera-image coordinates
    float cover = 0;           // 0: the whole field fits the output; 1: the output is covered

    static constexpr float pixelsPerSample = 3;
    static constexpr int maxSamples = 1024;

    // `outputAspect` and `cameraAspect` are width / height; without a camera image the field
    // takes the output's shape. By `settings.fit`: `fit` makes the field the camera's shape
    // and shows all of it; `fill` makes it the output's shape, covers the output and crops the
    // camera image to it; `stretch` makes it the output's shape and stretches the image.
    TerrainView(TerrainSettings settings, float outputAspect, std::optional<float> cameraAspect);

    // The ridge rows on the field, as (x, z) pairs: `along` the rows (its z never negative),
    // `across` them (from row to row), and `reach`, the field's half extents along each.
    struct Lines {
        Float2 along;
        Float2 across;
        Float2 reach;
        bool operator==(const Lines&) const = default;
    };
    // For `rotation` folded into (−90, 90] degrees.
    Lines lines() const;

    // Rows drawn: `rows`, limited to its knob range 16 … 200, rounded up.
    int drawnRows() const;
    // The across position (−1 … 1) of row `row`: (row + 0.5) × 2 / rows − 1, with `rows`
    // limited to 16 … 200 but not rounded.
    float depth(int row) const;

    // (0, distance × sin tilt, distance × cos tilt).
    Float3 eye() const;
    // Fog from 0.85 × distance to 1.6 × distance (inverted for a negative distance).
    ClosedRange<float> fog() const;

    // Where field point (x, z) lies on the camera image: (u, v) in 0 … 1 over the image, v from
    // the top, after the crop or stretch of `cameraScale`.
    Float2 imagePoint(Float2 field) const;

    // The lens × view matrix scaled and shifted so that the field is framed in an output of
    // `outputAspect`: its far edge and depth fit (cover 0) or the output is filled (cover 1),
    // times `zoom`, the field's depth centred vertically.
    Matrix4 viewProjection(float outputAspect) const;

    // Sample points per row for an output `width` pixels wide: one per 3 pixels, rounded up,
    // at least 2 and at most 1024.
    static int samples(float width);
    // A perspective with a 90° field of view across the output's narrower side, near plane
    // 0.05, far plane 100, depth 0 … 1.
    static Matrix4 lens(float outputAspect);
    // The look-at matrix from `eye` towards the origin with up (0, 1, 0); the universe camera
    // uses it too.
    static Matrix4 view(Float3 eye);

    bool operator==(const TerrainView&) const = default;
};
