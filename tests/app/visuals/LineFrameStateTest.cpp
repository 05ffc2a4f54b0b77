// The line renderer's frame-to-frame state without the GPU: the record the point program gets,
// the first frame, the framing following measured spans, the orbit's short way round a fade,
// sketch numbers outside the table; and the glow's blur taps.
#include "app/visuals/GaussianBlur.h"
#include "app/visuals/LineFrameState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

// Blends from one sketch to another at the given morph. The two times differ so that a mix-up of
// the from and to sides shows in the record.
LineFrame linesOf(int from, int to, float morph, LineSettings settings = LineSettings()) {
    LineLook look;
    look.sketches = {from, to};
    look.morph = morph;
    look.time = {2.5f, 7.25f};
    return {look, std::move(settings)};
}

}  // namespace

TEST(LineFrameStateTest, TheFirstFrameFillsTheRecordFromTheFormula) {
    LineSettings settings;
    settings.hue = 90;
    settings.rotation = 30;
    settings.trail = 0.5f;
    settings.phase = 45;
    LineFrameState state;
    const LineFrame frame = linesOf(0, 19, 0.25f, settings);
    const LineDraw draw = state.advance(frame, 320, 180, 1000, std::nullopt);
    const LineUniforms& u = draw.uniforms;
    const LineFormula formula = settings.formula(frame.look);

    // Degrees become turns, plus a fixed three quarters: a formula hue of 90 gives 0.25 + 0.75 =
    // 1.
    EXPECT_EQ(u.hue, formula.hue / 360 + 0.75f);
    EXPECT_EQ(u.hueSpread, 0.12f);
    EXPECT_EQ(u.histogramRange, (Float2{-200, 600}));
    EXPECT_EQ(u.sketchFrom, 0);
    EXPECT_EQ(u.sketchTo, 19);
    EXPECT_EQ(u.pointsFrom, 10000u);
    EXPECT_EQ(u.pointsTo, 120000u);
    EXPECT_EQ(u.count, 120000u);
    EXPECT_EQ(u.morph, 0.25f);
    EXPECT_EQ(u.timeFrom, 2.5f);
    EXPECT_EQ(u.timeTo, 7.25f);
    EXPECT_FLOAT_EQ(u.phase, formula.phase * 3.1415925f / 180);
    EXPECT_FLOAT_EQ(u.rotation.x, std::cos(formula.rotation * 3.1415925f / 180));
    EXPECT_FLOAT_EQ(u.rotation.y, std::sin(formula.rotation * 3.1415925f / 180));
    EXPECT_EQ(u.strideFrom, 0.0f);
    EXPECT_EQ(u.strideTo, 150.0f);
    EXPECT_EQ(u.subdivisions, std::max(u.subdivisionsFrom, u.subdivisionsTo));
    EXPECT_EQ(draw.vertices, std::uint64_t(u.subdivisions) * 120000u);

    // The first frame counts 0 s: the trail keeps its own share, exposure 1; the scale starts
    // at its target; the framings and the space fade stay.
    EXPECT_EQ(draw.kept, formula.trail);
    EXPECT_EQ(u.brightness, formula.brightness);
    EXPECT_EQ(*state.perPixel(), settings.clipPerCanvasPixel(LineFraming::Bounds::canvas, 320, 180));
    EXPECT_EQ(u.canvasToClip, *state.perPixel());
    EXPECT_EQ(u.centre, (Float2{200, 200}));
    EXPECT_EQ(u.radius, 200.0f);
    EXPECT_EQ(u.distance, 600.0f);
    EXPECT_EQ(u.space, 0);
    EXPECT_EQ(u.layers, 1u);
    EXPECT_EQ(u.depth, 0.0f) << "the flat space fades in from 0";
    EXPECT_EQ(u.echoFade, 0.0f);

    // Light per point: sampling light × alpha × its share of the points and subdivisions.
    const float magnification = std::min(u.canvasToClip.x * 160, u.canvasToClip.y * 90) * formula.scale;
    const LineSampling from = LineSampling::of(LineSketch::all[0], magnification, formula.pointSize, 180.0f / 1080);
    // Sketch 0 has 10,000 points but is drawn with 120,000, so each carries 1/12 of the light,
    // scaled again by its share of the subdivisions. Without these factors the extra points would
    // brighten it.
    EXPECT_FLOAT_EQ(u.alphaFrom, from.light * LineSketch::all[0].alpha * 10000.0f / 120000.0f *
                                     float(from.subdivisions) / float(u.subdivisions));
    EXPECT_EQ(u.sizeFrom, from.size);
    EXPECT_EQ(draw.glowAmount, formula.glow * formula.glow * 2.5f);
    // At height 180 the width is glow × 2.16, so the floor of 1 takes over below a glow of about
    // 0.46.
    EXPECT_EQ(draw.glowSigma, std::max(formula.glow * 0.012f * 180, 1.0f));
}

