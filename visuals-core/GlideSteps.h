#pragma once

#include "visuals-core/AngleUnwrap.h"
#include "visuals-core/Easing.h"
#include "visuals-core/RouteTarget.h"

#include "visuals-core/Route.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

// The steps the three glides (lines, terrain, universe) share.

// A knob a glide eases one-pole, with its time constant in seconds.
template <typename Settings>
struct GlideKnob {
    float Settings::*setting;
    double timeConstant;
};

// Each knob of `knobs` in `out` eased from `previous` towards `target` over `seconds`:
// previous + (target − previous) × (1 − e^(−dt/τ)), the factor from 64 bits, the knob in 32.
template <typename Settings>
void easeKnobs(Settings& out, const Settings& previous, const Settings& target, std::span<const GlideKnob<Settings>> knobs,
               double seconds) {
    for (const GlideKnob<Settings>& knob : knobs) {
        const auto k = static_cast<float>(Easing::onePole(seconds, knob.timeConstant));
        out.*knob.setting = previous.*knob.setting + (target.*knob.setting - previous.*knob.setting) * k;
    }
}

// The angle knobs of `previous` (the targets marked `isAngle`, in target order, each with its
// range's width as period) unwrapped towards `target` (`unwrapAngle`).
template <RouteTarget Target>
void unwrapAngles(typename Target::Settings& previous, const typename Target::Settings& target) {
    for (const Target& knob : Target::allCases) {
        if (!knob.isAngle()) continue;
        float Target::Settings::*setting = knob.setting();
        previous.*setting = unwrapAngle(previous.*setting, target.*setting, knob.range().width());
    }
}

// The trail eased from `previous` towards `target` over `seconds` with a time constant of
// 0.8 s in the domain of 1 / (1 − trail), where equal steps change the trail's light evenly:
// D = 1 / (1 − min(previous, 0.9)), C = 1 / (1 − target), or 9.999998 (1 / (1 − 0.9) in
// floats) for a target above 0.9; the result is 1 − 1 / (D + (C − D) × (1 − e^(−dt/0.8))).
// 32-bit arithmetic with the factor from 64 bits.
inline float glidedTrail(float previous, float target, double seconds) {
    const float d = 1 / (1 - std::min(previous, 0.9f));
    const float c = target <= 0.9f ? 1 / (1 - target) : 9.999998f;
    const auto k = static_cast<float>(Easing::onePole(seconds, 0.8));
    return 1 - 1 / (d + (c - d) * k);
}

// The share by which route amounts ease in a frame of `seconds`: 1 − e^(−4 dt).
inline float routeShare(double seconds) { return static_cast<float>(1 - std::exp(-4 * Easing::frameSeconds(seconds))); }

// One frame of a glide over the settings of `Target`: the first frame draws `stored` as it is;
// after that the angle knobs of the last drawn settings are unwrapped towards `stored`, the
// `knobs` eased one-pole, the trail (where the settings have one) eased by `glidedTrail`, the
// route amounts by `routeShare`, and every other field switches at once. Keeps the result in
// `drawn` and returns it.
template <RouteTarget Target>
typename Target::Settings glideFrame(std::optional<typename Target::Settings>& drawn, const typename Target::Settings& stored,
                                     std::span<const GlideKnob<typename Target::Settings>> knobs, double seconds) {
    using Settings = typename Target::Settings;
    if (!drawn) {
        drawn = stored;
        return stored;
    }
    Settings previous = *drawn;
    unwrapAngles<Target>(previous, stored);
    Settings out = stored;
    easeKnobs<Settings>(out, previous, stored, knobs, seconds);
    if constexpr (requires { out.trail; }) out.trail = glidedTrail(previous.trail, stored.trail, seconds);
    out.routes = glided(stored.routes, previous.routes, routeShare(seconds));
    drawn = out;
    return out;
}
