// The terrain renderer's frame-to-frame state without the GPU: the first frame, the framing
// easing towards a camera image's shape, and rows counts outside the knob range.
#include "app/visuals/TerrainFrameState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(TerrainFrameStateTest, TheFirstFrameFollowsNothingAndTakesTheFramingAsItIs) {
    TerrainSettings settings;
    settings.hue = 90;
    settings.lineWidth = 2;
    TerrainFrameState state;
    // A frame state that has advanced no frame yet has no earlier time to measure from, so the
    // levels' follow share comes out as 0 here and the framing equals that of a freshly built
    // TerrainView.
    const TerrainDraw draw = state.advance(settings, 320, 180, 4.0f / 3, 1000);
    const TerrainUniforms& u = draw.uniforms;
    EXPECT_EQ(u.follow, 0.0f);
    EXPECT_EQ(u.hasCamera, 1u);
    EXPECT_EQ(u.samples, 107u);
    EXPECT_EQ(u.rows, 90u);
    // Neighbouring samples are joined in pairs, so 107 samples give 106 pieces a row, and 90 rows
    // give 9540 instances.
    EXPECT_EQ(draw.instances, 90u * 106u);
    EXPECT_FLOAT_EQ(u.lineWidth, 2.0f / 6);
    EXPECT_FLOAT_EQ(u.hue, 1.0f);
    EXPECT_EQ(u.hueSpread, 0.08f);
    const TerrainView view(settings, 320.0f / 180, 4.0f / 3);
    EXPECT_EQ(u.halfWidth, view.halfWidth);
    EXPECT_EQ(state.framing()->cover, view.cover);

    // A tenth of a second later the levels go 1 − e⁻¹ of the way.
    EXPECT_FLOAT_EQ(state.advance(settings, 320, 180, 4.0f / 3, 1000.1).uniforms.follow, 1 - std::exp(-1.0f));
}

TEST(TerrainFrameStateTest, TheFramingEasesTowardsANewShape) {
    TerrainSettings settings;
    settings.fit = ScreenFit::fit;
    TerrainFrameState state;
    const float before = state.advance(settings, 320, 180, std::nullopt, 1000).uniforms.halfWidth;
    const float target = TerrainView(settings, 320.0f / 180, 1.0f).halfWidth;
    // The check below divides by target − before, so the two shapes must differ for it to mean
    // anything.
    ASSERT_NE(before, target);
    const float eased = state.advance(settings, 320, 180, 1.0f, 1000.25).uniforms.halfWidth;
    // One time constant has passed, so about 0.632 of the distance is covered.
    EXPECT_NEAR((eased - before) / (target - before), 1 - std::exp(-1.0f), 1e-4f) << "time constant 0.25 s";
    // Another 9.75 s is 39 time constants, which leaves no visible remainder.
    EXPECT_NEAR(state.advance(settings, 320, 180, 1.0f, 1010).uniforms.halfWidth, target, 1e-5f);
}

TEST(TerrainFrameStateTest, RowCountsStayWithinTheKnobRange) {
    struct Case {
        float rows;
        float rowCount;
        std::uint32_t drawn;
    };
    // A count inside the range keeps its fraction in rowCount while the drawn rows are rounded up,
    // so 90.4 draws 91. Zero, negative and NaN counts become 16, and 500 becomes 200.
    const Case cases[] = {{90.4f, 90.4f, 91}, {0, 16, 16}, {-3, 16, 16}, {std::numeric_limits<float>::quiet_NaN(), 16, 16},
                          {500, 200, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        TerrainSettings settings;
        settings.rows = c.rows;
        TerrainFrameState state;
        const TerrainUniforms u = state.advance(settings, 320, 180, std::nullopt, 1000).uniforms;
        EXPECT_EQ(u.rowCount, c.rowCount);
        EXPECT_EQ(u.rows, c.drawn);
    }
}
