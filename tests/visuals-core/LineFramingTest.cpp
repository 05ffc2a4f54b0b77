/*
 * Follows a line drawing from measured counts to its place and brightness on screen. Counts per
 * bin become bounds, the bounds ease towards each new measurement, and a scale maps them to the
 * output. The remaining tests cover the size, number and light of the drawn points, and how much
 * of the last picture stays as a trail.
 */
#include "visuals-core/LineFraming.h"
#include "visuals-core/LineSampling.h"
#include "visuals-core/LineSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

using Bins = std::array<std::uint32_t, 256>;

// The first 128 counts belong to x and the last 128 to y. Bins are 6.25 wide and start at -200, so
// x bin 64 begins at -200 + 64 × 6.25 = 200.
std::optional<LineFraming::Bounds> spanOf(const Bins& counts) { return LineFraming::span(std::span<const std::uint32_t, 256>(counts)); }

}  // namespace

TEST(LineFraming, SpanOfTheCounts) {
    Bins empty{};
    EXPECT_EQ(spanOf(empty), std::nullopt);

    // A lone bin must survive the trimming whether it holds 1 or 1000 counts.
    for (std::uint32_t count : {1u, 1000u}) {
        Bins single{};
        single[64] = count;
        single[128] = count;  // y bin 0
        EXPECT_EQ(spanOf(single), (LineFraming::Bounds{{200, -200}, {206.25f, -193.75f}})) << count;
    }

    // 10 in each of x bins 0…99: cut 10, so the first and last bin are trimmed.
    Bins spread{};
    // Bins 1 to 98 remain: the low edge is -200 + 6.25 = -193.75, the high edge -200 + 99 × 6.25 =
    // 418.75.
    for (int i = 0; i < 100; ++i) spread[static_cast<std::size_t>(i)] = 10;
    spread[128 + 5] = 1;
    const auto bounds = spanOf(spread);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->low.x, -193.75f);
    EXPECT_EQ(bounds->high.x, 418.75f);
    EXPECT_EQ(bounds->low.y, -168.75f);

    Bins onlyX{};
    onlyX[3] = 5;
    EXPECT_EQ(spanOf(onlyX), std::nullopt);  // nothing counted on y
}

TEST(LineFraming, FollowEasesTowardsTheMeasure) {
    const LineFraming::Bounds measured{{100, 100}, {300, 200}};
    LineFraming framing;
    EXPECT_EQ(framing.bounds, LineFraming::Bounds::canvas);
    // A step of 1.5 covers 1 - 1/e, about 63 %, of the way: the low edge goes from 0 to about
    // 63.2, the high one from 400 to about 273.6.
    const auto eased = framing.follow(measured, 1.5);
    const float k = static_cast<float>(1 - std::exp(-1.0));
    EXPECT_NEAR(eased.low.x, 100 * k, 1e-4);
    EXPECT_NEAR(eased.high.y, 400 - 200 * k, 1e-4);
    EXPECT_EQ(framing.bounds, eased);

    LineFraming still;
    EXPECT_EQ(still.follow(measured, 0), LineFraming::Bounds::canvas);
    EXPECT_EQ(still.follow(std::nullopt, 1.5), LineFraming::Bounds::canvas);

    // The box is only 20 wide, so its half width of 10 is raised to 40. The centre does not move.
    const LineFraming::Bounds thin{{100, 100}, {120, 300}};
    EXPECT_EQ(thin.halfSize(), (Float2{40, 100}));
    EXPECT_EQ(thin.centre(), (Float2{110, 200}));
}

