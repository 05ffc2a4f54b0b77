/*
 * Turns one line frame into the uniforms and draw amounts for the GPU. `advance` carries state
 * from call to call: it eases the framing, extent, canvas scale and space fade by the time since
 * the last call and adds up the spin, then derives the uniforms from the results. Calls therefore
 * belong in frame order, one per drawn frame.
 */
#include "app/visuals/LineFrameState.h"

#include "visuals-core/Degrees.h"
#include "visuals-core/Easing.h"

#include <algorithm>
#include <cmath>

// Any number outside the list, negative ones included, gives the last sketch.
const LineSketch& LineFrameState::sketch(int number) {
    return LineSketch::all[number >= 0 && number < int(LineSketch::all.size()) ? std::size_t(number) : LineSketch::all.size() - 1];
}

LineDraw LineFrameState::advance(const LineFrame& frame, int width, int height, double hostTime,
                                 const std::optional<LineHistograms::Spans>& measured) {
    const LineLook& look = frame.look;
    const LineSettings& settings = frame.settings;
    const LineSketch& from = sketch(look.sketches.from);
    const LineSketch& to = sketch(look.sketches.to);
    const float w = float(std::max(width, 1));
    const float h = float(std::max(height, 1));

    // The first frame counts as 0 seconds. `lastFrame_` must be read here, before it is
    // overwritten below.
    const double seconds = lastFrame_ ? hostTime - *lastFrame_ : 0.0;
    framing_.follow(measured ? std::optional(measured->shown) : std::nullopt, seconds);
    extent_.follow(measured ? std::optional(measured->drawn) : std::nullopt, seconds);
    const Float2 half = extent_.bounds.halfSize();
    const float radius = std::max(half.x, half.y);
    lastFrame_ = hostTime;

    const Float2 target = settings.clipPerCanvasPixel(framing_.bounds, w, h);
    // The first frame takes the target scale at once; later ones close a share `k` of the gap, so
    // a gap of 0.4 with `k` 0.25 shrinks to 0.3.
    if (!perPixel_) {
        perPixel_ = target;
    } else {
        const auto k = float(Easing::onePole(seconds, scaleSeconds));
        perPixel_->x += (target.x - perPixel_->x) * k;
        perPixel_->y += (target.y - perPixel_->y) * k;
    }
    const Float2 perPixel = *perPixel_;

    const LineFormula formula = settings.formula(look);
    const LineSpaceFade::Result fade = spaceFade_.follow(settings.space, seconds);
    // Wrapping at 360 keeps the float small and thus precise over long runs: 350 plus 20 is stored
    // as 10.
    spun_ = float(std::fmod(double(spun_) + double(formula.spin) * Easing::frameSeconds(seconds), 360.0));

    // Output pixels per canvas pixel, as clip space spans 2 over the width; the smaller axis
    // decides.
    const float magnification = std::min(perPixel.x * w / 2, perPixel.y * h / 2) * formula.scale;
    const float pixelScale = LineSampling::pixelScale(h);
    const LineSampling fromSampling = LineSampling::of(from, magnification, formula.pointSize, pixelScale);
    const LineSampling toSampling = LineSampling::of(to, magnification, formula.pointSize, pixelScale);
    const LineSettings::TrailLight trail = LineSettings::trailLight(formula.trail, seconds);

    LineUniforms u;
    u.canvasToClip = perPixel;
    u.centre = framing_.bounds.centre();
    const float rotation = radians(formula.rotation);
    u.rotation = {std::cos(rotation), std::sin(rotation)};
    u.histogramRange = {LineFraming::range.lowerBound, LineFraming::range.upperBound};
    u.sketchFrom = look.sketches.from;
    u.sketchTo = look.sketches.to;
    u.pointsFrom = std::uint32_t(from.points);
    u.pointsTo = std::uint32_t(to.points);
    u.count = std::max(u.pointsFrom, u.pointsTo);
    u.morph = look.morph;
    u.timeFrom = look.time.from;
    u.timeTo = look.time.to;
    u.subdivisionsFrom = std::uint32_t(fromSampling.subdivisions);
    u.subdivisionsTo = std::uint32_t(toSampling.subdivisions);
    u.subdivisions = std::max(u.subdivisionsFrom, u.subdivisionsTo);
    // Both sketches share the larger point and subdivision counts, so each is dimmed by its own
    // share: 10,000 points beside 40,000 give a factor of a quarter.
    const auto alpha = [&](const LineSampling& sampling, const LineSketch& sketch) {
        return sampling.light * sketch.alpha * float(sketch.points) / float(u.count) * float(sampling.subdivisions) /
               float(u.subdivisions);
    };
    u.alphaFrom = alpha(fromSampling, from);
    u.alphaTo = alpha(toSampling, to);
    u.amplitude = formula.amplitude;
    u.frequency = formula.frequency;
    u.phase = radians(formula.phase);
    u.density = formula.density;
    u.scale = formula.scale;
    u.brightness = formula.brightness * trail.exposure;
    u.sizeFrom = fromSampling.size;
    u.sizeTo = toSampling.size;
    u.strideFrom = float(from.stride);
    u.strideTo = float(to.stride);
    u.hue = formula.hue / 360 + hueOffset;
    u.hueSpread = hueSpread;
    u.colorAmount = formula.color;
    // Space, layers and amount come from the same fade result and so agree; `settings.space` only
    // feeds the fade.
    u.space = std::int32_t(fade.space.rawValue());
    u.layers = std::uint32_t(fade.space.layers());
    u.radius = radius;
    u.depth = fade.amount * formula.depth;
    // The IEEE remainder keeps the sum within −180 … 180, so the fade scales the short way.
    const float orbit = radians(fade.amount * float(std::remainder(double(formula.orbit) + double(spun_), 360.0)));
    // Orbit 170 plus 30 spun becomes −160, so at half fade the turn is −80, not 100.
    u.orbitCos = std::cos(orbit);
    u.orbitSin = std::sin(orbit);
    const float tilt = radians(fade.amount * formula.tilt);
    u.tiltCos = std::cos(tilt);
    u.tiltSin = std::sin(tilt);
    u.distance = 3 * radius;
    u.echoFrom = float(from.rate) * formula.echo;
    u.echoTo = float(to.rate) * formula.echo;
    u.echoFade = fade.amount;

    LineDraw draw;
    draw.uniforms = u;
    draw.kept = trail.kept;
    draw.glowAmount = formula.glow * formula.glow * 2.5f;
    // Tied to the height so the glow looks alike at any size: glow 0.5 at 1080 gives 6.48 pixels,
    // and glow 0 still gives 1.
    draw.glowSigma = std::max(formula.glow * 0.012f * h, 1.0f);
    // Four subdivisions and three layers make 6 vertices per point; the cast comes before the
    // multiplication, so the product is 64-bit.
    draw.vertices = std::uint64_t(u.subdivisions + u.layers - 1) * u.count;
    return draw;
}
