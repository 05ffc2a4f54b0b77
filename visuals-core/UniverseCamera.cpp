/*
 * Places an orbiting camera around the particle box and builds its full matrix. The distance comes
 * from the box and the zoom, and the eye from distance, tilt and orbit. The look-at step is shared
 * with the terrain view.
 */
#include "visuals-core/UniverseCamera.h"

#include "visuals-core/Degrees.h"
#include "visuals-core/TerrainView.h"

#include <algorithm>
#include <cmath>

namespace UniverseCamera {

namespace {

constexpr float tan30 = 0.5773502f;
constexpr float focalScale = 1.7320510f;  // 1 / tan 30°

}  // namespace

float focalPixels(float height) { return height * 0.5f / tan30; }

// A box of 2 × 1 × 1 at zoom 2 is seen from 0.7 × 2 / 2 = 0.7.
float distance(Float3 world, float zoom) { return 0.7f * std::max({world.x, world.y, world.z}) / zoom; }

Matrix4 viewProjection(Float3 world, float outputAspect, float zoom, float tilt, float orbit) {
    const Matrix4 projection =
        Matrix4::rows({focalScale / outputAspect, 0, 0, 0}, {0, focalScale, 0, 0}, {0, 0, -1.0001f, -0.010001f}, {0, 0, -1, 0});
    const float d = distance(world, zoom);
    const float t = radians(tilt);
    const float o = radians(orbit);
    const Float3 eye{d * std::cos(t) * std::sin(o), d * std::sin(t), d * std::cos(t) * std::cos(o)};
    const Matrix4 centring =
        Matrix4::rows({1, 0, 0, -world.x / 2}, {0, 1, 0, -world.y / 2}, {0, 0, 1, -world.z / 2}, {0, 0, 0, 1});
    // Applied right to left: the box is centred first because the view looks at the origin.
    return projection * TerrainView::view(eye) * centring;
}

}  // namespace UniverseCamera
