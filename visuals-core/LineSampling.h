#pragma once

#include "visuals-core/LineSketch.h"

// How one sketch is drawn this frame at the output's size: points per sketch point, their
// diameter and the light of each, chosen so that light × drawn area stays reach² per sketch
// point whatever the size and subdivision. The line renderer asks once a frame.
struct LineSampling {
    int subdivisions = 1;  // 1 … 16 points drawn per sketch point
    float size = 1;        // point diameter in pixels, at least 1
    float light = 0;       // light of each point

    static constexpr float lineWidth = 1.25f;     // pixels of diameter per unit of point size at 1080
    static constexpr int maxSubdivisions = 16;
    static constexpr float referenceHeight = 1080;

    // Output height / 1080: thin lines keep their look on larger outputs.
    static float pixelScale(float outputHeight);

    // The sampling of `sketch` at `magnification` (output pixels per canvas unit), the
    // formula's `pointSize` and `pixelScale`. With reach = magnification × pointSize, a
    // sketch of stride 0 draws one point of max(0.6 reach, 1.25 pointSize pixelScale, 1)
    // pixels; a subdivided sketch draws ⌈1.5 magnification / size⌉ (1 … 16) points of
    // max(1.25 pointSize pixelScale, 1). A magnification that is not finite draws 1 or 16.
    static LineSampling of(const LineSketch& sketch, float magnification, float pointSize, float pixelScale);

    bool operator==(const LineSampling&) const = default;
};