TEST(LineFrameStateTest, LaterFramesEaseTowardsWhatWasMeasured) {
    LineFrameState state;
    const LineFrame frame = linesOf(2, 2, 0);
    state.advance(frame, 320, 180, 1000, std::nullopt);
    // The first box feeds the framing, the second the extent. The framing box centres on (200,
    // 200) and the extent box on (200, 100), while their larger half sizes are 100 and 200. So the
    // centre checked below comes from the framing and the radius from the extent.
    const LineHistograms::Spans measured{{{150, 100}, {250, 300}}, {{0, 0}, {400, 200}}};
    state.advance(frame, 320, 180, 1000.5, std::nullopt);
    EXPECT_EQ(state.framing().bounds, LineFraming::Bounds::canvas) << "nothing measured: the framing stays";
    const LineDraw draw = state.advance(frame, 320, 180, 1010.5, measured);
    EXPECT_NEAR(state.framing().bounds.low.x, 150, 0.5) << "ten seconds bring it nearly all the way";
    EXPECT_NEAR(state.extent().bounds.high.y, 200, 0.5);
    EXPECT_NEAR(draw.uniforms.centre.x, 200, 0.5);
    EXPECT_NEAR(draw.uniforms.centre.y, 200, 0.5);
    EXPECT_NEAR(draw.uniforms.radius, 200, 0.5) << "the larger half size of where the sketch draws";
    // Worked out from the framing after this step, not from the raw measurement, because the scale
    // follows the framing as it moves.
    const Float2 target = frame.settings.clipPerCanvasPixel(state.framing().bounds, 320, 180);
    EXPECT_NEAR(draw.uniforms.canvasToClip.y, target.y, 1e-6);
    EXPECT_NEAR(draw.kept, LineSettings::trailLight(LineSettings().trail, 0.25).kept, 1e-6) << "a long step counts 0.25 s";
}

