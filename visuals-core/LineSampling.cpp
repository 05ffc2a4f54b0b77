#include "visuals-core/LineSampling.h"

#include "visuals-core/LineSettings.h"

#include <algorithm>
#include <cmath>

namespace {

// π / 4 in 32-bit floats: a disc's area over its square's.
constexpr float quarterPi = 0.7853982f;

}  // namespace

float LineSampling::pixelScale(float outputHeight) { return outputHeight / referenceHeight; }

LineSampling LineSampling::of(const LineSketch& sketch, float magnification, float pointSize, float pixelScale) {
    const float reach = magnification * pointSize;
    LineSampling sampling;
    if (sketch.stride <= 0) {
        sampling.subdivisions = 1;
        sampling.size = std::max({0.6f * reach, lineWidth * pointSize * pixelScale, 1.0f});
        sampling.light = reach * reach / (quarterPi * sampling.size * sampling.size);
        return sampling;
    }
    sampling.size = std::max(lineWidth * pointSize * pixelScale, 1.0f);
    const float n = std::ceil(1.5f * magnification / sampling.size);
    // Limited before it becomes an integer, so an infinite or NaN count cannot reach it.
    sampling.subdivisions = n >= maxSubdivisions ? maxSubdivisions : (n >= 1 ? static_cast<int>(n) : 1);
    sampling.light = reach * reach / (quarterPi * sampling.size * sampling.size * static_cast<float>(sampling.subdivisions));
    return sampling;
}

LineSettings::TrailLight LineSettings::trailLight(float trail, double seconds) {
    // The cap is the 32-bit 0.9, carried on in 64 bits.
    const double t = trail <= 0 ? 0.0 : (trail > 0.9f ? static_cast<double>(0.9f) : static_cast<double>(trail));
    const double e = seconds > 0 ? std::min(seconds, 0.25) * 60 : 1.0;
    const double kept = std::pow(t, e);
    return {static_cast<float>(kept), static_cast<float>((1 - kept) / (1 - t))};
}

LineSettings::TrailLight LineSettings::trailLight(double seconds) const { return trailLight(trail, seconds); }
