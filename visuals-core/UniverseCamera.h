#pragma once

#include "visuals-core/Float3.h"
#include "visuals-core/Matrix4.h"

// The camera of the universe's particle box: a 60° vertical field of view looking at the
// box's centre from a distance set by the box and the zoom, tilted and orbiting. Pure
// functions; the renderer calls them each frame. Angles in degrees.
namespace UniverseCamera {

// The focal length in pixels for an output `height` pixels high: height × 0.5 / tan 30°.
float focalPixels(float height);

// The camera's distance from the box centre: 0.7 × the box's largest side / zoom. `world` is
// the box size (width, height, depth).
float distance(Float3 world, float zoom);

// Projection × view × centring: the box (its corner at the origin) moved to be centred there,
// seen from (D cos tilt sin orbit, D sin tilt, D cos tilt cos orbit) with D = `distance`,
// through a 60° vertical lens with near plane 0.01, far plane 100 and depth 0 … 1.
Matrix4 viewProjection(Float3 world, float outputAspect, float zoom, float tilt, float orbit);

}  // namespace UniverseCamera