TEST(LineFraming, ClipScalePerFit) {
    // Stretch gives 0.0045 on both axes. Fit shrinks x by 1080/1920 to 0.00253125; fill enlarges y
    // by 1920/1080 to 0.008.
    struct Case { ScreenFit fit; Float2 scale; };
    const Case cases[] = {
        {ScreenFit::fit, {0.00253125f, 0.0045f}},
        {ScreenFit::fill, {0.0045f, 0.008f}},
        {ScreenFit::stretch, {0.0045f, 0.0045f}},
    };
    for (const Case& c : cases) {
        LineSettings settings;
        settings.fit = c.fit;
        const Float2 scale = settings.clipPerCanvasPixel(LineFraming::Bounds::canvas, 1920, 1080);
        EXPECT_FLOAT_EQ(scale.x, c.scale.x) << c.fit.rawValue();
        EXPECT_FLOAT_EQ(scale.y, c.scale.y) << c.fit.rawValue();
    }
    EXPECT_EQ(LineSampling::pixelScale(2160), 2);
}

TEST(LineSampling, SizeSubdivisionAndLight) {
    struct Case { int sketch; float magnification; float pointSize; float pixelScale; LineSampling sampling; };
    // The light is (magnification × point size)² divided by the disc area π/4 × size² and by the
    // number of subdivisions. In the second row that is 10² over π/4 × 6².
    const Case cases[] = {
        {0, 2, 0.25f, 1, {1, 1, 0.25f / 0.7853982f}},                    // stride 0: one point, at least a pixel
        {0, 10, 1, 1, {1, 6, 100 / (0.7853982f * 36)}},                  // 0.6 × reach
        {1, 40, 1, 1, {16, 1.25f, 1600 / (0.7853982f * 1.5625f * 16)}},  // ≈ 81.5, 48 capped at 16
        {1, 2, 1, 2, {2, 2.5f, 4 / (0.7853982f * 6.25f * 2)}},
        {1, std::numeric_limits<float>::infinity(), 1, 1, {16, 1.25f, std::numeric_limits<float>::infinity()}},
        {1, std::nanf(""), 1, 1, {1, 1.25f, std::nanf("")}},
    };
    for (const Case& c : cases) {
        const LineSampling sampling = LineSampling::of(LineSketch::all[static_cast<std::size_t>(c.sketch)], c.magnification, c.pointSize,
                                                       c.pixelScale);
        EXPECT_EQ(sampling.subdivisions, c.sampling.subdivisions) << c.magnification;
        EXPECT_FLOAT_EQ(sampling.size, c.sampling.size) << c.magnification;
        // NaN is unequal even to itself, so it needs a check of its own.
        if (std::isnan(c.sampling.light))
            EXPECT_TRUE(std::isnan(sampling.light));
        else
            EXPECT_FLOAT_EQ(sampling.light, c.sampling.light) << c.magnification;
    }
}

TEST(LineSettings, TrailLightPerFrameLength) {
    struct Case { float trail; double seconds; LineSettings::TrailLight light; };
    // The trail value holds for a frame of 1/60 s. Twice that length keeps 0.5² = 0.25, and the
    // exposure is (1 - 0.25) / (1 - 0.5) = 1.5. Lengths of zero or less count as one such frame.
    const Case cases[] = {
        {0.5f, 1.0 / 60, {0.5f, 1}},
        {0.5f, 1.0 / 30, {0.25f, 1.5f}},
        {0.5f, 1, {static_cast<float>(std::pow(0.5, 15)), static_cast<float>((1 - std::pow(0.5, 15)) / 0.5)}},  // counts as 0.25 s
        {0.5f, 0, {0.5f, 1}},
        {0.5f, -1, {0.5f, 1}},
        {0, 1.0 / 60, {0, 1}},
        {-2, 0.1, {0, 1}},
        {0.95f, 1.0 / 60, {0.9f, 1}},  // the trail stops at 0.9
    };
    for (const Case& c : cases) {
        const auto light = LineSettings::trailLight(c.trail, c.seconds);
        EXPECT_FLOAT_EQ(light.kept, c.light.kept) << c.trail << " " << c.seconds;
        EXPECT_FLOAT_EQ(light.exposure, c.light.exposure) << c.trail << " " << c.seconds;
    }
    LineSettings settings;
    settings.trail = 0.5f;
    EXPECT_EQ(settings.trailLight(1.0 / 30), LineSettings::trailLight(0.5f, 1.0 / 30));
}