TEST(LineFrameStateTest, SpacesFadeInWithTheirLayersAndTheOrbitTakesTheShortWay) {
    LineSettings settings;
    settings.space = LineSpace::echo;
    settings.orbit = 170;
    settings.spin = 0;
    settings.tilt = 40;
    LineFrameState state;
    const LineFrame frame = linesOf(1, 1, 0, settings);
    const LineFormula formula = settings.formula(frame.look);
    state.advance(frame, 320, 180, 1000, std::nullopt);  // the flat space gives way at once
    const LineDraw draw = state.advance(frame, 320, 180, 1000.3, std::nullopt);  // the echo half in
    const LineUniforms& u = draw.uniforms;
    EXPECT_EQ(u.space, 2);
    EXPECT_EQ(u.layers, 6u);
    // Six layers add five vertices per point on top of the subdivisions.
    EXPECT_EQ(draw.vertices, std::uint64_t(u.subdivisions + 5) * 10000u);
    const float amount = u.echoFade;
    EXPECT_NEAR(amount, 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(u.depth, amount * formula.depth);
    // An orbit of 170° lies within ±180 and spin is 0, so nothing wraps here: half a fade shows
    // 85°.
    const float orbit = amount * formula.orbit * 3.1415925f / 180;
    EXPECT_FLOAT_EQ(u.orbitCos, std::cos(orbit));
    EXPECT_FLOAT_EQ(u.orbitSin, std::sin(orbit));
    const float tilt = amount * formula.tilt * 3.1415925f / 180;
    EXPECT_FLOAT_EQ(u.tiltSin, std::sin(tilt));
    EXPECT_EQ(u.echoFrom, float(LineSketch::all[1].rate) * formula.echo);

    // Orbit and spin beyond 180 take the short way by the IEEE remainder, so half a fade shows
    // half of −160°, not half of 200°.
    LineFrameState spinning;
    settings.spin = 100;
    const LineFrame turning = linesOf(1, 1, 0, settings);
    spinning.advance(turning, 320, 180, 0, std::nullopt);
    const LineDraw turned = spinning.advance(turning, 320, 180, 0.3, std::nullopt);
    const LineFormula spun = settings.formula(turning.look);
    // Spin counts the full 0.3 s, unlike the trail, whose step stops at 0.25 s: 100 degrees a
    // second gives 30.
    EXPECT_NEAR(spinning.spun(), spun.spin * 0.3f, 1e-3);
    const double sum = double(spun.orbit) + double(spinning.spun());
    // Guards the check below, since subtracting 360 is right only for a sum beyond 180. Here 170 +
    // 30 = 200.
    ASSERT_GT(sum, 180.0);
    const float wrapped = float(turned.uniforms.echoFade * (sum - 360)) * 3.1415925f / 180;
    // The sign tells the two ways apart: −80° has a sine of about −0.98, while half of 200° would
    // give about +0.98.
    EXPECT_NEAR(turned.uniforms.orbitSin, std::sin(wrapped), 1e-5);
}

TEST(LineFrameStateTest, SketchNumbersOutsideTheTableDrawSixMirrors) {
    LineFrameState state;
    // One number is past the table and the other negative, and both get the points and stride that
    // sketch 19 has in the first test.
    const LineDraw draw = state.advance(linesOf(25, -1, 0.5f), 320, 180, 0, std::nullopt);
    EXPECT_EQ(draw.uniforms.pointsFrom, 120000u);
    EXPECT_EQ(draw.uniforms.pointsTo, 120000u);
    EXPECT_EQ(draw.uniforms.strideFrom, 150.0f);
    // Compares addresses, so the fallback must be the table's own entry and not a copy.
    EXPECT_EQ(&LineFrameState::sketch(20), &LineSketch::all[19]);
}

TEST(GaussianBlurTest, TapsWeighTheKernelAndPairTexels) {
    for (const float sigma : {1.0f, 2.6f, 13.0f, 400.0f}) {
        const GaussianBlur::Taps taps = GaussianBlur::taps(sigma);
        ASSERT_EQ(taps.offsets.size(), taps.weights.size());
        ASSERT_LE(taps.offsets.size(), std::size_t(GaussianBlur::maxTaps)) << sigma;
        EXPECT_EQ(taps.offsets[0], 0.0f);
        // Taps other than the centre are used on both sides, so they count twice. A sum of 1 keeps
        // the blur from changing the overall brightness.
        const float total = taps.weights[0] + 2 * std::accumulate(taps.weights.begin() + 1, taps.weights.end(), 0.0f);
        EXPECT_NEAR(total, 1.0f, 1e-5) << sigma;
        for (std::size_t i = 1; i < taps.offsets.size(); ++i) {
            // Tap i reads texels 2i − 1 and 2i, weighted between them.
            EXPECT_GE(taps.offsets[i], float(2 * i - 1)) << sigma;
            EXPECT_LE(taps.offsets[i], float(2 * i)) << sigma;
        }
    }
    // σ = 1: the centre weighs 1 / (1 + 2e^−½ + 2e^−2 + 2e^−4.5), the texels at 1 and 2 share a tap.
    const GaussianBlur::Taps one = GaussianBlur::taps(1);
    // The kernel is cut at three sigmas, so for σ = 1 it covers texels 0 to 3 on either side and
    // totals about 2.506.
    const double total = 1 + 2 * (std::exp(-0.5) + std::exp(-2.0) + std::exp(-4.5));
    EXPECT_NEAR(one.weights[0], 1 / total, 1e-6);
    // One filtered read replaces two, so the tap carries the sum of both texels' weights, about
    // 0.296.
    EXPECT_NEAR(one.weights[1], (std::exp(-0.5) + std::exp(-2.0)) / total, 1e-6);
    // The offset is the weighted mean of positions 1 and 2, about 1.18, so linear filtering splits
    // the read in the kernel's own proportion.
    EXPECT_NEAR(one.offsets[1], (std::exp(-0.5) + 2 * std::exp(-2.0)) / (std::exp(-0.5) + std::exp(-2.0)), 1e-6);
}
