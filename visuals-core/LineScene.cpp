/*
 * Advances the scene clock and a two-sketch crossfade once a frame and packs both, with the
 * drive's signals and steps, into a `LineLook`. `follow` runs the signal drive first, because the
 * routes' push on time, taken from its signals, sets how far the clock moves. Sketch times and the
 * smoothed morph are then computed from the updated state.
 */
#include "visuals-core/LineScene.h"

#include "visuals-core/Easing.h"
#include "visuals-core/LineSketch.h"
#include "feed/Precondition.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Sketch times wrap at 288π, where every sketch's drawing repeats.
constexpr double sketchTimeWrap = 288 * std::numbers::pi;

// Seconds of a crossfade between sketches outside a transition.
constexpr double crossfadeSeconds = 1.5;

LineScene::Shown stepSketches(std::optional<LineScene::Shown>& shown, const LineMoment& moment, double dt) {
    using Shown = LineScene::Shown;
    const int wanted = moment.sketches.from;
    if (moment.sketches.from != moment.sketches.to) {
        // Stored linear, so the smoothing in `follow` gives the moment's morph back, and a
        // crossfade that takes over after the transition continues from the same picture.
        shown = Shown{moment.sketches.from, moment.sketches.to, Easing::inverseSmoothstep(moment.morph)};
        return *shown;
    }
    if (!shown) {
        shown = Shown{wanted, wanted, 0};
        return *shown;
    }
    const Shown was = *shown;
    if (was.to == wanted) {
        if (was.from == wanted) return {wanted, wanted, was.morph};
        // At 60 frames a second a frame adds 1/90, so a full crossfade takes about 90 frames.
        // Reaching 1 collapses the pair to the wanted sketch alone.
        const double m = std::min(was.morph + dt / crossfadeSeconds, 1.0);
        shown = m >= 1 ? Shown{wanted, wanted, 0} : Shown{was.from, wanted, m};
        return *shown;
    }
    // The target changed: start again from the sketch that dominates the picture.
    const int dominant = was.morph < 0.5 ? was.from : was.to;
    if (dominant == wanted) return {wanted, wanted, 0};
    const double m = std::min(dt / crossfadeSeconds, 1.0);
    shown = m >= 1 ? Shown{wanted, wanted, 0} : Shown{dominant, wanted, m};
    return *shown;
}

// The remainder is taken in 64 bits before narrowing, so the float keeps its fine steps however
// long the clock has run. With rate π and clock 300, 300π wraps to 12π, about 37.7.
float sketchTime(double clock, int sketch) {
    return static_cast<float>(std::fmod(clock * LineSketch::all[static_cast<std::size_t>(sketch)].rate, sketchTimeWrap));
}

bool isSketch(int sketch) { return sketch >= 0 && sketch < static_cast<int>(LineSketch::all.size()); }

}  // namespace

LineLook LineScene::follow(const LineMoment& moment, double seconds, double speed, const std::vector<Route<LineTarget>>& routes) {
    precondition(isSketch(moment.sketches.from) && isSketch(moment.sketches.to), "the line scene needs sketch numbers 0 ... 19");
    const double dt = Easing::frameSeconds(seconds);
    const RouteDrive::Result drove = sources.follow(moment, dt);
    const double timePush = push(routes, LineTarget(LineTarget::time), drove.signals);
    const double step = speed * dt * (1 + timePush);
    // An infinite or NaN step added once would stay in the clock for good.
    if (std::isfinite(step)) clock += step;

    const Shown now = stepSketches(shown, moment, dt);
    LineLook look;
    look.sketches = {now.from, now.to};
    look.morph = static_cast<float>(Easing::smoothstep(now.morph));
    look.time = {sketchTime(clock, now.from), sketchTime(clock, now.to)};
    look.signals = drove.signals;
    look.steps = drove.steps;
    return look;
}
